// Fuzzes what the device link does with a reply: the acceptance checks of the
// exchange, and the unpacking of a channel map and of a parameter record.

#include <cstring>

#include "Frame.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    // One read takes at most this many bytes; the rest stays on the line.
    const QByteArray reply(reinterpret_cast<const char *>(data), int(qMin<size_t>(size, tvx::MaxReplyBytes)));
    quint8 status = 0x47;
    TReqData payload = "untouched";
    if (!tvx::AcceptReply(reply, status, payload)) {
        if (status != 0x47 || payload != "untouched")
            __builtin_trap(); // a refused reply must leave both as they were
        return 0;
    }
    if (payload.size() != reply.size() - 4 || status != quint8(reply[2]))
        __builtin_trap();

    quint8 states[tvx::MaxChannels];
    std::memset(states, 0xAA, sizeof states);
    const int count = tvx::UnpackChannelMap(payload, states);
    if (count < 0 || count > tvx::MaxChannels || count != qMin<int>(8 * int(payload.size()), tvx::MaxChannels))
        __builtin_trap();
    for (int i = 0; i < tvx::MaxChannels; ++i)
        if (states[i] > 1 || (i >= count && states[i] != 0))
            __builtin_trap();

    TTVXParam param;
    std::memset(&param, 0xAA, sizeof param);
    const bool unpacked = tvx::UnpackParams(payload, param);
    if (unpacked != (payload.size() == 10))
        __builtin_trap();
    if (unpacked && std::memcmp(&param, payload.constData(), sizeof param) != 0)
        __builtin_trap();
    return 0;
}
