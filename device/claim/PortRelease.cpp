#include "PortRelease.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace PortRelease {

#ifdef Q_OS_UNIX
namespace {

// What the signal handler may use: plain memory, written only while the
// handler is kept out by `registered` being false.
std::atomic<bool> registered{false};
int registeredFd = -1;
char registeredLock[PATH_MAX] = {};

void releaseAndEnd(int signal)
{
    if (registered.load()) {
        // Only calls that are safe in a signal handler.
#ifdef TIOCNXCL
        ::ioctl(registeredFd, TIOCNXCL);
#endif
        if (registeredLock[0] != '\0')
            ::unlink(registeredLock);
        registered.store(false);
    }
    // The signal's own ending, so that a shell or service manager sees it.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void portOpened(int portFd, const QString &lockFile)
{
    registered.store(false);
    const QByteArray path = QFile::encodeName(lockFile);
    registeredFd = portFd;
    if (path.size() < int(sizeof registeredLock))
        std::memcpy(registeredLock, path.constData(), size_t(path.size()) + 1);
    else
        registeredLock[0] = '\0';
    registered.store(portFd >= 0);
}

void portClosed(int portFd)
{
    if (registered.load() && registeredFd == portFd)
        registered.store(false);
}

void releaseOnTerminationSignals()
{
    struct sigaction action = {};
    action.sa_handler = releaseAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        ::sigaction(signal, &action, nullptr);
}

#else

void portOpened(int, const QString &)
{
}

void portClosed(int)
{
}

void releaseOnTerminationSignals()
{
}

#endif

} // namespace PortRelease
