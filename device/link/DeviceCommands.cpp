/*
 * Forwards each device command to the link that tvx::DefaultLink() returns and hands its outcome
 * back unchanged, so callers here work on that link's line and channel map.
 */
#include "DeviceCommands.h"

#include "tvx.h"

namespace DeviceCommands {

Outcome readChannels()
{
    return tvx::DefaultLink().readChannels();
}

Outcome readParams(TTVXParam &param)
{
    return tvx::DefaultLink().readParams(param);
}

Outcome writeParams(const TTVXParam &param)
{
    return tvx::DefaultLink().writeParams(param);
}

Outcome switchChannel(int index, bool on)
{
    return tvx::DefaultLink().switchChannel(index, on);
}

ConfirmedSwitch switchAndConfirm(int index, bool on)
{
    return tvx::DefaultLink().switchAndConfirm(index, on);
}

} // namespace DeviceCommands
