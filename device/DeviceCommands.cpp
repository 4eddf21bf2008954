/*
 * Turns frame exchanges into outcomes and keeps the channel count of the last successful read in
 * connectionChannels. Requests pass through exchange(), and the confirmed switch chains the
 * others: count, switch, read back, compare.
 */
#include "DeviceCommands.h"

#include "tvx.h"

namespace DeviceCommands {

namespace {

int connectionChannels = -1;

Outcome exchange(quint8 command, TReqData &data)
{
    // Goes in as the command and is tested afterwards as the reply's status.
    quint8 status = command;
    if (!tvx::SendRequest(status, data))
        return Outcome::NoReply;
    return status == 0 ? Outcome::Done : Outcome::Refused;
}

} // namespace

Outcome readChannels()
{
    TReqData data;
    const Outcome o = exchange(tvx::CmdReadChannels, data);
    if (o == Outcome::Done) {
        tvx::UnpackChannelMap(data);
        connectionChannels = tvx::ChannelCount;
    }
    return o;
}

Outcome readParams(TTVXParam &param)
{
    TReqData data;
    const Outcome o = exchange(tvx::CmdReadParams, data);
    if (o != Outcome::Done)
        return o;
    return tvx::UnpackParams(data, param) ? Outcome::Done : Outcome::Refused;
}

Outcome writeParams(const TTVXParam &param)
{
    TReqData data = tvx::PackParams(param);
    return exchange(tvx::CmdWriteParams, data);
}

Outcome switchChannel(int index, bool on)
{
    TReqData data(1, char(index & 0xFF));
    return exchange(on ? tvx::CmdChannelOn : tvx::CmdChannelOff, data);
}

int channelsOfConnection()
{
    return connectionChannels;
}

void ForgetConnection()
{
    connectionChannels = -1;
}

ConfirmedSwitch switchAndConfirm(int index, bool on)
{
    ConfirmedSwitch s;
    if (connectionChannels < 0) {
        s.before = readChannels();
        if (s.before != Outcome::Done)
            return s;
    }
    // Copied now, because the read-back below overwrites connectionChannels.
    s.countBefore = connectionChannels;
    s.sent = switchChannel(index, on);
    // Done even after a refused or unanswered switch: confirmed rests on the state read back, not
    // on sent.
    s.readBack = readChannels();
    if (s.readBack != Outcome::Done)
        return s;
    s.countAfter = tvx::ChannelCount;
    // A count going from 8 to 6 leaves confirmed false before GetChannel() is asked.
    s.confirmed = s.countAfter == s.countBefore && index < s.countAfter && tvx::GetChannel(index) == on;
    return s;
}

} // namespace DeviceCommands
