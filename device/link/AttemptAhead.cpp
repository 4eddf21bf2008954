/*
 * Runs one connection attempt on a worker thread and passes its outcome back by joining that
 * thread. The worker uses m_link, m_port, m_baud and m_attempt without a lock, so take() and
 * discard() first call finish(), which waits for it. A non-null m_thread marks an attempt not yet
 * collected.
 */
#include "AttemptAhead.h"

#include <QThread>

#include "Line.h"
#include "PortNames.h"

AttemptAhead::AttemptAhead() = default;

AttemptAhead::~AttemptAhead()
{
    discard();
}

bool AttemptAhead::start(const QString &port, qint32 baud)
{
    // Refused even after the worker has ended, until take() or discard() clears m_thread.
    if (m_thread || port.isEmpty() || PortNames::isRemote(port))
        return false;
    m_port = port;
    m_baud = baud;
    // Fetched here because inside the lambda currentThread() would be the worker.
    QThread *const home = QThread::currentThread();
    // A thread of Qt's own: the port's read notifier needs its event
    // dispatcher while the port is opened there.
    m_thread.reset(QThread::create([this, home] {
        m_attempt = DeviceSearch::attempt(m_link, PortNames::addressOf(m_port), m_baud);
        if (m_link.line())
            m_link.line()->handTo(home);
    }));
    m_thread->start();
    return true;
}

void AttemptAhead::finish()
{
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
}

std::optional<DeviceSearch::Attempt> AttemptAhead::take(DeviceLink &link, const QString &port, qint32 baud)
{
    // Noted before finish() resets m_thread; a second take() therefore sees false and ignores the
    // old m_attempt.
    const bool started = m_thread != nullptr;
    finish();
    if (!started || port != m_port || baud != m_baud || !m_attempt.opened || !m_link.line()) {
        discard();
        return std::nullopt;
    }
    link.takeOver(m_link);
    const DeviceSearch::Attempt attempt = m_attempt;
    m_port.clear();
    return attempt;
}

void AttemptAhead::discard()
{
    finish();
    m_link.close();
    m_port.clear();
}
