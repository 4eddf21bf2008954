#pragma once

#include <QByteArray>
#include <QString>

// Bytes of the line as hex for a frame log, with the password kept out. The
// password travels in the parameter record (a frame with a 10-byte payload:
// the write's request, the reply to a read), and where such a frame sits in
// the stream is not known: a line that echoes the request, or a stray byte
// before the reply, moves it. So the bytes are recognised by what they are:
// - every well-formed frame that carries a record, wherever it starts, shows
//   its head and record flags, and "**" for the eight digits and the CRC
//   (from which a digit could be worked back);
// - a record frame's head (start byte, length 13) claims the frame's bytes
//   even where they do not check, so that no digits are read as a frame of
//   their own;
// - in an exchange that carries the record, any byte that is not part of a
//   recognised frame is shown only as a count, since it may be a digit;
// - a record that a read ends inside (a device that pauses within its reply)
//   keeps its claim on the bytes that come next, whichever read takes them:
//   see Incoming.
namespace TraceMask {

// One exchange's bytes in one direction, on their own. recordExchange: the
// exchange reads or writes the parameter record.
QString describe(const QByteArray &bytes, bool recordExchange);

// The reads of one line, one after another. A reply that pauses longer than
// the read's interval time-out is taken in two reads, and its rest (the
// digits of a record, say) comes at the start of the next exchange's read.
// So the mask follows the bytes, not the exchange: when a read ends inside
// what can be a record frame, the leading bytes of the next read that can be
// its rest are hidden too. The purge between exchanges may have dropped part
// of that rest, so the next read may begin anywhere in it; the claim ends
// early only where a well-formed frame starts that cannot lie inside the
// record.
class Incoming
{
public:
    QString describe(const QByteArray &bytes, bool recordExchange);

private:
    // How many bytes of a record frame the reads so far have ended with;
    // 0 when the last read did not end inside one.
    int m_recordBytesSeen = 0;
};

} // namespace TraceMask
