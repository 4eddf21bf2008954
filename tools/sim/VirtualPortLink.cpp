#include "VirtualPortLink.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PortNames.h"

namespace {

QByteArray linkTarget(const QByteArray &path)
{
    char target[4096];
    const ssize_t n = readlink(path.constData(), target, sizeof target);
    return n > 0 && size_t(n) < sizeof target ? QByteArray(target, int(n)) : QByteArray();
}

// The mark, when it is a plain file: a link or a device under its name is
// never followed or opened (a terminal's open alone can change its lines).
QByteArray readMark(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QByteArray();
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text = QByteArray(buffer, int(n));
    }
    ::close(fd);
    return text;
}

bool processAlive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// A mark is "PID TARGET\n": the simulator's process and the link's target,
// so that a mark left beside a link someone made since under the same name
// does not count.
struct Mark
{
    pid_t pid = 0;
    QByteArray target;
};

bool parseMark(const QByteArray &text, Mark *mark)
{
    const int space = text.indexOf(' ');
    if (space <= 0 || !text.endsWith('\n'))
        return false;
    bool ok = false;
    mark->pid = pid_t(text.left(space).toLong(&ok));
    mark->target = text.mid(space + 1).chopped(1);
    return ok && !mark->target.isEmpty();
}

} // namespace

VirtualPortLink::VirtualPortLink(const QString &name)
    : m_name(name)
    , m_path(PortNames::virtualPortLink(name))
{
}

VirtualPortLink::~VirtualPortLink()
{
    remove();
}

QString VirtualPortLink::markPath() const
{
    const QFileInfo link(m_path);
    return link.path() + QStringLiteral("/.") + link.fileName() + QStringLiteral(".tx8sim");
}

bool VirtualPortLink::claim(QString *error)
{
    const auto refuse = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_path.isEmpty())
        return refuse(QStringLiteral("%1 is not a virtual port name (ttyV0..ttyV3)").arg(m_name));
    const QByteArray path = QFile::encodeName(m_path);
    struct stat st;
    Mark mark;
    const bool marked = parseMark(readMark(markPath()), &mark);
    if (lstat(path.constData(), &st) != 0) {
        // A mark without its link: a simulator is about to publish the name,
        // or one ended before it could.
        if (marked && processAlive(mark.pid))
            return refuse(QStringLiteral("%1 is already in use").arg(m_path));
        QFile::remove(markPath());
        return true;
    }
    const bool isLink = S_ISLNK(st.st_mode);
    const QByteArray target = isLink ? linkTarget(path) : QByteArray();
    // A terminal behind the name: a device is there now, whoever made it.
    const bool live = !PortNames::devicePath(m_name).isEmpty();
    if (isLink && marked && mark.target == target) {
        // Ours: stale once its simulator has ended, even when the terminal's
        // number has since gone to someone else.
        if (live && processAlive(mark.pid))
            return refuse(QStringLiteral("%1 is already in use").arg(m_path));
        ::unlink(path.constData());
        QFile::remove(markPath());
        return true;
    }
    if (live)
        return refuse(QStringLiteral("%1 is already in use").arg(m_path));
    const QString what = isLink ? QStringLiteral("a link to %1").arg(QFile::decodeName(target))
                                : QStringLiteral("not a link");
    return refuse(QStringLiteral("%1 was not made by tx8sim (it is %2): it is left as it is; "
                                 "remove it yourself or choose another port (ttyV0..ttyV3)")
                      .arg(m_path, what));
}

bool VirtualPortLink::publish(const QString &target, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The mark comes first and whole: whenever the link is there, so is its
    // mark, and a simulator that loses the race for the name finds the mark
    // taken before it could touch the winner's.
    const QByteArray encoded = QFile::encodeName(target);
    const QByteArray mark = QByteArray::number(qint64(getpid())) + ' ' + encoded + '\n';
    QTemporaryFile draft(markPath() + QStringLiteral(".XXXXXX"));
    if (!draft.open() || draft.write(mark) != mark.size() || !draft.flush())
        return fail(QStringLiteral("cannot create %1").arg(markPath()));
    const QByteArray markFile = QFile::encodeName(markPath());
    if (::link(QFile::encodeName(draft.fileName()).constData(), markFile.constData()) != 0)
        return fail(errno == EEXIST ? QStringLiteral("%1 is already in use").arg(m_path)
                                    : QStringLiteral("cannot create %1").arg(markPath()));
    if (symlink(encoded.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const int why = errno;
        ::unlink(markFile.constData());
        return fail(why == EEXIST ? QStringLiteral("%1 is already in use").arg(m_path)
                                  : QStringLiteral("cannot create %1").arg(m_path));
    }
    m_mark = mark;
    m_target = encoded;
    return true;
}

void VirtualPortLink::remove()
{
    if (m_target.isEmpty())
        return;
    // Only while they are still ours: someone may have replaced either.
    const QByteArray path = QFile::encodeName(m_path);
    if (linkTarget(path) == m_target)
        ::unlink(path.constData());
    if (readMark(markPath()) == m_mark)
        QFile::remove(markPath());
    m_target.clear();
    m_mark.clear();
}
