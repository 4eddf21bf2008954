#include "PortNames.h"

#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace PortNames {

namespace {
const int VirtualPortCount = 4;
const QLatin1String VirtualPrefix("ttyV");

#ifdef Q_OS_UNIX
bool isCharacterDevice(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}
#endif
} // namespace

QStringList candidates()
{
    QStringList names;
#ifdef Q_OS_WIN
    for (int n = 1; n <= 32; ++n)
        names << QStringLiteral("COM%1").arg(n);
#else
    for (int n = 0; n < 12; ++n)
        names << QStringLiteral("ttyUSB%1").arg(n);
    for (int n = 0; n < 8; ++n)
        names << QStringLiteral("ttyACM%1").arg(n);
    for (int n = 0; n < 8; ++n)
        names << QStringLiteral("ttyS%1").arg(n);
    for (int n = 0; n < VirtualPortCount; ++n)
        names << VirtualPrefix + QString::number(n);
#endif
    return names;
}

bool isVirtual(const QString &name)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    return false;
#else
    for (int n = 0; n < VirtualPortCount; ++n)
        if (name == VirtualPrefix + QString::number(n))
            return true;
    return false;
#endif
}

QString virtualPortLink(const QString &name)
{
    if (!isVirtual(name))
        return QString();
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + name;
}

QString devicePath(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    if (name.isEmpty())
        return QString();
    QString path;
    if (isVirtual(name)) {
        // Follow the link (and any chain of links) to what it finally names.
        const QString link = virtualPortLink(name);
        if (link.isEmpty())
            return QString();
        path = QFileInfo(link).canonicalFilePath();
    } else if (name.startsWith(QLatin1Char('/'))) {
        path = name;
    } else if (!name.contains(QLatin1Char('/'))) {
        path = QStringLiteral("/dev/") + name;
    }
    if (path.isEmpty() || !isCharacterDevice(path))
        return QString();
    return path;
#endif
}

} // namespace PortNames
