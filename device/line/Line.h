#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

#include "OpenFailure.h"
#include "PortNames.h"

class QThread;

// One line to a device, opened exclusively, with exactly what the frame
// exchange needs: line settings, read time-outs, purge, one write of a whole
// frame and one bounded read. A line may be a local serial port or a port of
// a server on the network; the device link talks to both through this class
// and never learns which it has. The reads and writes, with their deadlines,
// quiet gaps and frame completion, are written here once; each kind of line
// supplies only its waits and its raw I/O. All calls block the calling
// thread; nothing throws.
class Line
{
public:
    // Read time-outs in milliseconds, with the meaning the device link gives
    // them: the longest pause after a received byte, and a total budget of
    // TotalMultiplier per requested byte plus TotalConstant.
    struct Timeouts
    {
        int readInterval = 0;
        int readTotalMultiplier = 0;
        int readTotalConstant = 0;
    };

    enum class Parity { None, Mark, Space, Even, Odd };

    struct LineSettings
    {
        qint32 baudRate = 9600;
        int byteSize = 8;
        Parity parity = Parity::None;
        bool oneStopBit = true;
        bool dtrOn = false;
        bool rtsOn = false;
    };

    // Asked every few tens of milliseconds while a line waits for a server
    // to take or set up a connection, which may take seconds where a local
    // port opens at once; true gives the wait up. A program with a window
    // handles its events there, so that a stop or a close acts at once.
    // Unset, every wait runs to its time-out. Each line has its own: the one
    // who opens it says how long they will wait.
    using Patience = std::function<bool()>;
    void setPatience(Patience patience) { m_patience = std::move(patience); }

    Line() = default;
    virtual ~Line() = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    // Opens the port, closing what this line had open first. On failure
    // nothing is left open and openFailure() says why.
    bool open(const PortNames::PortAddress &address);
    // For a caller that has only the name.
    bool open(const QString &portName);
    OpenFailure openFailure() const { return m_failure; }
    // The system's description of the last failure, where it gave one.
    QString openFailureText() const { return m_failureText; }
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The system's handle of the open line, -1 when closed.
    virtual qintptr handle() const = 0;
    // Bytes received and not yet taken by a read, in our own buffer.
    virtual qint64 bufferedBytes() const = 0;

    // Why a line that was open has stopped working (a connection that
    // dropped, a serial line that hung up), in English; empty while it works.
    virtual QString lostReason() const { return QString(); }
    // Looks, without waiting, whether the open line is still there. One that
    // has gone is closed here and lostReason() says why. False when it is
    // gone or was never open.
    virtual bool checkPresent() { return isOpen(); }
    // Told, from the event loop, when the line finds by itself that it has
    // gone while nobody was exchanging on it (a serial line that hung up):
    // it is closed then, and lostReason() says why. A line that can only
    // find out in an exchange never calls it.
    using LostFunc = std::function<void()>;
    void setLostFunc(LostFunc func) { m_lostFunc = std::move(func); }
    // A line opened on one thread and used on another from now on: what the
    // line hears by itself (see setLostFunc) comes through that thread's
    // event loop. Called on the thread that opened it, once it is done there.
    virtual void handTo(QThread *thread) { Q_UNUSED(thread); }

    virtual bool getTimeouts(Timeouts &t) const;
    virtual bool setTimeouts(const Timeouts &t);
    virtual bool getLineSettings(LineSettings &s) const;
    virtual bool setLineSettings(const LineSettings &s) = 0;
    // Whether the open line takes another rate as it is, so that a search
    // may keep it open from one rate to the next: a network port's
    // connection, whose set-up costs round trips (and a TLS handshake), and
    // whose server sets the far port's rate on it. A local port is opened
    // again at each rate instead. Asked before each further rate; the line
    // may first clear the way for it with the far end, within a bound.
    virtual bool setsRateWhileOpen() { return false; }

