/*
 * Turns the bytes a program sends into the replies a device would give, deliberate faults
 * included. RequestParser collects bytes and yields whole frames: a start byte, a length byte, the
 * command, its payload and a CRC. DeviceModel::respond() takes one such frame, reads or changes
 * the channels and parameters, builds a correct reply and then damages it if a fault asks for
 * that. Pauses and held-back bytes are only described in the SimReply for the caller to act on, so
 * nothing here waits. A fault stays in force until another is set.
 */
#include "DeviceModel.h"

#include <cstring>

namespace {

struct FaultText
{
    SimFault fault;
    const char *name;
};

// Both directions use this table: parseFault() looks up the name, faultName() the value. A fault
// without a row cannot be parsed and has an empty name.
const FaultText FaultNames[] = {
    {SimFault::None, "none"},
    {SimFault::Silence, "silence"},
    {SimFault::BadCrc, "bad-crc"},
    {SimFault::BadLength, "bad-length"},
    {SimFault::BadStart, "bad-start"},
    {SimFault::SplitReply, "split"},
    {SimFault::SplitRecord, "split-record"},
    {SimFault::Trickle, "trickle"},
    {SimFault::TrailingByte, "trailing-byte"},
    {SimFault::BadStatus, "bad-status"},
    {SimFault::PayloadLength, "payload-length"},
    {SimFault::RefuseSwitches, "refuse-switches"},
    {SimFault::ForeignReadBack, "foreign-read-back"},
    {SimFault::Scripted, "scripted"},
};

QByteArray replyFrame(quint8 status, const QByteArray &payload)
{
    return tvx::BuildFrame(status, payload);
}

} // namespace

// The length byte counts itself, the command, the payload and the CRC, hence 3 more than the
// record: a ten-byte record gives 13, in a frame of 14 bytes with the start byte.
const int RequestParser::MaxRequestLength = int(sizeof(TTVXParam)) + 3;

void RequestParser::feed(const QByteArray &bytes)
{
    m_buffer += bytes;
}

bool RequestParser::next(QByteArray &frame)
{
    for (;;) {
        const int start = int(m_buffer.indexOf(char(tvx::FrameStart)));
        if (start < 0) {
            m_buffer.clear();
            return false;
        }
        m_buffer.remove(0, start);
        if (m_buffer.size() < 2)
            return false;
        const int length = quint8(m_buffer[1]);
        // Too short to hold a command and a CRC, or longer than any request the
        // device knows (the parameter write): a stray start byte, not a frame.
        if (length < 3 || length > MaxRequestLength) {
            m_buffer.remove(0, 1);
            continue;
        }
        if (m_buffer.size() < length + 1)
            return false;
        // The check runs from the length byte through the CRC itself, which gives 0 for an intact
        // frame.
        if (tvx::CalcCRC(reinterpret_cast<const quint8 *>(m_buffer.constData()) + 1, quint32(length)) == 0) {
            frame = m_buffer.left(length + 1);
            m_buffer.remove(0, length + 1);
            return true;
        }
        // Dropping one byte rather than the whole candidate keeps a real frame that begins inside
        // it.
        m_buffer.remove(0, 1); // not a frame here; look for the next start byte
    }
}

void RequestParser::reset()
{
    m_buffer.clear();
}

// On false, fault is unchanged but arg may already be overwritten. Scripted is refused by name
// because its bytes come from setScript().
bool parseFault(const QString &text, SimFault &fault, int &arg)
{
    const QString name = text.section(QLatin1Char('='), 0, 0);
    const QString value = text.section(QLatin1Char('='), 1);
    for (const FaultText &f : FaultNames) {
        if (name != QLatin1String(f.name) || f.fault == SimFault::Scripted)
            continue;
        arg = 0;
        if (f.fault == SimFault::PayloadLength || f.fault == SimFault::ForeignReadBack) {
            bool ok = false;
            arg = value.toInt(&ok);
            if (!ok || arg < 0 || arg > 96)
                return false;
        } else if (f.fault == SimFault::SplitRecord) {
            bool ok = false;
            arg = value.toInt(&ok);
            // The whole reply is the record plus 4 bytes: start, length, status and CRC. These
            // limits leave at least one byte to send and one to hold back.
            if (!ok || arg < 1 || arg >= int(sizeof(TTVXParam)) + 4)
                return false;
        } else if (!value.isEmpty()) {
            return false;
        }
        fault = f.fault;
        return true;
    }
    return false;
}

QString faultName(SimFault fault)
{
    for (const FaultText &f : FaultNames)
        if (f.fault == fault)
            return QLatin1String(f.name);
    return QString();
}

DeviceModel::DeviceModel(int channels, qint32 baud)
    : m_params{0x05, 20, {1, 2, 3, 4, 5, 6, 7, 8}}
    , m_baud(baud)
{
    setChannels(channels);
}

void DeviceModel::setChannels(int count)
{
    m_states.resize(size_t(qMax(0, count)), false);
}

bool DeviceModel::channelState(int index) const
{
    return index >= 0 && index < channels() && m_states[size_t(index)];
}

