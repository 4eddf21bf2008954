/*
 * Decides what a port name means and turns it into something that can be opened or explained. A
 * local name becomes a path, its links are followed, and the result is handed out only if it is a
 * terminal; a name containing "://" is taken apart into a RemotePort instead. A user's port list
 * is checked entry by entry with the same remote parser, but its local entries are checked for
 * form alone, and the device is looked up later. Nothing found on disk or in the environment is
 * remembered between calls, so the same name can give another answer later.
 */
#include "PortNames.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "TtyCheck.h"

#ifdef Q_OS_UNIX
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PortNames {

namespace {
// Both candidates() and isVirtual() count up to this, so the names offered and the names
// recognised stay the same set.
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
    // The four groups add up to 12 + 8 + 8 + 4 = 32 names, the total the header promises.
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
    // Compares with whole generated names, so "ttyV4" and "ttyV01" are not virtual ports.
    for (int n = 0; n < VirtualPortCount; ++n)
        if (name == VirtualPrefix + QString::number(n))
            return true;
    return false;
#endif
}

QString virtualPortLink(const QString &name)
{
    // Past this check the name is one of the fixed virtual names, so it holds no slash that could
    // lead out of the runtime folder.
    if (!isVirtual(name))
        return QString();
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // With an empty folder the join below would give "/ttyV0", a path in the root directory.
    if (dir.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + name;
}

QString devicePath(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    if (name.isEmpty() || isRemote(name))
        return QString();
    // Stays empty for a relative name with a slash, such as "serial/by-id/x", which is then
    // refused rather than resolved against the working directory.
    QString path;
    // Tested first, because "ttyV0" has no slash and would otherwise become /dev/ttyV0.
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

// Builds the path by the same rules as devicePath() but stops short of resolving it, so where
// shows the path as the user knows it. The pointer must not be null.
NoDevice whyNoDevice(const QString &name, QString *where)
{
    where->clear();
#ifdef Q_OS_UNIX
    if (isVirtual(name)) {
        // The folder Qt's runtime location comes from; Qt refuses it (with a
        // warning of its own) unless it is this user's alone.
        const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
        struct stat st;
        if (!dir.isEmpty() && ::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            *where = dir;
            // The owner is tested before the mode: another user's folder with mode 0755 is
            // reported as foreign, since changing its mode would not help this user.
            if (st.st_uid != ::geteuid())
                return NoDevice::RuntimeDirForeign;
            // The mask keeps the set-id and sticky bits as well, so 01700 is reported just as 0755
            // is.
            if ((st.st_mode & 07777) != 0700)
                return NoDevice::RuntimeDirOpen;
            where->clear();
        }
        return NoDevice::Missing;
    }
    QString path;
    if (name.startsWith(QLatin1Char('/')))
        path = name;
    else if (!name.contains(QLatin1Char('/')))
        path = QStringLiteral("/dev/") + name;
    // exists() follows links, so a dangling link counts as missing. A URL name leaves path empty
    // and ends as missing too.
    const QFileInfo info(path);
    if (!path.isEmpty() && info.exists()) {
        *where = path;
        return NoDevice::NotSerial;
    }
#else
    Q_UNUSED(name);
#endif
    return NoDevice::Missing;
}

bool isRemote(const QString &name)
{
    return name.contains(QLatin1String("://"));
}

// Works on a local copy and fills *remote at the very end, so a failed parse leaves the caller's
// value untouched. Both remote and error may be null.
bool parseRemote(const QString &name, RemotePort *remote, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a network port: %2").arg(name, why);
        return false;
    };
    // The schemes, longest first where one begins another.
    static const struct
    {
        const char *prefix;
        RemotePort::Kind kind;
        RemotePort::Security security;
    } schemes[] = {
        {"rfc2217+certauth://", RemotePort::Kind::Rfc2217, RemotePort::Security::CertAuth},
        {"socket+certauth://", RemotePort::Kind::RawTcp, RemotePort::Security::CertAuth},
        {"rfc2217+tls://", RemotePort::Kind::Rfc2217, RemotePort::Security::Tls},
        {"socket+tls://", RemotePort::Kind::RawTcp, RemotePort::Security::Tls},
        {"rfc2217://", RemotePort::Kind::Rfc2217, RemotePort::Security::None},
        {"socket://", RemotePort::Kind::RawTcp, RemotePort::Security::None},
    };
    RemotePort r;
    QString rest;
    bool known = false;
    for (const auto &scheme : schemes) {
        const QLatin1String prefix(scheme.prefix);
        if (name.startsWith(prefix)) {
            r.kind = scheme.kind;
            r.security = scheme.security;
            rest = name.mid(prefix.size());
            known = true;
            break;
        }
    }
    if (!known)
        return fail(QStringLiteral("the forms are rfc2217://HOST:PORT and socket://HOST:PORT, "
                                   "behind TLS rfc2217+tls:// and socket+tls://, "
                                   "with a login rfc2217+certauth://[USER@]HOST:PORT and socket+certauth://"));
    // Splits at the first '@'. In "a@b@host:1" the user is "a", and the remaining "b@host" later
    // fails as a host name.
    const int at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        if (r.security == RemotePort::Security::None)
            return fail(QStringLiteral("a user name goes only with the +tls and +certauth forms"));
        // A login name as systems allow them: nothing that the network
        // library would read as more of its own syntax.
        static const QRegularExpression userName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,31}$"));
        // The pattern takes one leading letter, digit or underscore and up to 31 more characters.
        // The empty user of "@host:1" fails it, so r.user is empty on success only when no '@' was
        // written.
        r.user = rest.left(at);
        if (!userName.match(r.user).hasMatch())
            return fail(QStringLiteral("\"%1\" is not a user name").arg(r.user));
        rest = rest.mid(at + 1);
    }
    if (rest.isEmpty())
        return fail(QStringLiteral("no host and port"));
    // The last colon separates the port, unless it lies inside the brackets. In "[::1]:2000" it is
    // at 5, after the ']' at 4, giving host "[::1]" and port "2000"; in "[::1]" it is at 2, before
    // the ']', so there is no port.
    const int colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0 || (rest.startsWith(QLatin1Char('[')) && colon < rest.indexOf(QLatin1Char(']'))))
        return fail(QStringLiteral("no port: write HOST:PORT"));
    QString host = rest.left(colon);
    const QString port = rest.mid(colon + 1);

    // An IPv6 address in brackets, or a name / IPv4 address of the usual
    // characters. Nothing else gets near the resolver or the library's own
    // address syntax (commas and parentheses mean something there).
    static const QRegularExpression ipv6(QStringLiteral("^\\[([0-9A-Fa-f:.]+)\\]$"));
    // Each label has at most 1 + 61 + 1 = 63 characters and neither starts nor ends with '-'. A
    // colon is not allowed, so an IPv6 address without brackets is refused here.
    static const QRegularExpression hostName(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    const QRegularExpressionMatch v6 = ipv6.match(host);
    if (v6.hasMatch()) {
        host = v6.captured(1);
        if (!host.contains(QLatin1Char(':')))
            return fail(QStringLiteral("\"[%1]\" is not an IPv6 address").arg(host));
    } else if (host.isEmpty()) {
        return fail(QStringLiteral("no host"));
    } else if (host.size() > 253 || !hostName.match(host).hasMatch()) {
        return fail(QStringLiteral("\"%1\" is not a host name or address").arg(host));
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch())
        return fail(QStringLiteral("the port must be a number from 1 to 65535"));
    // Five digits reach at most 99999, which fits an int; the range check must come before the
    // narrowing to quint16, where 65537 would turn into 1.
    const int number = port.toInt();
    if (number < 1 || number > 65535)
        return fail(QStringLiteral("the port must be a number from 1 to 65535"));
    r.host = host;
    r.port = quint16(number);
    if (remote)
        *remote = r;
    return true;
}

