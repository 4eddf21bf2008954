/*
 * Turns inotify events on the device, stable-name and runtime folders into a single signal per
 * batch. The constructor opens one descriptor and adds the watches; a socket notifier then calls
 * readEvents(), which drains the queue, tells the folders apart by their watch numbers and renews
 * lost watches before it signals. A watch number of -1 means that the folder is not watched at
 * present.
 */
#include "PortWatcher.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "PortIdentity.h"
#include "PortNames.h"

namespace {

#ifdef Q_OS_LINUX
// IN_ATTRIB also reports a node whose owner or mode changes after it was made, which is when it
// may become openable.
const uint32_t EntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR;

int addWatch(int fd, const QString &dir, uint32_t mask)
{
    return ::inotify_add_watch(fd, QFile::encodeName(dir).constData(), mask);
}
#endif

// The names in dev/ that can be ports: terminals. Everything else that comes
// and goes there (disks, sound, input) is no business of ours.
bool mayBePort(const QByteArray &name)
{
    // A prefix test, so consoles such as tty1 pass too; the signal only says that ports may have
    // changed.
    return name.startsWith("tty") || name.startsWith("rfcomm");
}

} // namespace

PortWatcher::PortWatcher(const QString &root, QObject *parent) : QObject(parent), m_root(root)
{
#ifdef Q_OS_LINUX
    // Non-blocking, because readEvents() reads until nothing is left and would otherwise stall the
    // event loop.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    const QString dev = m_root.isEmpty() ? QStringLiteral("/dev") : QDir::cleanPath(m_root + QStringLiteral("/dev"));
    m_devWatch = addWatch(m_fd, dev, EntryEvents);
    // The virtual ports' links live in the user's runtime folder.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        m_runtimeWatch = addWatch(m_fd, runtime, EntryEvents);
    watchStableNames();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PortWatcher::readEvents);
#endif
}

PortWatcher::~PortWatcher()
{
#ifdef Q_OS_LINUX
    // Closing the descriptor removes its watches as well.
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

void PortWatcher::watchStableNames()
{
#ifdef Q_OS_LINUX
    const QString byId = PortIdentity::byIdFolder(m_root);
    // The parent is watched before by-id: if by-id appears between the two calls, either the
    // second finds it or the parent's watch reports it.
    if (m_serialWatch < 0)
        m_serialWatch = addWatch(m_fd, QFileInfo(byId).path(), EntryEvents);
    if (m_byIdWatch < 0)
        m_byIdWatch = addWatch(m_fd, byId, EntryEvents);
#endif
}

void PortWatcher::readEvents()
{
#ifdef Q_OS_LINUX
    bool changed = false;
    bool rewatch = false;
    // One event needs at most 16 + 256 bytes, so the buffer has room for at least 30.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // len includes the padding after the name. Advancing here, before any continue, keeps
            // the loop moving.
            at += ssize_t(sizeof(inotify_event)) + event->len;
            const QByteArray name = event->len ? QByteArray(event->name) : QByteArray();
            // This event carries watch number -1, which would equal the member of an unwatched
            // folder, so it must be handled before the comparisons below.
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true; // events were lost: look again at everything
                continue;
            }
            if (event->mask & IN_IGNORED) {
                // A watched folder went away (udev removes by-id with the
                // last adapter); watch it again once it is back.
                if (event->wd == m_byIdWatch)
                    m_byIdWatch = -1;
                if (event->wd == m_serialWatch)
                    m_serialWatch = -1;
                changed = true;
                continue;
            }
            if (event->wd == m_devWatch) {
                if (name == "serial") {
                    rewatch = true;
                    changed = true;
                } else if (mayBePort(name)) {
                    changed = true;
                }
            } else if (event->wd == m_serialWatch) {
                rewatch = rewatch || name == "by-id";
                changed = true;
            } else if (event->wd == m_byIdWatch) {
                changed = true;
            } else if (event->wd == m_runtimeWatch) {
                // Other programs keep files in this folder too, so only the virtual port names
                // count.
                changed = changed || PortNames::isVirtual(QString::fromLatin1(name));
            }
        }
    }
    if (rewatch || m_serialWatch < 0 || m_byIdWatch < 0)
        watchStableNames();
    // Signalled after the watches are renewed, so that a change made while the receiver looks
    // raises a new event.
    if (changed)
        emit portsChanged();
#endif
}
