#pragma once

#include <QString>
#include <QtGlobal>

#include <csignal>
#include <memory>
#include <vector>

struct gensio_os_funcs;

// What the network lines of the process share in the network library: its
// event loops, what it says in its log, the records it would leave behind,
// and the guard against the SIGPIPE its writes may raise. The library itself
// is loaded the first time it is needed (NetworkLibraries.cpp).
namespace NetworkRuntime {

// One of the library's event loops. Each thread that has lines on the
// network has one of its own (a search of many ports runs one on each of its
// threads): a loop hands an event to whichever thread is waiting on it, and
// does not wake the thread whose line it was, which would wait on until its
// own wait ended (a read's whole time-out), while the other thread touched
// its line's state. A line is made on its thread's loop and waits only on
// that. A Loop holds the loop: no other thread is given it while any Loop
// holds it, also past the end of its thread (a line opened there).
class Loop
{
public:
    Loop() = default; // none

    // The calling thread's loop, given it the first time the thread asks for
    // it; none when the library cannot be loaded or started.
    static Loop ofThisThread();

    gensio_os_funcs *funcs() const;
    explicit operator bool() const { return m_held != nullptr; }

    // One round of the loop: it handles what is ready, or what becomes
    // ready within the time. The library's own wait would go on handling
    // events for as long as they come, past any deadline (a server that
    // sends nothing but Telnet commands keeps it busy for ever), so every
    // caller keeps its own clock and comes back here while time is left.
    // False when nothing came.
    bool serviceFor(qint64 timeoutNs) const;

private:
    struct Held;
    explicit Loop(std::shared_ptr<Held> held) : m_held(std::move(held)) {}
    std::shared_ptr<Held> m_held;
};

// What the library said in its log on this thread since the last call: a
// failure it reports only as "see logs" gets its words from here.
QString takeLog();

// The library's words for one of its error codes.
QString errorText(int err);

// The library keeps a small record for each serial-port request that waits
// for the server's answer (who is told, and with what), and frees it with the
// answer. A request still unanswered when the connection closes (a server
// that turns us away during the set-up, one that never answers) goes with the
// connection, but its record is never freed. So the first allocation of each
// of our requests is noted, the library's own frees cross it off, and a
// closed connection frees what is left of its requests' records.
class RequestRecords
{
public:
    // While one lives, the first record the library makes on this thread is
    // noted as one of these requests'.
    class Noting
    {
    public:
        explicit Noting(RequestRecords &records);
        ~Noting();
        Noting(const Noting &) = delete;
        Noting &operator=(const Noting &) = delete;
    };

    RequestRecords() = default;
    RequestRecords(const RequestRecords &) = delete;
    RequestRecords &operator=(const RequestRecords &) = delete;

    // The connection, made on the loop given, has closed and answers
    // nothing more: what is left of its records is freed.
    void freeLeft(const Loop &loop);
    // The connection did not close in time and may still answer: its records
    // stay the library's.
    void forget() { m_records.clear(); }

private:
    std::vector<void *> m_records;
};

// The library writes to its socket without MSG_NOSIGNAL: a server that has
// closed the connection would end the whole program with SIGPIPE. While one
// lives, SIGPIPE is held back on this thread, and one that our own write
// raised meanwhile is taken away again; a SIGPIPE from anything else (a
// closed standard output) keeps its usual effect outside.
class BrokenPipeGuard
{
public:
    BrokenPipeGuard();
    ~BrokenPipeGuard();
    BrokenPipeGuard(const BrokenPipeGuard &) = delete;
    BrokenPipeGuard &operator=(const BrokenPipeGuard &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
    bool m_blocked = false;
};

} // namespace NetworkRuntime
