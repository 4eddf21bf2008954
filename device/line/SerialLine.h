#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>

#include <memory>

#include "Line.h"
#include "PortClaim.h"

// The local serial port: a line opened exclusively, kept out of ports that
// another program holds.
class SerialLine : public Line
{
public:
    // The most that waits in our own buffer between exchanges; further bytes
    // stay in the driver's bounded queue until the next purge drops them.
    static const qint64 ReadBufferBytes = 4096;

    SerialLine();
    ~SerialLine() override;

    void close() override;
    bool isOpen() const override;
    qintptr handle() const override;
    qint64 bufferedBytes() const override;
    QString lostReason() const override { return m_lostReason; }
    // A line that hung up (the other end of a pseudo-terminal closed, an
    // adapter unplugged) is closed, once, and its lock and exclusive hold go
    // with it. That happens when an exchange fails on it, when this is
    // called, and, while an event loop runs, as soon as the port reports it.
    bool checkPresent() override;
    void handTo(QThread *thread) override;

    bool setLineSettings(const LineSettings &s) override;

    // Discards everything waiting in both directions, Qt's buffers included.
    bool purge() override;

protected:
    // Opens the named port (see PortNames) for reading and writing, under a
    // claim (see PortClaim). Fails, before anything is opened, for anything
    // that is not a terminal device, and for a port that another program
    // holds: by TIOCEXCL, by flock(), or by a lock file of a live holder in
    // any usual form (see PortLock). A holder that took none of these cannot
    // be seen.
    bool openAddress(const PortNames::PortAddress &address) override;
    qint64 takeReceived(QByteArray &into, qint64 maxBytes) override;
    bool waitReadable(qint64 waitNs) override;
    qint64 writeSome(const char *data, qint64 size) override;
    qint64 unsentBytes() const override;
    bool waitWritable(qint64 waitNs) override;
    qint64 writeBudgetNs(int frameBytes) const override;

private:
    void closePort();
    bool hungUp() const;
    // True when it found the line hung up, and closed it.
    bool noticeHangUp();
    // Forgets the port's last error. Qt words and signals even the clearing
    // of an error, through the translations: every read that ends at its
    // time-out would pay for that, so a port without an error is left as it is.
    void clearError();

    QSerialPort m_port;
    // Ours while the port is open; it closes the port when it goes, so it is
    // given up before the port itself is destroyed.
    std::unique_ptr<PortClaim> m_claim;
    QString m_lostReason;
};
