#include "TtyCheck.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif

namespace TtyCheck {

#ifdef Q_OS_LINUX
namespace {

// The kernel's block of pseudo-terminal port sides (/dev/pts/N). They have no
// entries in sysfs.
bool isPseudoTerminalPort(dev_t device)
{
    return major(device) >= 136 && major(device) <= 143;
}

// /sys/dev/char/MAJOR:MINOR/subsystem links to the device's class.
bool isInTtyClass(dev_t device)
{
    char path[96];
    std::snprintf(path, sizeof path, "/sys/dev/char/%u:%u/subsystem", major(device), minor(device));
    char target[256];
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const char *name = std::strrchr(target, '/');
    return std::strcmp(name ? name + 1 : target, "tty") == 0;
}

} // namespace

bool isTerminal(dev_t device)
{
    return isPseudoTerminalPort(device) || isInTtyClass(device);
}
#else
bool isTerminal(dev_t)
{
    return true;
}
#endif

#ifdef Q_OS_UNIX
bool isTerminalPath(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode) && isTerminal(st.st_rdev);
}
#else
bool isTerminalPath(const QString &)
{
    return true; // Windows names its ports itself (COM1..); nothing to tell apart
}
#endif

} // namespace TtyCheck
