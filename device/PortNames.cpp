#include "PortNames.h"

#include <QFileInfo>
#include <QStandardPaths>

#include "TtyCheck.h"

namespace PortNames {

namespace {
const int VirtualPortCount = 4;
const QLatin1String VirtualPrefix("ttyV");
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
    if (isVirtual(name))
        path = virtualPortLink(name);
    else if (name.startsWith(QLatin1Char('/')))
        path = name;
    else if (!name.contains(QLatin1Char('/')))
        path = QStringLiteral("/dev/") + name;
    // Follow links (and chains of links) to the device they finally name, so
    // that a port reached by a stable name such as /dev/serial/by-id/... is
    // locked under its own name, where other programs look for the lock.
    if (!path.isEmpty())
        path = QFileInfo(path).canonicalFilePath();
    // Only a terminal is a port: any other device is never opened at all.
    if (path.isEmpty() || !TtyCheck::isTerminalPath(path))
        return QString();
    return path;
#endif
}

const char *const PortsVariable = "TX8_PORTS";

namespace {

// A plain name is what the port lists show: ASCII letters, digits, '_', '-'
// and '.', not starting with '-' or '.' (so never "." or "..", which would
// step out of /dev). Checked by hand: a regular expression would bring its
// engine into every start that is given a port list.
bool isPlainName(const QString &name)
{
    auto isWordChar = [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
    };
    if (name.isEmpty() || !isWordChar(name[0]))
        return false;
    for (QChar c : name)
        if (!isWordChar(c) && c != QLatin1Char('.') && c != QLatin1Char('-'))
            return false;
    return true;
}

} // namespace

bool parseList(const QString &text, QStringList *names, QString *error)
{
    QStringList result;
    const QStringList entries = text.split(QLatin1Char(','));
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        const bool path = entry.startsWith(QLatin1Char('/'));
        if (!path && !isPlainName(entry)) {
            *error = QStringLiteral("\"%1\" is neither a port name nor an absolute path").arg(entry);
            return false;
        }
        if (path && (entry.contains(QChar(0)) || entry.size() > 4096)) {
            *error = QStringLiteral("\"%1\" is not a usable path").arg(entry);
            return false;
        }
        if (!result.contains(entry))
            result << entry;
    }
    if (result.isEmpty()) {
        *error = QStringLiteral("the port list is empty");
        return false;
    }
    *names = result;
    return true;
}

bool runCandidates(bool optionSet, const QString &optionValue, QStringList *names, QString *error)
{
    if (optionSet) {
        if (parseList(optionValue, names, error))
            return true;
        *error = QStringLiteral("--ports: ") + *error;
        return false;
    }
    if (qEnvironmentVariableIsSet(PortsVariable)) {
        if (parseList(qEnvironmentVariable(PortsVariable), names, error))
            return true;
        *error = QLatin1String(PortsVariable) + QStringLiteral(": ") + *error;
        return false;
    }
    *names = candidates();
    return true;
}

} // namespace PortNames
