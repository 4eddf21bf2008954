#include "SerialLine.h"

#include <QMetaObject>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

#include "PortClaim.h"
#include "PortNames.h"

namespace {

const qint64 NsPerMs = 1000000;

QSerialPort::Parity toQt(SerialLine::Parity p)
{
    switch (p) {
    case SerialLine::Parity::Mark: return QSerialPort::MarkParity;
    case SerialLine::Parity::Space: return QSerialPort::SpaceParity;
    case SerialLine::Parity::Even: return QSerialPort::EvenParity;
    case SerialLine::Parity::Odd: return QSerialPort::OddParity;
    case SerialLine::Parity::None: break;
    }
    return QSerialPort::NoParity;
}

} // namespace

SerialLine::SerialLine()
{
    // A line that hangs up stays readable for ever, each read returning
    // nothing: Qt's read notifier, which runs whenever the event loop does,
    // would read it again and again and spin a core. Qt reports each such
    // read as an error; the first one closes the line. The close waits for
    // the event loop, since Qt is still inside its notifier here.
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
            QMetaObject::invokeMethod(
                &m_port,
                [this] {
                    if (noticeHangUp())
                        reportLost();
                },
                Qt::QueuedConnection);
    });
}

SerialLine::~SerialLine()
{
    close();
}

bool SerialLine::openAddress(const PortNames::PortAddress &address)
{
    close();
    clearFailure();
    if (address.name.isEmpty())
        return failOpen(OpenFailure::NoName);
    const QString path = PortNames::devicePath(address.name);
    if (path.isEmpty()) {
        QString where;
        const PortNames::NoDevice why = PortNames::whyNoDevice(address.name, &where);
        return failOpen(openFailureOf(why), where);
    }
    // Qt reads in the background whenever the event loop runs, and without a
    // limit it keeps every byte of a talkative line (and a fresh block of
    // memory per read) until the next purge. An exchange reads at most a few
    // hundred bytes, so a small buffer changes nothing for it.
    m_port.setReadBufferSize(ReadBufferBytes);
    PortClaim::Refusal refusal = PortClaim::Refusal::None;
    QString text;
    m_claim = PortClaim::take(path, m_port, &refusal, &text);
    switch (refusal) {
    case PortClaim::Refusal::None:
        break;
    case PortClaim::Refusal::Missing:
        return failOpen(OpenFailure::Missing);
    case PortClaim::Refusal::Held:
        return failOpen(OpenFailure::Held);
    case PortClaim::Refusal::NoPermission:
        return failOpen(OpenFailure::NoPermission);
    case PortClaim::Refusal::Other:
        return failOpen(OpenFailure::Other, text);
    }
    m_settings.baudRate = m_port.baudRate();
    m_settings.byteSize = int(m_port.dataBits());
    m_settings.oneStopBit = m_port.stopBits() == QSerialPort::OneStop;
    m_settings.dtrOn = m_port.isDataTerminalReady();
    m_settings.rtsOn = m_port.isRequestToSend();
    return true;
}

void SerialLine::close()
{
    closePort();
    m_lostReason.clear();
}

void SerialLine::closePort()
{
    m_claim.reset(); // closes the port, then lets go of its locks
    clearError();
}

// ---------------------------------------------------------------------------

bool SerialLine::isOpen() const
{
    return m_port.isOpen();
}

qintptr SerialLine::handle() const
{
    return isOpen() ? qintptr(m_port.handle()) : qintptr(-1);
}

qint64 SerialLine::bufferedBytes() const
{
    return isOpen() ? m_port.bytesAvailable() : 0;
}

void SerialLine::handTo(QThread *thread)
{
    // The port's read notifier and any notice of a hang-up still queued for
    // it move along with it.
    m_port.moveToThread(thread);
}

bool SerialLine::checkPresent()
{
    noticeHangUp();
    return isOpen();
}

#ifdef Q_OS_UNIX
// A terminal that has hung up reports it to poll() whatever was asked: the
// other end of a pseudo-terminal closed, or a USB adapter unplugged.
bool SerialLine::hungUp() const
{
    if (!isOpen())
        return false;
    pollfd p = {int(m_port.handle()), 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
#else
bool SerialLine::hungUp() const
{
    return false; // Windows reports a removed port as a failed read or write
}
#endif

void SerialLine::clearError()
{
    if (m_port.error() != QSerialPort::NoError)
        m_port.clearError();
}

bool SerialLine::noticeHangUp()
{
    if (!hungUp())
        return false;
    closePort();
    m_lostReason = QStringLiteral("the line hung up (its device or adapter has gone)");
    return true;
}

bool SerialLine::setLineSettings(const LineSettings &s)
{
    if (!isOpen() || s.baudRate <= 0 || s.byteSize < 5 || s.byteSize > 8)
        return false;
    bool ok = m_port.setBaudRate(s.baudRate)
        && m_port.setDataBits(QSerialPort::DataBits(s.byteSize))
        && m_port.setParity(toQt(s.parity))
        && m_port.setStopBits(s.oneStopBit ? QSerialPort::OneStop : QSerialPort::TwoStop)
        && m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        clearError();
        return false;
    }
    // A line without modem-control lines (a pseudo-terminal, some adapters)
    // cannot carry DTR and RTS; that does not make the port unusable.
    m_port.setDataTerminalReady(s.dtrOn);
    m_port.setRequestToSend(s.rtsOn);
    clearError();
    m_settings = s;
    return true;
}

bool SerialLine::purge()
{
    if (!isOpen())
        return false;
    // clear() drops Qt's own buffers and flushes the driver's queues.
    const bool ok = m_port.clear(QSerialPort::AllDirections);
    clearError();
    if (!ok)
        noticeHangUp();
    return ok;
}

qint64 SerialLine::writeSome(const char *data, qint64 size)
{
    // Qt takes the whole frame into its own buffer, or fails.
    if (m_port.write(data, size) != size) {
        clearError();
        noticeHangUp();
        return -1;
    }
    return size;
}

qint64 SerialLine::unsentBytes() const
{
    return m_port.bytesToWrite();
}

bool SerialLine::waitWritable(qint64 waitNs)
{
    // Qt waits in whole milliseconds; a fraction left counts as one.
    if (waitNs <= 0 || !m_port.waitForBytesWritten(int((waitNs + NsPerMs - 1) / NsPerMs))) {
        clearError();
        noticeHangUp();
        return false;
    }
    return true;
}

qint64 SerialLine::writeBudgetNs(int frameBytes) const
{
    // The frame's wire time and a generous margin: the line has no flow
    // control, so a write only stalls when the port itself is stuck.
    return (characterTimeNs() * frameBytes / NsPerMs * 2 + 500) * NsPerMs;
}

qint64 SerialLine::takeReceived(QByteArray &into, qint64 maxBytes)
{
    if (m_port.bytesAvailable() <= 0)
        return 0;
    const QByteArray bytes = m_port.read(maxBytes);
    into += bytes;
    return bytes.size();
}

// Qt waits in whole milliseconds, so the last fraction of a millisecond is
// polled: the read must end when the time-out ends, not up to a millisecond
// after it.
bool SerialLine::waitReadable(qint64 waitNs)
{
    const int waitMs = int(waitNs / NsPerMs);
    if (m_port.waitForReadyRead(waitMs > 0 ? waitMs : 0))
        return true;
    if (m_port.error() != QSerialPort::TimeoutError && m_port.error() != QSerialPort::NoError) {
        noticeHangUp();
        return false;
    }
    clearError();
    return true;
}
