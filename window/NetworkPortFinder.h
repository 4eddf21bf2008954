#pragma once

#include <QObject>
#include <QThread>

#include <atomic>

#include "PortDiscovery.h"

// Looks for the ports that ser2net servers announce on the network without
// holding up the window: the discovery runs on a thread of its own and its
// result comes back on the window's thread. Only the window's own control
// (or --discover) starts it.
class NetworkPortFinder : public QObject
{
    Q_OBJECT

public:
    explicit NetworkPortFinder(QObject *parent = nullptr);
    // Ends a discovery under way (within a moment) and drops its result.
    ~NetworkPortFinder() override;

    // Starts a discovery unless one is under way (its result then serves).
    void find(int timeoutMs = PortDiscovery::DefaultTimeoutMs);
    bool running() const { return m_thread != nullptr; }

signals:
    void found(const PortDiscovery::Discovery &discovery);

private:
    QThread *m_thread = nullptr;
    std::atomic_bool m_cancelled{false};
};
