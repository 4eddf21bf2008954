#include "TerminalGuard.h"

#include <QFile>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <vector>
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
    char path[96];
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

// What the file tables of one process hold.
struct FilesSeen
{
    bool port = false;     // the device itself
    bool master = false;   // the master side of the same pseudo-terminal
    std::vector<long> tables; // threads whose file tables have been read
};

// Threads usually share one file table; kcmp tells, so that each table is
// read once. Where kcmp is not offered, every thread is read.
bool sharesScannedTable(long tid, const std::vector<long> &scanned)
{
    for (long other : scanned)
        if (::syscall(SYS_kcmp, pid_t(other), pid_t(tid), KCMP_FILES, 0UL, 0UL) == 0)
            return true;
    return false;
}

enum class Scan { Read, Refused, Gone };

bool refused(int error)
{
    return error == EACCES || error == EPERM;
}

// Reads the descriptors of one file table: ENTRY/fd and ENTRY/fdinfo below
// the folder at dirFd (/proc/PID or /proc/PID/task/TID). Refused: they are
// not ours to see (another user's process, or one we may list but not look
// into; the same refusal would follow for each descriptor). Gone: the thread
// has ended.
Scan scanFileTable(int dirFd, const char *entry, dev_t device, long index, FilesSeen &seen)
{
    char fdPath[64];
    std::snprintf(fdPath, sizeof fdPath, "%s/fd", entry);
    ProcDir fds(dirFd, fdPath);
    if (!fds.isOpen())
        return refused(errno) ? Scan::Refused : Scan::Gone;
    long fdNumber = 0;
    while (const char *fd = fds.nextNumber(&fdNumber)) {
        struct stat st;
        if (::fstatat(fds.fd(), fd, &st, 0) != 0) {
            if (refused(errno))
                return Scan::Refused;
            continue; // closed in the meantime
        }
        if (!S_ISCHR(st.st_mode))
            continue;
        if (st.st_rdev == device)
            seen.port = true;
        else if (index >= 0 && major(st.st_rdev) == 5 && minor(st.st_rdev) == 2)
            seen.master = seen.master || isMasterOf(dirFd, entry, fd, index);
    }
    return Scan::Read;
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
        FilesSeen seen;
        char taskPath[64];
        std::snprintf(taskPath, sizeof taskPath, "%s/task", name);
        ProcDir tasks(proc.fd(), taskPath);
        if (tasks.isOpen()) {
            // Every thread: one may have a file table of its own, and the
            // first thread may have ended while the others go on.
            // A process that refuses a look into one thread refuses it for
            // all: its threads share its credentials.
            long tid = 0;
            while (const char *task = tasks.nextNumber(&tid)) {
                if (sharesScannedTable(tid, seen.tables))
                    continue;
                const Scan scan = scanFileTable(tasks.fd(), task, device, index, seen);
                if (scan == Scan::Refused)
                    break;
                if (scan == Scan::Read)
                    seen.tables.push_back(tid);
            }
        } else {
            scanFileTable(proc.fd(), name, device, index, seen);
        }
        if (seen.port && !seen.master)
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
