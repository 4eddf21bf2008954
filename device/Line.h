#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// One line to a device, opened exclusively, with exactly what the frame
// exchange needs: line settings, read time-outs, purge, one write of a whole
// frame and one bounded read. A line may be a local serial port or a port of
// a server on the network; the device link talks to both through this class
// and never learns which it has. All calls block the calling thread; nothing
// throws.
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

    // Why the last open() failed.
    enum class OpenFailure {
        None,         // it did not fail
        NoName,       // no port name was given
        Missing,      // no such port: the name leads to no character device
        Held,         // another program holds the port
        NoPermission, // the user may not open the port
        NoHost,       // the server's name does not resolve
        Refused,      // the server refused the connection
        NoAnswer,     // the server did not answer or never completed the set-up
        Untrusted,    // the server's certificate is not trusted; the text is its fingerprint
        CertRejected, // the server did not accept the client's certificate
        NoClientKey,  // the server wants a client certificate (certauth always does), and there is no key
        KeyUnsafe,    // the client's key may be read by others; the text is its path
        GivenUp,      // the wait for the server was given up (see setPatience)
        Other,        // anything else; openFailureText() has the system's words
    };

    // The line that serves a port name: a network port for the URL forms of
    // PortNames, the local serial port otherwise. Not yet open.
    static std::unique_ptr<Line> forPort(const QString &portName);

    // Asked every few tens of milliseconds while a line waits for a server
    // to take or set up a connection, which may take seconds where a local
    // port opens at once; true gives the wait up. A program with a window
    // handles its events there, so that a stop or a close acts at once.
    // Unset, every wait runs to its time-out.
    using Patience = std::function<bool()>;
    static void setPatience(Patience patience);

    Line() = default;
    virtual ~Line() = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    virtual bool open(const QString &portName) = 0;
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

    virtual bool getTimeouts(Timeouts &t) const;
    virtual bool setTimeouts(const Timeouts &t);
    virtual bool getLineSettings(LineSettings &s) const;
    virtual bool setLineSettings(const LineSettings &s) = 0;

    // Discards everything waiting in both directions.
    virtual bool purge() = 0;
    // Writes the whole frame and waits until it has left.
    virtual bool write(const QByteArray &frame) = 0;
    // One read of up to maxBytes. Ends when maxBytes have arrived, when the
    // line stays quiet after a byte for longer than the interval time-out, or
    // when the total time-out has run out. A time-out is not a failure: the
    // bytes so far are returned, possibly none. False only if the line failed.
    virtual bool read(QByteArray &received, int maxBytes) = 0;

protected:
    // Whether the one who waits gives up now (see setPatience).
    static bool givesUp();
    // How often givesUp() is asked during a long wait.
    static const int PatienceStepMs = 50;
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
    OpenFailure m_failure = OpenFailure::None;
    QString m_failureText;
};
