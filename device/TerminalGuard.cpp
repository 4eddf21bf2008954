#include "TerminalGuard.h"

#include <QFile>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace TerminalGuard {

#ifdef Q_OS_LINUX
namespace {

// A directory of /proc, closed when it goes out of scope.
class ProcDir
{
public:
    explicit ProcDir(const char *path) : m_dir(::opendir(path)) {}
    ProcDir(int parent, const char *name)
    {
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!m_dir && fd >= 0)
            ::close(fd);
    }
    ~ProcDir()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    ProcDir(const ProcDir &) = delete;
    ProcDir &operator=(const ProcDir &) = delete;

    bool isOpen() const { return m_dir != nullptr; }
    int fd() const { return ::dirfd(m_dir); }
    // The next entry whose name is a number (a process id or a descriptor),
    // or null at the end.
    const char *nextNumber(long *number)
    {
        while (dirent *entry = ::readdir(m_dir)) {
            char *end = nullptr;
            const long n = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && n >= 0) {
                *number = n;
                return entry->d_name;
            }
        }
        return nullptr;
    }

private:
    DIR *m_dir = nullptr;
};

// The number the kernel shows for a device in /proc/PID/stat.
unsigned long procEncoding(dev_t device)
{
    const unsigned long maj = major(device);
    const unsigned long min = minor(device);
    return (min & 0xff) | (maj << 8) | ((min & ~0xffUL) << 12);
}

// The tty_nr field (the 7th) of a process's stat line; 0 when it has no
// controlling terminal or is gone. The name field may hold spaces and
// parentheses, so the fields are counted from the last ')'.
unsigned long controllingTerminalOf(int procFd, const char *pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s/stat", pid);
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char line[1024];
    const ssize_t n = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    line[n] = '\0';
    const char *p = std::strrchr(line, ')');
    if (!p)
        return 0;
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    unsigned long tty = 0;
    if (std::sscanf(p + 1, " %c %ld %ld %ld %lu", &state, &ppid, &pgrp, &session, &tty) != 5)
        return 0;
    return tty;
}

// A pseudo-terminal's port side (/dev/pts/N) and its number N, or -1.
long ptyIndex(dev_t device)
{
    const unsigned maj = major(device);
    if (maj < 136 || maj > 143) // the kernel's block of pseudo-terminal ports
        return -1;
    return long(maj - 136) * 256 + long(minor(device));
}

// True when the descriptor is a master side (/dev/ptmx) of pseudo-terminal N.
bool isMasterOf(int procFd, const char *pid, const char *fd, long index)
{
    char path[2 * 256 + 16]; // two names of a folder, each at most 255 bytes
    std::snprintf(path, sizeof path, "%s/fdinfo/%s", pid, fd);
    const int info = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (info < 0)
        return false;
    char text[512];
    const ssize_t n = ::read(info, text, sizeof text - 1);
    ::close(info);
    if (n <= 0)
        return false;
    text[n] = '\0';
    const char *field = std::strstr(text, "tty-index:");
    return field && std::strtol(field + 10, nullptr, 10) == index;
}

// Devices that name whichever terminal is current rather than one line:
// /dev/tty, /dev/console, /dev/ptmx and /dev/tty0.
bool isIndirectTerminal(dev_t device)
{
    return (major(device) == 5 && minor(device) <= 2) || (major(device) == 4 && minor(device) == 0);
}

// The consoles the kernel writes its messages to (/proc/consoles ends each
// line with MAJOR:MINOR).
bool isConsole(dev_t device)
{
    FILE *consoles = std::fopen("/proc/consoles", "re");
    if (!consoles)
        return false;
    bool found = false;
    char line[256];
    while (!found && std::fgets(line, sizeof line, consoles)) {
        const char *colon = std::strrchr(line, ':');
        if (!colon)
            continue;
        const char *start = colon;
        while (start > line && start[-1] >= '0' && start[-1] <= '9')
            --start;
        const unsigned long maj = std::strtoul(start, nullptr, 10);
        const unsigned long min = std::strtoul(colon + 1, nullptr, 10);
        found = start < colon && maj == major(device) && min == minor(device);
    }
    std::fclose(consoles);
    return found;
}

} // namespace

bool isControllingTerminal(dev_t device)
{
    ProcDir proc("/proc");
    if (!proc.isOpen())
        return false;
    const unsigned long wanted = procEncoding(device);
    long pid = 0;
    while (const char *name = proc.nextNumber(&pid))
        if (controllingTerminalOf(proc.fd(), name) == wanted)
            return true;
    return false;
}

bool isHeldByOtherProcess(dev_t device)
{
    ProcDir proc("/proc");
    if (!proc.isOpen())
        return false;
    const long self = long(::getpid());
    const long index = ptyIndex(device);
    long pid = 0;
    while (const char *name = proc.nextNumber(&pid)) {
        if (pid == self)
            continue;
        char fdPath[256 + 8];
        std::snprintf(fdPath, sizeof fdPath, "%s/fd", name);
        ProcDir fds(proc.fd(), fdPath);
        if (!fds.isOpen())
            continue; // another user's process: its descriptors are not ours to see
        bool holdsPort = false;
        bool holdsMaster = false;
        long fdNumber = 0;
        while (const char *fd = fds.nextNumber(&fdNumber)) {
            struct stat st;
            if (::fstatat(fds.fd(), fd, &st, 0) != 0 || !S_ISCHR(st.st_mode))
                continue;
            if (st.st_rdev == device)
                holdsPort = true;
            else if (index >= 0 && major(st.st_rdev) == 5 && minor(st.st_rdev) == 2)
                holdsMaster = holdsMaster || isMasterOf(proc.fd(), name, fd, index);
        }
        if (holdsPort && !holdsMaster)
            return true;
    }
    return false;
}

bool isInUse(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    return isIndirectTerminal(st.st_rdev) || isConsole(st.st_rdev) || isControllingTerminal(st.st_rdev)
        || isHeldByOtherProcess(st.st_rdev);
}

#else

bool isControllingTerminal(dev_t)
{
    return false;
}

bool isHeldByOtherProcess(dev_t)
{
    return false;
}

bool isInUse(const QString &)
{
    return false;
}

#endif

} // namespace TerminalGuard
