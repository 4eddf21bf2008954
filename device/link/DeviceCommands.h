#pragma once

// The device commands with their outcomes told apart (done, refused by the
// device, or no reply), on the default link. A program that holds links of
// its own calls the same operations on them (DeviceLink.h).

#include "DeviceLink.h"

namespace DeviceCommands {

// Fills tvx::ChannelCount and tvx::ChannelStates on Done.
Outcome readChannels();
Outcome readParams(TTVXParam &param);
Outcome writeParams(const TTVXParam &param);
// Index counted from 0, as on the wire. Refused when the reply's status is
// not 0.
Outcome switchChannel(int index, bool on);

ConfirmedSwitch switchAndConfirm(int index, bool on);

} // namespace DeviceCommands