    // Discards everything waiting in both directions.
    virtual bool purge() = 0;
    // Writes the whole frame and waits until it has left, within the line's
    // write budget. False when the line failed or stalled.
    bool write(const QByteArray &frame);
    // One read of up to maxBytes. Ends when maxBytes have arrived, when the
    // line stays quiet after a byte for longer than the interval time-out, or
    // when the total time-out has run out. A time-out is not a failure: the
    // bytes so far are returned, possibly none. False only if the line failed.
    bool read(QByteArray &received, int maxBytes);
    // Lets a read end once its bytes make one whole frame with a valid CRC,
    // after the short guard below, instead of waiting out the whole quiet
    // interval. A line on the network always reads so; a local line does when
    // its user wants the reply and nothing after it as soon as it is there
    // (tx8ctl). Off, a local line keeps the exact interval the device link
    // sets.
    void setEndsAtWholeFrame(bool on) { m_endsAtWholeFrame = on; }
    bool endsAtWholeFrame() const { return m_endsAtWholeFrame || readPacing().endsAtWholeFrame; }

protected:
    // How a read on this kind of line decides that a reply is over.
    struct ReadPacing
    {
        // The shortest quiet gap after a byte that ends a read, in ms: a
        // reply that comes in pieces must not end at the first pause between
        // them. 0 keeps the interval time-out as it is.
        int intervalFloorMs = 0;
        // Whether bytes that make one whole frame end the read after a short
        // guard (see WholeFrameGuardChars) instead of the whole gap.
        bool endsAtWholeFrame = false;
    };
    // After the bytes make a whole frame: how long the line must stay quiet
    // before the read ends, in character times and never less than the
    // minimum, and never longer than the interval time-out. A byte that
    // follows the frame on the wire still comes within it.
    static const int WholeFrameGuardChars = 4;
    static const int WholeFrameGuardMinUs = 2000;

    // What each kind of line supplies to the reads and writes above: the
    // raw I/O, never waiting, and the waits, each bounded by the time given.
    // A line that fails in one of them notes why (lostReason()) itself.
    virtual bool openAddress(const PortNames::PortAddress &address) = 0;
    virtual ReadPacing readPacing() const { return ReadPacing(); }
    // Appends up to maxBytes of what has arrived to into. The count taken.
    virtual qint64 takeReceived(QByteArray &into, qint64 maxBytes) = 0;
    // Waits up to waitNs for bytes to arrive. False when the line failed;
    // a wait that ends with nothing is no failure.
    virtual bool waitReadable(qint64 waitNs) = 0;
    // Hands as much of data to the line as it takes now. The count taken,
    // or -1 when the line failed.
    virtual qint64 writeSome(const char *data, qint64 size) = 0;
    // Bytes handed over that have not left yet, where the line can tell.
    virtual qint64 unsentBytes() const { return 0; }
    // Waits up to waitNs (0 or less: the time is up) for the line to take or
    // send more. False when nothing moved in time or the line failed.
    virtual bool waitWritable(qint64 waitNs) = 0;
    // How long a write of frameBytes may take in all.
    virtual qint64 writeBudgetNs(int frameBytes) const = 0;

    // Whether the one who waits gives up now (see setPatience).
    bool givesUp() const { return m_patience && m_patience(); }
    // How often givesUp() is asked during a long wait.
    static const int PatienceStepMs = 50;
    // Tells the receiver of setLostFunc that the line has gone.
    void reportLost() const
    {
        if (m_lostFunc)
            m_lostFunc();
    }
    bool failOpen(OpenFailure failure, const QString &text = QString());
    void clearFailure();
    // The time one character of the current settings takes on the wire.
    qint64 characterTimeNs() const;
    // How long the line may stay quiet after a byte before a read ends, for
    // an interval time-out of intervalMs.
    qint64 quietGapNs(int intervalMs) const;

    Timeouts m_timeouts;
    LineSettings m_settings;

private:
    Patience m_patience;
    bool m_endsAtWholeFrame = false;
    OpenFailure m_failure = OpenFailure::None;
    QString m_failureText;
    LostFunc m_lostFunc;
};
