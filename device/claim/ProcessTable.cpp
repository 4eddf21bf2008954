#include "ProcessTable.h"

#include <QFile>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <vector>
#endif

#ifdef Q_OS_LINUX
namespace {

// A directory of /proc, read in whole blocks of entries and closed when it
// goes out of scope. The pass over the processes opens one or more of these
// per process, so they are read with the bare system calls: no stream, and no
// last call that only finds the end when the block already held it.
class ProcDir
{
public:
    explicit ProcDir(const char *path) : ProcDir(AT_FDCWD, path) {}
    ProcDir(int parent, const char *name) : m_fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~ProcDir()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ProcDir(const ProcDir &) = delete;
    ProcDir &operator=(const ProcDir &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The next entry whose name is a number (a process id or a descriptor),
    // or null at the end.
    const char *nextNumber(long *number)
    {
        for (;;) {
            if (m_next >= m_filled && !fill())
                return nullptr;
            const auto *entry = reinterpret_cast<const Entry *>(m_block + m_next);
            m_next += entry->length;
            char *end = nullptr;
            const long n = std::strtol(entry->name, &end, 10);
            if (end != entry->name && *end == '\0' && n >= 0) {
                *number = n;
                return entry->name;
            }
        }
    }

private:
    // The kernel's struct linux_dirent64.
    struct Entry
    {
        ino64_t inode;
        off64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    // The kernel fills a block while the next entry fits; a block that
    // ends with room for the longest entry to spare was the last.
    static const int BlockBytes = 8192;
    static const int LongestEntry = 24 + 256;

    bool fill()
    {
        if (m_fd < 0 || m_atEnd)
            return false;
        const long n = ::syscall(SYS_getdents64, m_fd, m_block, BlockBytes);
        if (n <= 0)
            return false;
        m_filled = int(n);
        m_next = 0;
        m_atEnd = BlockBytes - m_filled > LongestEntry;
        return true;
    }

    int m_fd = -1;
    alignas(8) char m_block[BlockBytes];
    int m_filled = 0;
    int m_next = 0;
    bool m_atEnd = false;
};

// The number the kernel shows for a device in /proc/PID/stat.
unsigned long procEncoding(dev_t device)
{
    const unsigned long maj = major(device);
    const unsigned long min = minor(device);
    return (min & 0xff) | (maj << 8) | ((min & ~0xffUL) << 12);
}

// What is known of one process before its files are looked at: its
// controlling terminal, whether it is a kernel thread (which holds no files),
// and, where its stat line was read, whether its file table can be read
// through /proc/PID/fd alone (one thread, and that thread is the first one,
// still running).
struct ProcessFacts
{
    bool read = false;         // false: the process is gone, or its line unreadable
    unsigned long tty = 0;     // tty_nr, 0 when it has none (or is not asked)
    bool kernelThread = false;
    bool threadsKnown = false; // false: singleTable is asked of /proc/PID/task when needed
    bool singleTable = false;
};

// Reads /proc/PID/stat. The name field may hold spaces and parentheses, so
// the fields are counted from the last ')'.
ProcessFacts statLineOf(int procFd, const char *pid)
{
    ProcessFacts facts;
    char path[64];
    std::snprintf(path, sizeof path, "%s/stat", pid);
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return facts;
    char line[1024];
    const ssize_t n = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (n <= 0)
        return facts;
    line[n] = '\0';
    const char *p = std::strrchr(line, ')');
    if (!p)
        return facts;
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0, tpgid = 0, priority = 0, niceness = 0, threads = 0;
    unsigned long tty = 0, flags = 0, faults[4] = {}, times[4] = {};
    const int fields = std::sscanf(p + 1, " %c %ld %ld %ld %lu %ld %lu %lu %lu %lu %lu %lu %lu %lu %lu %ld %ld %ld",
                                   &state, &ppid, &pgrp, &session, &tty, &tpgid, &flags, &faults[0], &faults[1],
                                   &faults[2], &faults[3], &times[0], &times[1], &times[2], &times[3], &priority,
                                   &niceness, &threads);
    if (fields < 5)
        return facts;
    facts.read = true;
    facts.tty = tty;
    if (fields == 18) {
        facts.threadsKnown = true;
        const unsigned long kernelThreadFlag = 0x00200000; // PF_KTHREAD
        facts.kernelThread = (flags & kernelThreadFlag) != 0;
        // A first thread that has ended shows as a zombie while the others
        // go on; its /proc/PID/fd is then empty, so its threads are read.
        facts.singleTable = threads == 1 && state != 'Z';
    }
    return facts;
}

// The stat line is the dearest file of a process to read, and most
// processes need not be asked for their controlling terminal: a process has
// one only while the leader of its session has the same one (the leader's
// exit, or its giving the terminal up, takes it from the whole session). So
// only leaders are read. A process whose session cannot be told here
// (another namespace's, or a kernel thread's: 0) is read in full.
ProcessFacts factsOf(int procFd, const char *name, long pid, bool live)
{
    if (!live)
        return statLineOf(procFd, name);
    const pid_t session = ::getsid(pid_t(pid));
    if (session <= 0 || session == pid)
        return statLineOf(procFd, name);
    ProcessFacts facts;
    facts.read = true;
    return facts;
}

// True when the process has one thread, told by the links of /proc/PID/task
// (two and one a thread).
bool hasOneThread(int procFd, const char *name)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s/task", name);
    struct stat st;
    return ::fstatat(procFd, path, &st, 0) == 0 && st.st_nlink == 3;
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

// The consoles the kernel writes its messages to (/proc/consoles ends each
// line with MAJOR:MINOR).
bool isConsoleOf(const QByteArray &root, dev_t device)
{
    FILE *consoles = std::fopen((root + "/consoles").constData(), "re");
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
    long descriptors = 0;  // seen in all
};

// Threads usually share one file table; kcmp tells, so that each table is
// read once. Where kcmp is not offered, every thread is read.
bool sharesScannedTable(long tid, const std::vector<long> &scanned, bool live)
{
    if (!live)
        return false; // other processes' threads: nothing to ask the kernel of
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
        ++seen.descriptors;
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

// True when a process other than this one holds the device in one of its
// file tables (and not the master side of the same pseudo-terminal as well).
bool holdsDevice(int procFd, const char *pid, const ProcessFacts &facts, dev_t device, long index, bool live)
{
    if (facts.kernelThread)
        return false;
    FilesSeen seen;
    // The first thread's table, read where it is; in the usual process
    // (one thread, one table) that is all. A process that refuses the look
    // refuses it for every thread: its threads share its credentials. A
    // table with nothing in it is that of a first thread that has ended
    // while another goes on.
    const Scan first = scanFileTable(procFd, pid, device, index, seen);
    if (first == Scan::Refused)
        return seen.port && !seen.master;
    const bool firstRead = first == Scan::Read && seen.descriptors > 0;
    if (firstRead && (facts.threadsKnown ? facts.singleTable : hasOneThread(procFd, pid)))
        return seen.port && !seen.master;
    if (firstRead)
        seen.tables.push_back(std::strtol(pid, nullptr, 10));
    char taskPath[256 + 8];
    std::snprintf(taskPath, sizeof taskPath, "%s/task", pid);
    ProcDir tasks(procFd, taskPath);
    if (!tasks.isOpen())
        return seen.port && !seen.master;
    // Every other thread: one may have a file table of its own, and the
    // first thread may have ended while the others go on. Threads that
    // share a table already read are passed over.
    long tid = 0;
    while (const char *task = tasks.nextNumber(&tid)) {
        if (sharesScannedTable(tid, seen.tables, live))
            continue;
        const Scan scan = scanFileTable(tasks.fd(), task, device, index, seen);
        if (scan == Scan::Refused)
            break;
        if (scan == Scan::Read)
            seen.tables.push_back(tid);
    }
    return seen.port && !seen.master;
}

enum Looks { ControllingTerminal = 1, HeldOpen = 2 };

// One pass over the processes: what it looks for, and the processes listed
// at its start, which the threads of the pass take one at a time.
struct Pass
{
    int procFd = -1;
    dev_t device = 0;
    unsigned long wanted = 0; // the device as /proc/PID/stat shows it
    long self = 0;
    long index = -1;          // the pseudo-terminal's number, or -1
    int looks = 0;
    bool live = true;         // the real /proc, whose processes the kernel can be asked about
    std::vector<long> pids;
    std::atomic<size_t> next{0};
    std::atomic<bool> found{false};
};

bool processUses(const Pass &pass, long pid)
{
    char name[24];
    std::snprintf(name, sizeof name, "%ld", pid);
    const ProcessFacts facts = factsOf(pass.procFd, name, pid, pass.live);
    if ((pass.looks & ControllingTerminal) && facts.read && facts.tty == pass.wanted)
        return true;
    return (pass.looks & HeldOpen) && pid != pass.self
        && holdsDevice(pass.procFd, name, facts, pass.device, pass.index, pass.live);
}

// Takes the next process of the pass until none is left or one thread has
// found a user. Each process is taken by exactly one thread, so a thread
// that the machine's load keeps waiting holds up nobody: the others take
// what it has not.
void takeProcesses(Pass &pass)
{
    while (!pass.found.load(std::memory_order_relaxed)) {
        const size_t i = pass.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= pass.pids.size())
            return;
        if (processUses(pass, pass.pids[i]))
            pass.found.store(true, std::memory_order_relaxed);
    }
}

// The threads a pass takes: one for each this many processes, since below
// that a thread's start costs more than it saves; and no more than the
// cores this process may run on, nor than a few: past them the kernel's own
// locks on /proc and the machine's other work leave little to gain.
constexpr size_t ProcessesPerThread = 64;
constexpr size_t MostThreads = 8;

size_t usableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return size_t(CPU_COUNT(&cores));
}

size_t threadsFor(size_t processes)
{
    static const size_t cores = usableCores();
    return std::max<size_t>(1, std::min({processes / ProcessesPerThread, cores, MostThreads}));
}

} // namespace

ProcessTable::ProcessTable(const QString &root)
    : m_root(QFile::encodeName(root))
    , m_live(root == QLatin1String("/proc"))
    , m_self(long(::getpid()))
{
}

// One pass over the processes, ending at the first that uses the device in
// one of the ways asked for. Each process costs a few calls into /proc (its
// session, its thread count, the listing and the device of each of its
// descriptors), so the pass grows with the machine's processes: it reads no
// more of each than it needs, and on a machine of several cores more
// threads share the processes out with the caller's, one for each few dozen
// processes.
bool ProcessTable::anyProcessUses(dev_t device, int looks) const
{
    ProcDir proc(m_root.constData());
    if (!proc.isOpen())
        return false;
    Pass pass;
    pass.procFd = proc.fd();
    pass.device = device;
    pass.wanted = procEncoding(device);
    pass.self = m_self;
    pass.index = ptyIndex(device);
    pass.looks = looks;
    pass.live = m_live;
    pass.pids.reserve(1024);
    long pid = 0;
    while (proc.nextNumber(&pid))
        pass.pids.push_back(pid);
    // The caller's thread takes processes too: it is one of the threads.
    const size_t threads = threadsFor(pass.pids.size());
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back([&pass] { takeProcesses(pass); });
        } catch (const std::system_error &) {
            break; // no more threads to be had: those there take them all
        }
    }
    takeProcesses(pass);
    for (std::thread &helper : helpers)
        helper.join();
    return pass.found.load();
}

bool ProcessTable::controls(dev_t device) const
{
    return anyProcessUses(device, ControllingTerminal);
}

bool ProcessTable::holdsOpen(dev_t device) const
{
    return anyProcessUses(device, HeldOpen);
}

bool ProcessTable::uses(dev_t device) const
{
    return anyProcessUses(device, ControllingTerminal | HeldOpen);
}

bool ProcessTable::isConsole(dev_t device) const
{
    return isConsoleOf(m_root, device);
}

#else

// Elsewhere the system offers no such view of its processes.
ProcessTable::ProcessTable(const QString &)
    : m_live(false)
    , m_self(0)
{
}

bool ProcessTable::controls(dev_t) const
{
    return false;
}

bool ProcessTable::holdsOpen(dev_t) const
{
    return false;
}

bool ProcessTable::uses(dev_t) const
{
    return false;
}

bool ProcessTable::isConsole(dev_t) const
{
    return false;
}

bool ProcessTable::anyProcessUses(dev_t, int) const
{
    return false;
}

#endif
