#pragma once

#include <QByteArray>
#include <QString>

// Bytes of the line as hex for a frame log, with the password kept out. The
// password travels in the parameter record (a frame with a 10-byte payload:
// the write's request, the reply to a read), and where such a frame sits in
// the stream is not known: a line that echoes the request, a stray byte
// before the reply, a reply that pauses and a purge that drops part of it
// all move it. So the rule is about what a byte could be, not what it likely
// is: no byte that could be a digit or the CRC of a record is ever shown.
// - Every start byte followed by the record's length byte (or by the end of
//   the read) claims the 14 bytes a record would take from there, whether
//   they check or not; claims overlap as they may. A record that checks
//   shows its head and "**" for the eight digits and the CRC (from which a
//   digit could be worked back); every other claimed byte is counted hidden.
// - While a record may be around (an exchange that carries one, or the rest
//   of one that may still be coming), a byte outside the claims is shown
//   only in a frame that checks, one the digits cannot have formed.
// - A record may still be coming after a read: one that ends inside a claim,
//   or the read of an exchange that carries a record and got none (nor any
//   other answer). The next read may begin anywhere in its rest (a purge
//   drops what came before it), so its first bytes, as many as the rest can
//   have, are hidden; see Incoming.
namespace TraceMask {

// One exchange's bytes in one direction, on their own, as the first read of
// an Incoming. recordExchange: the exchange reads or writes the record.
QString describe(const QByteArray &bytes, bool recordExchange);

// The reads of one line, one after another, from when the line was opened.
// Nothing is known of what came before: the rest of a record that an
// earlier program asked for may lead the first read. So a first read is
// shown only where it is whole frames from its first byte to its last.
class Incoming
{
public:
    // request: the frame the exchange wrote, so that its echo is told from
    // an answer.
    QString describe(const QByteArray &bytes, bool recordExchange, const QByteArray &request = QByteArray());

    // The line was opened again (or another one): what comes next is as
    // unknown as a first read.
    void restart();

private:
    // Whether nothing has been read yet.
    bool m_first = true;
    // Where a record may still be coming, the lowest offset within it that
    // the next read's first byte can have (0 to 13); 14 when none can come.
    int m_restFrom = 0;
};

} // namespace TraceMask