void DeviceModel::setChannelState(int index, bool on)
{
    if (index >= 0 && index < channels())
        m_states[size_t(index)] = on;
}

void DeviceModel::setFault(SimFault fault, int arg, quint8 onlyCommand)
{
    m_fault = fault;
    m_faultArg = arg;
    m_faultCommand = onlyCommand;
}

void DeviceModel::setScript(const QByteArray &bytes, int pauseBefore, int pauseMs)
{
    m_script = SimReply{bytes, pauseBefore, pauseMs};
    m_fault = SimFault::Scripted;
    m_faultCommand = 0;
}

int DeviceModel::splitPauseMs() const
{
    return 3 * tvx::ReadTimeoutsAt(m_baud).interval + 20;
}

// One bit per channel, lowest bit first, rounded up to whole bytes: 12 channels take 2 bytes, and
// channel 9 is bit 1 of byte 1. Unused bits stay 0.
QByteArray DeviceModel::channelMap() const
{
    QByteArray map((channels() + 7) / 8, '\0');
    for (int i = 0; i < channels(); ++i)
        if (m_states[size_t(i)])
            map[i / 8] = char(quint8(map[i / 8]) | (1 << (i % 8)));
    return map;
}

std::optional<SimReply> DeviceModel::respond(const QByteArray &frame)
{
    if (frame.size() < 4)
        return std::nullopt;
    const quint8 command = quint8(frame[2]);
    // A fault command of 0 means no limit to one command; otherwise the other commands are
    // answered normally. Silence and Scripted return before the request is carried out, so they
    // change no state.
    const SimFault fault = m_faultCommand == 0 || m_faultCommand == command ? m_fault : SimFault::None;
    if (fault == SimFault::Silence)
        return std::nullopt;
    if (fault == SimFault::Scripted)
        return m_script;

    const QByteArray request = frame.mid(3, frame.size() - 4);
    const bool refused = fault == SimFault::BadStatus;
    quint8 status = refused ? 1 : 0;
    QByteArray payload;

    switch (command) {
    case tvx::CmdReadChannels:
        if (!request.isEmpty())
            return std::nullopt;
        if (refused)
            break;
        payload = channelMap();
        // A switch command sets the flag and this read clears it, so one switch spoils one read.
        // With a ten-byte record and an argument of 12, the payload is the record and two zero
        // bytes.
        if (fault == SimFault::ForeignReadBack && m_switchedSinceRead) {
            payload = QByteArray(reinterpret_cast<const char *>(&m_params), int(sizeof m_params)).left(m_faultArg);
            payload.append(m_faultArg - payload.size(), '\0');
        }
        m_switchedSinceRead = false;
        break;
    case tvx::CmdReadParams:
        if (!request.isEmpty())
            return std::nullopt;
        if (!refused)
            payload = QByteArray(reinterpret_cast<const char *>(&m_params), int(sizeof m_params));
        break;
    case tvx::CmdWriteParams:
        if (request.size() != int(sizeof(TTVXParam)))
            return std::nullopt;
        if (!refused)
            std::memcpy(&m_params, request.constData(), sizeof m_params);
        break;
    case tvx::CmdChannelOn:
    case tvx::CmdChannelOff: {
        if (request.size() != 1)
            return std::nullopt;
        const int index = quint8(request[0]);
        if (index >= channels())
            status = 1;
        else if (!refused && fault != SimFault::RefuseSwitches && fault != SimFault::ForeignReadBack)
            m_states[size_t(index)] = command == tvx::CmdChannelOn;
        // Set even when the switch changed nothing, since ForeignReadBack relies on it at the next
        // channel read.
        m_switchedSinceRead = true;
        break;
    }
    default:
        return std::nullopt;
    }

    const bool isRead = command == tvx::CmdReadChannels || command == tvx::CmdReadParams;
    if (fault == SimFault::PayloadLength && isRead) {
        payload = payload.left(m_faultArg);
        payload.append(m_faultArg - payload.size(), '\0');
    }

    SimReply reply;
    // The reply is built whole and correct first; the faults below alter it without computing the
    // CRC again.
    reply.bytes = replyFrame(status, payload);
    switch (fault) {
    case SimFault::BadCrc:
        reply.bytes.back() = char(quint8(reply.bytes.back()) ^ 0x01);
        break;
    case SimFault::BadLength:
        reply.bytes[1] = char(quint8(reply.bytes[1]) + 1);
        break;
    case SimFault::BadStart:
        reply.bytes[0] = char(0xE3);
        break;
    case SimFault::SplitReply:
        // Start, length and status go out, then the line pauses before byte 3.
        reply.pauseBefore = 3;
        reply.pauseMs = splitPauseMs();
        break;
    case SimFault::SplitRecord:
        if (command == tvx::CmdReadParams)
            reply.holdFrom = m_faultArg;
        break;
    case SimFault::Trickle:
        reply.pauseBefore = 1;
        reply.pauseMs = splitPauseMs();
        reply.pauseEachByte = true;
        break;
    case SimFault::TrailingByte:
        reply.bytes += char(0x00);
        break;
    default:
        break;
    }
    return reply;
}
