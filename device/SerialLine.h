#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>

// One serial line, opened exclusively, with exactly what the frame exchange
// needs: line settings, read time-outs, purge, one write of a whole frame and
// one bounded read. All calls block the calling thread; nothing throws.
class SerialLine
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

    // The most that waits in our own buffer between exchanges; further bytes
    // stay in the driver's bounded queue until the next purge drops them.
    static const qint64 ReadBufferBytes = 4096;

    // Why the last open() failed.
    enum class OpenFailure {
        None,         // it did not fail
        NoName,       // no port name was given
        Missing,      // no such port: the name leads to no character device
        Held,         // another program holds the port
        NoPermission, // the user may not open the port
        Other,        // anything else; openFailureText() has the system's words
    };

    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;

    // Opens the named port (see PortNames) for reading and writing, exclusively.
    // Fails, before anything is opened, for anything that is not a terminal
    // device, and for a port that another program holds: by TIOCEXCL, by
    // flock(), or by a lock file of a live holder in any usual form (see
    // PortLock). A holder that took none of these cannot be seen.
    bool open(const QString &portName);
    OpenFailure openFailure() const { return m_failure; }
    // The system's description of the last failure, where it gave one.
    QString openFailureText() const { return m_failureText; }
    void close();
    bool isOpen() const;
    // The system's handle of the open port, -1 when closed.
    qintptr handle() const;
    // Bytes received and not yet taken by a read, in our own buffer.
    qint64 bufferedBytes() const;

    bool getTimeouts(Timeouts &t) const;
    bool setTimeouts(const Timeouts &t);
    bool getLineSettings(LineSettings &s) const;
    bool setLineSettings(const LineSettings &s);

    // Discards everything waiting in both directions, Qt's buffers included.
    bool purge();
    // Writes the whole frame and waits until it has left.
    bool write(const QByteArray &frame);
    // One read of up to maxBytes. Ends when maxBytes have arrived, when the
    // line stays quiet after a byte for longer than the interval time-out, or
    // when the total time-out has run out. A time-out is not a failure: the
    // bytes so far are returned, possibly none. False only if the line failed.
    bool read(QByteArray &received, int maxBytes);

private:
    bool failOpen(OpenFailure failure, const QString &text = QString());
    bool takeHold(const QString &path);
    void releaseHold();
    bool waitForBytes(qint64 waitNs);
    qint64 characterTimeNs() const;

    QSerialPort m_port;
    Timeouts m_timeouts;
    LineSettings m_settings;
    OpenFailure m_failure = OpenFailure::None;
    QString m_failureText;
    // A descriptor of our own on the open port that carries its flock() lock,
    // -1 when none.
    int m_holdFd = -1;
};
