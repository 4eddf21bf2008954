#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// A character device node of the test's own, with the numbers of /dev/zero
// and a name that a careless program might take for a port, watched for any
// open: proof that a non-terminal is refused before it is touched. Making the
// node needs root; isReady() is false where it cannot be made.
class WatchedNode
{
public:
    WatchedNode()
        : m_path(m_dir.filePath(QStringLiteral("watchdog")))
    {
        const QByteArray path = QFile::encodeName(m_path);
        if (::mknod(path.constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            return;
        m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_watch >= 0 && ::inotify_add_watch(m_watch, path.constData(), IN_OPEN) < 0) {
            ::close(m_watch);
            m_watch = -1;
        }
    }
    ~WatchedNode()
    {
        if (m_watch >= 0)
            ::close(m_watch);
    }
    WatchedNode(const WatchedNode &) = delete;
    WatchedNode &operator=(const WatchedNode &) = delete;

    bool isReady() const { return m_watch >= 0; }
    QString path() const { return m_path; }

    // Whether anything opened the node since it was made.
    bool wasOpened() const
    {
        char events[4096];
        return ::read(m_watch, events, sizeof events) > 0;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_watch = -1;
};
