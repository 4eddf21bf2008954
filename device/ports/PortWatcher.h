#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Tells when local serial ports may have come or gone: an adapter plugged in
// or pulled, udev's stable names made or removed, a virtual port published
// or withdrawn. It watches the folders where their nodes and links live
// (dev/, dev/serial/by-id and the user's runtime folder) with inotify on the
// event loop: nothing is polled and no device is opened, and an idle program
// wakes only when one of those folders changes, and then only for names that
// can be ports. Where inotify is missing it watches nothing.
class PortWatcher : public QObject
{
    Q_OBJECT

public:
    // root: as for PortIdentity, empty for the machine's own folders.
    explicit PortWatcher(const QString &root = QString(), QObject *parent = nullptr);
    ~PortWatcher() override;

    bool isWatching() const { return m_fd >= 0; }

signals:
    // Once for each batch of changes that concern ports; what is there now
    // is for the receiver to read.
    void portsChanged();

private:
    void readEvents();
    // Watches what exists of dev/serial and dev/serial/by-id (udev makes them
    // with the first adapter, and may remove them with the last).
    void watchStableNames();

    QString m_root;
    int m_fd = -1;
    int m_devWatch = -1;
    int m_serialWatch = -1;
    int m_byIdWatch = -1;
    int m_runtimeWatch = -1;
    QSocketNotifier *m_notifier = nullptr;
};
