#include "PortLock.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>

#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace PortLock {

namespace {

// Where serial programs put their locks; Qt takes the first one it may write
// to from a list of this kind, so every one of them is looked at.
const char *const LockFolders[] = {
    "/run/lock",       "/var/lock",       "/var/lock/lockdev", "/etc/locks",
    "/var/spool/locks", "/var/spool/uucp", "/tmp",             "/var/tmp",
};

// A lock file is a few dozen bytes; anything longer is not a lock we know.
const qint64 MostLockBytes = 1024;

// The names a lock of this port can have: the device's own name (ttyUSB0, or
// for /dev/pts/5 the "5" of minicom and picocom), the path below /dev with
// '_' for '/' as Qt writes it (pts_5), and lockdev's device numbers.
QStringList lockNames(const QString &devicePath)
{
    QStringList names;
    const QString base = QFileInfo(devicePath).fileName();
    if (!base.isEmpty())
        names << QStringLiteral("LCK..") + base;
    const QString devPrefix = QStringLiteral("/dev/");
    if (devicePath.startsWith(devPrefix)) {
        QString below = devicePath.mid(devPrefix.size());
        below.replace(QLatin1Char('/'), QLatin1Char('_'));
        names << QStringLiteral("LCK..") + below;
    }
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(devicePath).constData(), &st) == 0 && S_ISCHR(st.st_mode))
        names << QString::asprintf("LCK.%03u.%03u", major(st.st_rdev), minor(st.st_rdev));
#endif
    names.removeDuplicates();
    return names;
}

bool processExists(qint64 pid)
{
#ifdef Q_OS_UNIX
    if (pid <= 0 || pid > qint64(std::numeric_limits<pid_t>::max()))
        return true; // no process can have that number: not a lock we can judge
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(pid);
    return true;
#endif
}

// The process id in the first line, or 0 when the line is not one.
qint64 pidOf(const QByteArray &contents)
{
    const QByteArray first = contents.left(contents.indexOf('\n')).trimmed();
    if (first.isEmpty() || first.size() > 10)
        return 0;
    for (char c : first)
        if (c < '0' || c > '9')
            return 0;
    return first.toLongLong();
}

bool readLock(const QString &path, QByteArray *contents)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *contents = file.read(MostLockBytes + 1);
    return true;
}

} // namespace

Holder holderOf(const QByteArray &contents)
{
    const qint64 pid = pidOf(contents);
    if (pid <= 0 || contents.size() > MostLockBytes)
        return Holder::Alive; // empty (being written), binary or foreign: held
    // Qt's form names the host on its third line; a process of another host
    // cannot be looked up here.
    const QList<QByteArray> lines = contents.split('\n');
    if (lines.size() >= 3 && !lines[2].trimmed().isEmpty()
        && lines[2].trimmed() != QSysInfo::machineHostName().toUtf8())
        return Holder::Alive;
    return processExists(pid) ? Holder::Alive : Holder::Gone;
}

QStringList existingLockFiles(const QString &devicePath)
{
    QStringList files;
    QSet<QString> seenFolders;
    const QStringList names = lockNames(devicePath);
    for (const char *folder : LockFolders) {
        const QString canonical = QFileInfo(QString::fromLatin1(folder)).canonicalFilePath();
        if (canonical.isEmpty() || seenFolders.contains(canonical))
            continue; // missing, or the same folder by another name (/var/lock -> /run/lock)
        seenFolders.insert(canonical);
        for (const QString &name : names) {
            const QString path = canonical + QLatin1Char('/') + name;
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                files << path;
        }
    }
    return files;
}

bool isHeld(const QString &devicePath)
{
    for (const QString &file : existingLockFiles(devicePath)) {
        QByteArray contents;
        // A lock that cannot be read is held: it is someone's.
        if (!readLock(file, &contents) || holderOf(contents) == Holder::Alive)
            return true;
    }
    return false;
}

bool clearStale(const QString &devicePath)
{
    struct Stale
    {
        QString path;
        QByteArray contents;
    };
    QList<Stale> stale;
    for (const QString &file : existingLockFiles(devicePath)) {
        QByteArray contents;
        if (!readLock(file, &contents) || holderOf(contents) == Holder::Alive)
            return false;
        stale.append({file, contents});
    }
    for (const Stale &lock : stale) {
        // Read it once more just before it goes: a program that has taken the
        // port in the meantime has written a lock of its own.
        QByteArray now;
        if (!readLock(lock.path, &now) || now != lock.contents)
            return false;
        if (!QFile::remove(lock.path))
            return false;
    }
    return true;
}

QString ownLockFile(const QString &devicePath)
{
#ifdef Q_OS_UNIX
    const qint64 self = qint64(::getpid());
    for (const QString &file : existingLockFiles(devicePath)) {
        QByteArray contents;
        if (readLock(file, &contents) && pidOf(contents) == self)
            return file;
    }
#else
    Q_UNUSED(devicePath);
#endif
    return QString();
}

} // namespace PortLock
