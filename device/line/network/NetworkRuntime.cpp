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

namespace NetworkRuntime {

namespace {

std::mutex logMutex;
QString libraryLog;
const int LibraryLogChars = 400;

void keepLog(gensio_os_funcs *, gensio_log_levels, const char *format, va_list args)
{
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    const std::lock_guard<std::mutex> lock(logMutex);
    if (libraryLog.size() >= LibraryLogChars)
        return;
    if (!libraryLog.isEmpty())
        libraryLog += QLatin1String("; ");
    libraryLog += QString::fromLocal8Bit(line).trimmed();
    libraryLog.truncate(LibraryLogChars);
}

void *(*libraryZalloc)(gensio_os_funcs *, gensiods) = nullptr;
void (*libraryFree)(gensio_os_funcs *, void *) = nullptr;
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
    gensio_os_funcs *o = loop();
    const int fd = o->iod_get_fd ? o->iod_get_fd(iod) : -1;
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

gensio_time toGensioTime(qint64 ns)
{
    ns = std::max<qint64>(ns, 0);
    return gensio_time{ns / 1000000000LL, qint32(ns % 1000000000LL)};
}

} // namespace

gensio_os_funcs *loop()
{
    static gensio_os_funcs *funcs = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        if (gensio_default_os_hnd(0, &funcs) != 0) {
            funcs = nullptr;
            return;
        }
        // The library's own log lines would reach the user's terminal or the
        // system log; they are kept for the failure they explain instead.
        gensio_os_funcs_set_vlog(funcs, keepLog);
        gensio_set_log_mask(GENSIO_LOG_MASK_ALL);
        libraryZalloc = funcs->zalloc;
        libraryFree = funcs->free;
        funcs->zalloc = noteZalloc;
        funcs->free = noteFree;
        if (funcs->read) {
            libraryRead = funcs->read;
            funcs->read = readAndAcknowledge;
        }
        if (funcs->recv) {
            libraryRecv = funcs->recv;
            funcs->recv = recvAndAcknowledge;
        }
    });
    return funcs;
}

bool serviceFor(qint64 timeoutNs)
{
    gensio_time timeout = toGensioTime(timeoutNs);
    return gensio_os_funcs_service(loop(), &timeout) == 0;
}

QString takeLog()
{
    const std::lock_guard<std::mutex> lock(logMutex);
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

void RequestRecords::freeLeft()
{
    const std::lock_guard<std::mutex> lock(recordsMutex);
    for (void *record : m_records) {
        if (openRecords.erase(record))
            libraryFree(loop(), record);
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
