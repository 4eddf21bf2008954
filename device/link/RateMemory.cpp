#include "RateMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DeviceFacts.h"
#include "PortIdentity.h"
#include "PortNames.h"

namespace {

const QByteArray Header = "tx8ctl rates 1\n";
// A file of MaxPorts lines of long names is far below this; anything larger
// is not ours.
const qint64 MaxFileBytes = 256 * 1024;
const int MaxKeyLength = 4096;

} // namespace

RateMemory::RateMemory(const QString &file) : m_file(file)
{
    m_entries = load();
}

QString RateMemory::defaultFile()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(home))
            return QString();
        base = home + QStringLiteral("/.cache");
    }
    return QDir::cleanPath(base + QStringLiteral("/tx8ctl/rates"));
}

QString RateMemory::keyFor(const PortNames::PortAddress &port)
{
    if (port.isRemote())
        return port.name;
    // A pseudo-terminal's number goes to whichever opens the next one: no
    // name to know a device by. A virtual port's link is one.
    if (port.name.startsWith(QLatin1String("/dev/pts/")))
        return QString();
    return PortIdentity::stableName(port.name);
}

qint32 RateMemory::rateFor(const QString &key) const
{
    for (const Entry &e : m_entries)
        if (e.key == key)
            return e.baud;
    return 0;
}

QList<qint32> RateMemory::tryFirst(qint32 first, const QList<qint32> &rates)
{
    if (first <= 0 || !rates.contains(first))
        return rates;
    QList<qint32> ordered{first};
    for (const qint32 rate : rates)
        if (rate != first)
            ordered << rate;
    return ordered;
}

bool RateMemory::remember(const QString &key, qint32 baud)
{
    if (m_file.isEmpty() || key.isEmpty() || key.size() > MaxKeyLength || key.contains(QLatin1Char('\n'))
        || !tvx::LineRates().contains(baud))
        return false;
    // Another run may have written since this one read: start from the file.
    QList<Entry> entries = load();
    for (const Entry &e : entries)
        if (e.key == key && e.baud == baud) {
            m_entries = entries;
            return true; // nothing to write
        }
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].key == key)
            entries.removeAt(i--);
    entries << Entry{key, baud}; // the newest last
    while (entries.size() > MaxPorts)
        entries.removeFirst();
    m_entries = entries;
    return save(entries);
}

QList<RateMemory::Entry> RateMemory::load() const
{
    if (m_file.isEmpty())
        return {};
    const QByteArray path = QFile::encodeName(m_file);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st = {};
    QByteArray bytes;
    // Only a plain file of this user that no one else may write or read:
    // one that another could have planted or read is not trusted.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0
        && st.st_size <= MaxFileBytes) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    if (!bytes.startsWith(Header))
        return {};
    QList<Entry> entries;
    const QList<QByteArray> lines = bytes.mid(Header.size()).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty() && i == lines.size() - 1)
            break; // after the last newline
        const int space = line.indexOf(' ');
        bool number = false;
        const qint32 baud = space > 0 ? line.left(space).toInt(&number) : 0;
        const QString key = QString::fromUtf8(line.mid(space + 1));
        // One bad line and the whole file is suspect.
        if (!number || !tvx::LineRates().contains(baud) || key.isEmpty() || key.size() > MaxKeyLength
            || entries.size() >= MaxPorts)
            return {};
        entries << Entry{key, baud};
    }
    return entries;
}

bool RateMemory::save(const QList<Entry> &entries) const
{
    const QFileInfo info(m_file);
    const QString dir = info.path();
    // The cache folder may not exist yet; the one of the program's own is
    // made for the user alone.
    if (!QFileInfo::exists(dir)) {
        const QString parent = QFileInfo(dir).path();
        if (!QDir().mkpath(parent) || ::mkdir(QFile::encodeName(dir).constData(), 0700) != 0)
            return false;
    }
    QByteArray bytes = Header;
    for (const Entry &e : entries)
        bytes += QByteArray::number(e.baud) + ' ' + e.key.toUtf8() + '\n';

    // Written beside the file and renamed over it: a reader sees the old
    // file or the new one, never half of one. mkstemp makes it 0600.
    QByteArray temp = QFile::encodeName(dir + QStringLiteral("/.rates.XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += n;
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), QFile::encodeName(m_file).constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}
