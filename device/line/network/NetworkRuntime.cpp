#include "NetworkRuntime.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unordered_set>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>

#include <gensio/gensio.h>
#include <gensio/gensio_err.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/gensio_os_funcs_public.h>
#include <gensio/gensio_unix.h>

namespace NetworkRuntime {

namespace {

// Each thread keeps what the library logs on it: the failure of a line
// takes only its own thread's words, also when many search at once.
thread_local QString libraryLog;
const int LibraryLogChars = 400;

void keepLog(gensio_os_funcs *, gensio_log_levels, const char *format, va_list args)
{
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    if (libraryLog.size() >= LibraryLogChars)
        return;
    if (!libraryLog.isEmpty())
        libraryLog += QLatin1String("; ");
    libraryLog += QString::fromLocal8Bit(line).trimmed();
    libraryLog.truncate(LibraryLogChars);
}

// The library's own functions, the same in each of its loops; set once,
// before any loop is handed out.
void *(*libraryZalloc)(gensio_os_funcs *, gensiods) = nullptr;
void (*libraryFree)(gensio_os_funcs *, void *) = nullptr;
int (*libraryIodGetFd)(gensio_iod *) = nullptr;
std::mutex recordsMutex;
std::unordered_set<void *> openRecords;
// Set while one of our requests is being made on this thread: where its
// record goes.
thread_local std::vector<void *> *notingInto = nullptr;
// The record is three pointers (the request's owner, whom to tell, and with
// what); the request's own entry in the connection is larger and is freed
// with the connection.
const gensiods RequestRecordBytes = 3 * sizeof(void *);

void *noteZalloc(gensio_os_funcs *o, gensiods size)
{
    void *data = libraryZalloc(o, size);
    if (data && notingInto && size == RequestRecordBytes) {
        notingInto->push_back(data);
        notingInto = nullptr; // only the first: the record
        const std::lock_guard<std::mutex> lock(recordsMutex);
        openRecords.insert(data);
    }
    return data;
}

void noteFree(gensio_os_funcs *o, void *data)
{
    {
        const std::lock_guard<std::mutex> lock(recordsMutex);
        openRecords.erase(data);
    }
    libraryFree(o, data);
}

// Every read from a connection's socket, with the acknowledgement of what
// it read sent at once. A server that holds back a small write until the
// one before is acknowledged (Nagle: ser2net without nodelay, most servers
// run from inetd or a script) would otherwise hold each piece of a reply
// until our delayed acknowledgement, some 40 ms. The system falls back to
// delaying acknowledgements by itself, so this is asked again at each read.
// The library reads a TCP socket with read() or recv(), by its version.
int (*libraryRead)(gensio_iod *, void *, gensiods, gensiods *) = nullptr;
int (*libraryRecv)(gensio_iod *, void *, gensiods, gensiods *, int) = nullptr;

void acknowledgeAtOnce(gensio_iod *iod)
{
    const int fd = libraryIodGetFd ? libraryIodGetFd(iod) : -1;
    const int on = 1;
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on); // fails harmlessly on other files
}

int readAndAcknowledge(gensio_iod *iod, void *buf, gensiods buflen, gensiods *rcount)
{
    const int err = libraryRead(iod, buf, buflen, rcount);
    if (err == 0 && rcount && *rcount > 0)
        acknowledgeAtOnce(iod);
    return err;
}

int recvAndAcknowledge(gensio_iod *iod, void *buf, gensiods buflen, gensiods *rcount, int flags)
{
    const int err = libraryRecv(iod, buf, buflen, rcount, flags);
    if (err == 0 && rcount && *rcount > 0)
        acknowledgeAtOnce(iod);
    return err;
}

// A new loop of the library takes our log, our records and our reads.
void takeOver(gensio_os_funcs *funcs)
{
    // The library's own log lines would reach the user's terminal or the
    // system log; they are kept for the failure they explain instead.
    gensio_os_funcs_set_vlog(funcs, keepLog);
    funcs->zalloc = noteZalloc;
    funcs->free = noteFree;
    if (funcs->read)
        funcs->read = readAndAcknowledge;
    if (funcs->recv)
        funcs->recv = recvAndAcknowledge;
}

// The loops that no thread holds, for the next thread that asks. A loop is
// never freed: the library keeps the first loop it is used with for good
// (it makes its own locks with it and uses it for them ever after), and it
// may still have work of its own in any (parts of a connection that it frees
// after the connection itself, once the loop runs again). So a loop that a
// thread let go waits here for the next, and there are never more loops than
// threads held at once.
std::mutex idleMutex;
std::vector<gensio_os_funcs *> *const idleLoops = new std::vector<gensio_os_funcs *>;

gensio_os_funcs *takeLoop()
{
    const std::lock_guard<std::mutex> lock(idleMutex);
    if (!idleLoops->empty()) {
        gensio_os_funcs *funcs = idleLoops->back();
        idleLoops->pop_back();
        return funcs;
    }
    gensio_os_funcs *funcs = nullptr;
    if (gensio_unix_funcs_alloc(nullptr, 0, &funcs) != 0 || !funcs)
        return nullptr;
    // The library's own functions, the same in each loop, from the first.
    static std::once_flag once;
    std::call_once(once, [funcs] {
        gensio_set_log_mask(GENSIO_LOG_MASK_ALL);
        libraryZalloc = funcs->zalloc;
        libraryFree = funcs->free;
        libraryIodGetFd = funcs->iod_get_fd;
        libraryRead = funcs->read;
        libraryRecv = funcs->recv;
    });
    takeOver(funcs);
    return funcs;
}

gensio_time toGensioTime(qint64 ns)
{
    ns = std::max<qint64>(ns, 0);
    return gensio_time{ns / 1000000000LL, qint32(ns % 1000000000LL)};
}

} // namespace

