#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include "DeviceFacts.h"

// Cuts request frames out of the bytes that arrive on the line. Only frames
// with a correct length and CRC come out; anything else is skipped.
class RequestParser
{
public:
    void feed(const QByteArray &bytes);
    // Takes the next complete, well-formed frame, if there is one.
    bool next(QByteArray &frame);
    void reset();
    int pending() const { return int(m_buffer.size()); }

    static const int MaxRequestLength; // length byte of the longest request

private:
    QByteArray m_buffer;
};

// What the device sends back for one request. With pauseBefore >= 0 the line
// goes quiet for pauseMs before byte pauseBefore is sent, and with
// pauseEachByte before every byte after the first. With holdFrom >= 0 the
// bytes from there on wait until the next request has arrived, and go
// before its reply.
struct SimReply
{
    QByteArray bytes;
    int pauseBefore = -1;
    int pauseMs = 0;
    bool pauseEachByte = false;
    int holdFrom = -1;
};

// Ways the simulated device can misbehave, for tests and for trying the
// program against a faulty device.
enum class SimFault {
    None,
    Silence,        // no reply at all
    BadCrc,         // last byte of the reply changed
    BadLength,      // length byte one too large
    BadStart,       // first byte not the start byte
    SplitReply,     // a pause longer than the interval time-out inside the reply
    SplitRecord,    // the parameter record's reply stops after its first faultArg
                    // bytes (1 to 13); the rest goes with the next reply, whoever
                    // asks (a program run after the one that asked)
    Trickle,        // the reply byte by byte, slower than the interval time-out
    TrailingByte,   // one more byte right after the reply
    BadStatus,      // status 1, and the command is not carried out
    PayloadLength,  // read replies carry a payload of faultArg bytes
    RefuseSwitches, // switches answer status 0 but change nothing
    ForeignReadBack, // switches change nothing, and the channel read after one
                     // answers the parameter record cut or padded to faultArg bytes
    Scripted,       // every reply is the scripted bytes, whatever the request
};

// Parses "silence", "bad-crc", ..., "payload-length=N", "split-record=N".
// False for unknown names and arguments out of range.
bool parseFault(const QString &text, SimFault &fault, int &arg);
QString faultName(SimFault fault);

// The device itself: its channels, its parameter record, its line rate and
// its replies to requests. No I/O and no clock.
class DeviceModel
{
public:
    explicit DeviceModel(int channels = 16, qint32 baud = 38400);

    int channels() const { return int(m_states.size()); }
    void setChannels(int count); // keeps the states of the channels that remain
    bool channelState(int index) const;
    void setChannelState(int index, bool on);

    qint32 baud() const { return m_baud; }
    void setBaud(qint32 baud) { m_baud = baud; }

    TTVXParam params() const { return m_params; }
    void setParams(const TTVXParam &params) { m_params = params; }

    // With onlyCommand set, the fault touches only replies to that command.
    void setFault(SimFault fault, int arg = 0, quint8 onlyCommand = 0);
    // The reply for SimFault::Scripted, with an optional pause as in SimReply.
    void setScript(const QByteArray &bytes, int pauseBefore = -1, int pauseMs = 0);

    // How long the split fault keeps the line quiet: well past the interval
    // time-out of the rate the device runs at.
    int splitPauseMs() const;

    // Acts on one well-formed request frame; nothing comes back for an unknown
    // command, a malformed payload or under SimFault::Silence.
    std::optional<SimReply> respond(const QByteArray &frame);

private:
    QByteArray channelMap() const;

    std::vector<bool> m_states;
    TTVXParam m_params;
    qint32 m_baud;
    SimFault m_fault = SimFault::None;
    int m_faultArg = 0;
    quint8 m_faultCommand = 0;
    SimReply m_script;
    bool m_switchedSinceRead = false;
};
