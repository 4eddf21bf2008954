#pragma once

// One link to one device: its line, the framed request/reply exchange, the
// device commands, and what the link keeps of the device (its channel map and
// the channel count of the connection). A program holds as many links as it
// talks to devices at once; the window and tx8ctl call these operations, and
// the named functions of tvx.h forward to the window's link. Results are
// booleans or outcomes; nothing throws, and nothing here is worded for a
// person.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include "DeviceFacts.h"
#include "Frame.h"
#include "OpenFailure.h"

class Line;
namespace PortNames {
struct PortAddress;
}

namespace tvx {

// Why an open failed: the step, and for the open step itself the cause and
// the system's own words.
struct OpenError
{
    enum class Step {
        None,        // nothing failed
        Open,        // the port itself could not be opened
        GetTimeouts, // reading the read time-outs
        SetTimeouts, // setting them for the rate
        GetState,    // reading the line settings
        SetState,    // setting the rate and the frame format
    };
    Step step = Step::None;
    OpenFailure cause = OpenFailure::None; // for the open step; None for the others
    QString systemText; // the system's description, where it gave one
    QString port;
    qint32 baud = 0;
};

// Receives every failure of an open, at the moment it fails: the program
// shows it in its boxes, tests record it. None set: nothing is shown.
using OpenErrorFunc = std::function<void(const OpenError &)>;

// Watches every exchange: the request frame as it is written (outgoing) and
// the bytes that the reply's read took (incoming, possibly none).
// requestCommand is the exchange's command code, so that a watcher can tell
// which bytes of a frame carry the password.
using TraceFunc = std::function<void(bool outgoing, quint8 requestCommand, const QByteArray &bytes)>;

// The failure of a line's own open step, for a caller that opened a line
// itself (the trust of a server's certificate).
OpenError OpenFailureOf(const Line &line, const QString &PortName);

} // namespace tvx

// The device's channels as the last successful channel read reported them:
// how many (never more than MaxChannels) and each one's state (1 = on).
struct ChannelMap
{
    int count = 0;
    quint8 states[tvx::MaxChannels] = {};
};

class DeviceLink
{
public:
    // How a device command ended.
    enum class Outcome {
        Done,
        Refused, // a well-formed reply with a failure status or the wrong payload
        NoReply, // nothing acceptable came back
    };

    // A switch followed by its read-back. confirmed only when the read-back
    // came, reports the channel count of this connection, and shows the
    // channel as asked. With no count read yet on this connection the
    // channels are read first.
    struct ConfirmedSwitch
    {
        Outcome before = Outcome::Done; // the first read, where one was needed
        Outcome sent = Outcome::NoReply;
        Outcome readBack = Outcome::NoReply;
        int countBefore = -1;
        bool confirmed = false;
        bool countChanged() const { return readBack == Outcome::Done && countAfter != countBefore; }
        // Confirmed, and not refused by the device on the way.
        bool succeeded() const { return confirmed && sent != Outcome::Refused; }
        int countAfter = -1;
    };

    // A power cycle of one channel: off, confirmed by its read-back; the wait;
    // on, confirmed by its read-back. Each step only after the one before it
    // succeeded, so that a channel whose off was refused or not confirmed is
    // never switched on, and one whose wait was cut short stays off.
    struct PowerCycle
    {
        ConfirmedSwitch off;
        bool waited = false; // the whole wait ran out; false: not reached, or cut short
        bool onTried = false;
        ConfirmedSwitch on;
        bool done() const { return off.succeeded() && waited && on.succeeded(); }
    };

    DeviceLink();
    ~DeviceLink(); // closes the line
    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    // Back to a link as made: no line, nothing read, no failure, no receivers.
    void reset();

    // Opens and configures the port; any line open before is closed first
    // (but see ConnectionKept).
    // ParityKind: 0 none, 1 mark, 2 space, 3 even, 4 odd, anything else none.
    // On failure no line is left open, and the failure goes to the open-error
    // receiver and to lastOpenError().
    bool open(const PortNames::PortAddress &port, qint32 baud, quint32 parityKind);
    // For a caller that has only the name.
    bool open(const QString &portName, qint32 baud, quint32 parityKind);
    void close();
    // Takes over the line that other has open, and what other has read on
    // it, as if this link had opened it and made those exchanges: a line
    // opened on another link ahead of time (see AttemptAhead). This link's
    // receivers and patience stay its own; other is left with no line. What
    // this link had open before is closed.
    void takeOver(DeviceLink &other);
    // The open line, or none. Only open() and close() change it.
    const std::unique_ptr<Line> &line() const { return m_line; }
    // How many lines the link has opened: a new count is a new stream of
    // bytes, of which nothing is known yet (the frame trace starts afresh).
    quint64 linesOpened() const { return m_linesOpened; }

