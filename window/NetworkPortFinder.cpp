#include "NetworkPortFinder.h"

NetworkPortFinder::NetworkPortFinder(QObject *parent)
    : QObject(parent)
{
}

NetworkPortFinder::~NetworkPortFinder()
{
    // The result is dropped with this object: a queued call to a deleted
    // object never arrives.
    if (m_thread) {
        m_cancelled = true;
        m_thread->wait();
        delete m_thread;
    }
}

void NetworkPortFinder::find(int timeoutMs)
{
    if (m_thread)
        return;
    m_thread = QThread::create([this, timeoutMs] {
        const PortDiscovery::Discovery discovery = PortDiscovery::discover(timeoutMs, &m_cancelled);
        QMetaObject::invokeMethod(
            this,
            [this, discovery] {
                m_thread->wait();
                delete m_thread;
                m_thread = nullptr;
                emit found(discovery);
            },
            Qt::QueuedConnection);
    });
    m_thread->start();
}
