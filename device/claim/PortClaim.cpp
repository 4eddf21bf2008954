#include "PortClaim.h"

#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "PortLock.h"
#include "PortRelease.h"
#include "TerminalGuard.h"
#include "TtyCheck.h"

namespace {

using Refusal = PortClaim::Refusal;

struct Refused
{
    Refusal refusal = Refusal::None;
    QString text;
};

// ---- The hold ---------------------------------------------------------------
//
// Qt's lock file and TIOCEXCL keep out programs that come later or that use
// the same lock files, but not one that already holds the port under flock()
// (as many serial tools do), and TIOCEXCL does not stop root. So before Qt
// opens the port the port is opened here once more: the system refuses that
// open when the port is exclusive to another (and says so through TIOCGEXCL
// to root), and the flock() taken on it is refused when another program
// holds one. The descriptor stays open with its lock for as long as the
// claim lives.

#ifdef Q_OS_UNIX
Refused systemRefusal(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {Refusal::Missing, QString()};
    case EBUSY:
        return {Refusal::Held, QString()};
    case EACCES:
    case EPERM:
        return {Refusal::NoPermission, QString()};
    default:
        return {Refusal::Other, QString::fromLocal8Bit(std::strerror(error))};
    }
}

bool isTerminalDescriptor(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && TtyCheck::isTerminal(st.st_rdev);
}

// The descriptor that carries the hold, or -1 with why there is none.
int takeHold(const QString &path, Refused *refused)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *refused = systemRefusal(errno);
        return -1;
    }
    if (!isTerminalDescriptor(fd)) {
        ::close(fd);
        *refused = {Refusal::Missing, QString()};
        return -1;
    }
#ifdef TIOCGEXCL
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        ::close(fd);
        *refused = {Refusal::Held, QString()};
        return -1;
    }
#endif
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        *refused = error == EWOULDBLOCK ? Refused{Refusal::Held, QString()} : systemRefusal(error);
        return -1;
    }
    return fd;
}

void releaseHold(int fd)
{
    if (fd >= 0)
        ::close(fd); // the lock goes with the descriptor
}
#else
int takeHold(const QString &, Refused *)
{
    return -1; // Windows opens serial ports exclusively by itself
}

void releaseHold(int)
{
}

bool isTerminalDescriptor(int)
{
    return true;
}
#endif

} // namespace

std::unique_ptr<PortClaim> PortClaim::take(const QString &path, QSerialPort &port, Refusal *refusal, QString *text)
{
    Refused refused;
    const auto refuse = [&](Refused why) {
        *refusal = why.refusal;
        if (text)
            *text = why.text;
        return std::unique_ptr<PortClaim>();
    };
    *refusal = Refusal::None;
    if (TerminalGuard::isInUse(path))
        return refuse({Refusal::Held, QString()});
    if (!PortLock::clearStale(path))
        return refuse({Refusal::Held, QString()});
    const int holdFd = takeHold(path, &refused);
#ifdef Q_OS_UNIX
    if (holdFd < 0)
        return refuse(refused);
#endif
    port.setPortName(path);
    if (!port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port.error();
        const QString words = port.errorString();
        port.clearError();
        releaseHold(holdFd);
        // Where our own open of the port has just succeeded, a refusal here
        // is the lock file of another program (Qt reports it as a permission
        // error), or a holder that came in between.
        if (error == QSerialPort::PermissionError)
            return refuse({Refusal::Held, QString()});
        if (error == QSerialPort::DeviceNotFoundError)
            return refuse({Refusal::Missing, QString()});
        return refuse({Refusal::Other, words});
    }
    std::unique_ptr<PortClaim> claim(new PortClaim(port, holdFd));
    // The path was checked before the open; what was really opened is
    // checked too, so that a link swapped in between cannot make us write to
    // a file.
    if (!isTerminalDescriptor(int(port.handle()))) {
        claim.reset();
        return refuse({Refusal::Missing, QString()});
    }
    PortRelease::portOpened(int(port.handle()), PortLock::ownLockFile(path));
    return claim;
}

PortClaim::PortClaim(QSerialPort &port, int holdFd)
    : m_port(port)
    , m_holdFd(holdFd)
{
}

PortClaim::~PortClaim()
{
    if (m_port.isOpen()) {
        PortRelease::portClosed(int(m_port.handle()));
        m_port.close(); // Qt's lock file and the exclusive flag go with it
    }
    m_port.clearError();
    releaseHold(m_holdFd); // after Qt has let go, so that the port is never open unlocked
}
