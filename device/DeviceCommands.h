#pragma once

// The device commands with their outcomes told apart: done, refused by the
// device, or no reply. Both front ends use these; the device link's boolean
// commands are wrappers of them.

#include "Frame.h"

namespace DeviceCommands {

enum class Outcome {
    Done,
    Refused, // a well-formed reply with a failure status or the wrong payload
    NoReply, // nothing acceptable came back
};

// Fills tvx::ChannelCount and tvx::ChannelStates on Done.
Outcome readChannels();
Outcome readParams(TTVXParam &param);
Outcome writeParams(const TTVXParam &param);
// Index counted from 0, as on the wire. Refused when the reply's status is
// not 0.
Outcome switchChannel(int index, bool on);

// How many channels the latest channel read on the open connection reported,
// -1 when none was read since the port was opened.
int channelsOfConnection();
// The port was closed or opened again: no count is known for it.
void ForgetConnection();

// A switch followed by its read-back. confirmed only when the read-back came,
// reports the channel count that was read before the switch on this
// connection, and shows the channel as asked. With no count read yet on this
// connection the channels are read first.
struct ConfirmedSwitch
{
    Outcome before = Outcome::Done; // the first read, where one was needed
    Outcome sent = Outcome::NoReply;
    Outcome readBack = Outcome::NoReply;
    int countBefore = -1;
    bool confirmed = false;
    bool countChanged() const { return readBack == Outcome::Done && countAfter != countBefore; }
    int countAfter = -1;
};
ConfirmedSwitch switchAndConfirm(int index, bool on);

} // namespace DeviceCommands