    // While one lives, open() asked for the port whose line is open keeps
    // that line, when it takes another rate as it is (a network port's
    // connection, see Line::setsRateWhileOpen), and only sets the rate: a
    // search's rates then cost one connection per port, not one per rate.
    class ConnectionKept
    {
    public:
        explicit ConnectionKept(DeviceLink &link) : m_link(link), m_was(link.m_keepsConnection)
        {
            link.m_keepsConnection = true;
        }
        ~ConnectionKept() { m_link.m_keepsConnection = m_was; }
        ConnectionKept(const ConnectionKept &) = delete;
        ConnectionKept &operator=(const ConnectionKept &) = delete;

    private:
        DeviceLink &m_link;
        bool m_was;
    };

    // Whether the replies' reads end at a whole frame after a short guard on
    // every line this link opens, local ones too (see
    // Line::setEndsAtWholeFrame). Off, as made: a local line waits out the
    // device's quiet interval after each reply, as the window reads.
    void setReadsEndAtWholeFrame(bool on);

    void setOpenErrorFunc(tvx::OpenErrorFunc func) { m_openErrorFunc = std::move(func); }
    void setTraceFunc(tvx::TraceFunc func) { m_traceFunc = std::move(func); }
    // Told, from the event loop, when the open line hangs up while no
    // exchange runs (its device or adapter gone): the line is closed by then
    // and lostReason() says why. Nothing is read or sent for it.
    void setLostFunc(std::function<void()> func) { m_lostFunc = std::move(func); }
    // The failure of the latest open() (step None after a success).
    const tvx::OpenError &lastOpenError() const { return m_lastOpenError; }

    // Why the open line stopped working between exchanges (a network port
    // whose connection dropped, a serial line that hung up), in English; empty
    // while it works or when none is open.
    QString lostReason() const;
    // Looks, without waiting, whether the open line is still there: a serial
    // line that hung up is closed here, and lostReason() says so. False when
    // no line is open or it has gone.
    bool present();

    // How long the one who uses the link waits for a network server to take
    // or set up a connection (see Line::Patience): given to every line the
    // link opens, and to the one open now. Unset, every wait runs to its
    // time-out.
    void setPatience(std::function<bool()> patience);
    const std::function<bool()> &patience() const { return m_patience; }

    // One exchange. command: in the command code, out (on success) the
    // reply's status. data: in the request payload, out (on success) the
    // reply payload. Both are left as they were on failure.
    bool exchange(quint8 &command, TReqData &data);

    // The device commands. readChannels fills channels() on Done.
    Outcome readChannels();
    Outcome readParams(TTVXParam &param);
    Outcome writeParams(const TTVXParam &param);
    // Index counted from 0, as on the wire. Refused when the reply's status
    // is not 0. The channel map takes the state asked for before anything is
    // sent, whatever comes back: the read that follows a switch tells the
    // truth. An index outside the map sends nothing (NoReply).
    Outcome switchChannel(int index, bool on);
    // The switch and its read-back, for every front end that switches.
    ConfirmedSwitch switchAndConfirm(int index, bool on);
    // Switches the channel off, waits (waitOff: true when the whole off time
    // has passed, false when the wait was cut short) and switches it on again,
    // each switch confirmed. See PowerCycle for where it stops.
    PowerCycle cycleChannel(int index, const std::function<bool()> &waitOff);

    const ChannelMap &channels() const { return m_channels; }
    // What channels() holds for the channel; false for an index outside it.
    bool channel(int index) const;
    // How many channels the device reached by the open line has: what the
    // first channel read since the line was opened reported, -1 while none
    // has been. Later reads change channels(), not this: a device that
    // reports another count on the same line is still shown as the one
    // that was connected.
    int channelsOfConnection() const { return m_connectionChannels; }

private:
    bool fail(tvx::OpenError error);
    bool failStep(tvx::OpenError::Step step, const QString &port, qint32 baud);
    Outcome command(quint8 code, TReqData &data);

    std::unique_ptr<Line> m_line;
    quint64 m_linesOpened = 0;
    ChannelMap m_channels;
    int m_connectionChannels = -1;
    bool m_readsEndAtWholeFrame = false;
    bool m_keepsConnection = false;
    QString m_portName; // of the open line
    tvx::OpenError m_lastOpenError;
    tvx::OpenErrorFunc m_openErrorFunc;
    tvx::TraceFunc m_traceFunc;
    std::function<void()> m_lostFunc;
    std::function<bool()> m_patience;
};
