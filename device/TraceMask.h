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
//   recognised frame is shown only as a count, since it may be a digit.
namespace TraceMask {

// One exchange's bytes in one direction. recordExchange: the exchange reads
// or writes the parameter record.
QString describe(const QByteArray &bytes, bool recordExchange);

} // namespace TraceMask
