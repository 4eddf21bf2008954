/*
 * Makes a device node and has inotify queue each open of it; without both, m_watch stays -1 and
 * isReady() is false.
 */
#include "WatchedNode.h"

#include <QFile>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

WatchedNode::WatchedNode()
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

WatchedNode::~WatchedNode()
{
    if (m_watch >= 0)
        ::close(m_watch);
}

bool WatchedNode::wasOpened() const
{
    char events[4096];
    // The read does not block and takes events off the queue, so a later call tells only of later
    // opens.
    return ::read(m_watch, events, sizeof events) > 0;
}
