#include "StandardDescriptors.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace StandardDescriptors {

#ifdef Q_OS_UNIX
bool ensureOpen()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free number, which is this one: the lower
        // ones are open by now. Opened the other way round, it keeps the
        // closed descriptor's answer: a write to output or error fails, as
        // it would have, so that a program can tell its output was lost.
        const int null = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (null != fd) {
            if (null >= 0)
                ::close(null);
            return false;
        }
    }
    return true;
}
#else
bool ensureOpen()
{
    return true;
}
#endif

} // namespace StandardDescriptors