// Any name without "://" comes back as Local without a check of its form or existence; that is
// left to devicePath(). For a URL, either network or error is filled, according to the kind.
PortAddress addressOf(const QString &name)
{
    PortAddress address;
    address.name = name;
    if (isRemote(name))
        address.kind = parseRemote(name, &address.network, &address.error) ? PortAddress::Kind::Network
                                                                            : PortAddress::Kind::Invalid;
    return address;
}

// Parses the name afresh on each call, and a local or invalid name gives false. Code that already
// holds a PortAddress can ask that instead.
bool hasFixedRate(const QString &name)
{
    return addressOf(name).hasFixedRate();
}

bool isPlainNetwork(const QString &name)
{
    return addressOf(name).isPlainNetwork();
}

const char *const PortsVariable = "TX8_PORTS";

namespace {

// A plain name is what the port lists show: ASCII letters, digits, '_', '-'
// and '.', not starting with '-' or '.' (so never "." or "..", which would
// step out of /dev). Checked by hand: a regular expression would bring its
// engine into every start that is given a port list.
bool isPlainName(const QString &name)
{
    // Plain ASCII ranges, because QChar's own letter test would also accept letters such as "é".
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

// Keeps the order of first appearance and writes *names only on success: "ttyS1, ,ttyUSB0,ttyS1"
// gives ttyS1 and ttyUSB0. Unlike in parseRemote(), error must not be null.
bool parseList(const QString &text, QStringList *names, QString *error)
{
    QStringList result;
    const QStringList entries = text.split(QLatin1Char(','));
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        if (isRemote(entry)) {
            // Only the verdict is wanted here; the list keeps the URL as written.
            if (!parseRemote(entry, nullptr, error))
                return false;
            if (!result.contains(entry))
                result << entry;
            continue;
        }
        const bool path = entry.startsWith(QLatin1Char('/'));
        if (!path && !isPlainName(entry)) {
            *error = QStringLiteral("\"%1\" is neither a port name nor an absolute path").arg(entry);
            return false;
        }
        // A zero character would end the path early in the C calls that receive it, so another
        // file than the one named would be looked up.
        if (path && (entry.contains(QChar(0)) || entry.size() > 4096)) {
            *error = QStringLiteral("\"%1\" is not a usable path").arg(entry);
            return false;
        }
        // Duplicates are compared as text, so "ttyUSB0" and "/dev/ttyUSB0" both stay.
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
    // Decided by whether the option was given, not by its value: an empty --ports value is an
    // error and does not fall back to the variable.
    if (optionSet) {
        if (parseList(optionValue, names, error))
            return true;
        *error = QStringLiteral("--ports: ") + *error;
        return false;
    }
    // A variable that is set but empty counts as set, so it too ends in the empty-list error
    // rather than in the default candidates.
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