struct Loop::Held
{
    gensio_os_funcs *funcs = nullptr;
    explicit Held(gensio_os_funcs *f) : funcs(f) {}
    ~Held()
    {
        const std::lock_guard<std::mutex> lock(idleMutex);
        idleLoops->push_back(funcs);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

Loop Loop::ofThisThread()
{
    // The thread's own loop, while the thread lasts; a Loop holds it beyond.
    thread_local std::shared_ptr<Held> threadLoop;
    thread_local bool threadLoopTried = false;
    if (!threadLoopTried) {
        threadLoopTried = true;
        if (gensio_os_funcs *funcs = takeLoop())
            threadLoop = std::make_shared<Held>(funcs);
    }
    return threadLoop ? Loop(threadLoop) : Loop();
}

gensio_os_funcs *Loop::funcs() const
{
    return m_held ? m_held->funcs : nullptr;
}

bool Loop::serviceFor(qint64 timeoutNs) const
{
    gensio_time timeout = toGensioTime(timeoutNs);
    return gensio_os_funcs_service(funcs(), &timeout) == 0;
}

QString takeLog()
{
    QString text;
    text.swap(libraryLog);
    return text;
}

QString errorText(int err)
{
    return QString::fromLocal8Bit(gensio_err_to_str(err));
}

RequestRecords::Noting::Noting(RequestRecords &records)
{
    notingInto = &records.m_records;
}

RequestRecords::Noting::~Noting()
{
    notingInto = nullptr;
}

void RequestRecords::freeLeft(const Loop &loop)
{
    const std::lock_guard<std::mutex> lock(recordsMutex);
    for (void *record : m_records) {
        if (openRecords.erase(record))
            libraryFree(loop.funcs(), record);
    }
    m_records.clear();
}

BrokenPipeGuard::BrokenPipeGuard()
{
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    sigset_t pending;
    m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    m_blocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old) == 0;
}

BrokenPipeGuard::~BrokenPipeGuard()
{
    sigset_t pending;
    if (!m_wasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
        const timespec none = {0, 0};
        sigtimedwait(&m_pipe, nullptr, &none);
    }
    if (m_blocked)
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}

} // namespace NetworkRuntime
