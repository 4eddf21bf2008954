// Fuzzes the simulated device: cutting requests out of a byte stream that
// arrives in chunks, and answering them.

#include "DeviceModel.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the fault, the second the chunk size; the rest is the line.
    DeviceModel model(data[0] % 70);
    const SimFault faults[] = {SimFault::None, SimFault::BadCrc, SimFault::TrailingByte, SimFault::BadStatus,
                               SimFault::PayloadLength, SimFault::RefuseSwitches, SimFault::SplitReply};
    const SimFault fault = faults[data[0] % 7];
    model.setFault(fault, data[1] % 20);
    const size_t chunk = 1 + data[1] % 16;

    RequestParser parser;
    for (size_t at = 2; at < size; at += chunk) {
        parser.feed(QByteArray(reinterpret_cast<const char *>(data + at), int(qMin(chunk, size - at))));
        QByteArray frame;
        while (parser.next(frame)) {
            if (frame.size() < 4 || frame.size() > RequestParser::MaxRequestLength + 1
                || quint8(frame[0]) != tvx::FrameStart || quint8(frame[1]) != frame.size() - 1
                || tvx::CalcCRC(frame.mid(1)) != 0)
                __builtin_trap();
            const auto reply = model.respond(frame);
            if (!reply)
                continue;
            quint8 status;
            TReqData payload;
            const bool clean = fault == SimFault::None || fault == SimFault::BadStatus
                || fault == SimFault::PayloadLength || fault == SimFault::RefuseSwitches
                || fault == SimFault::SplitReply;
            if (clean && !tvx::AcceptReply(reply->bytes, status, payload))
                __builtin_trap(); // the device's own replies must be well formed
        }
        if (parser.pending() > 4096)
            __builtin_trap(); // garbage must not pile up without bound
    }
    return 0;
}
