#include "PortIdentity.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "PortNames.h"

namespace PortIdentity {

namespace {

QString under(const QString &root, const QString &absolute)
{
    return root.isEmpty() ? absolute : QDir::cleanPath(root + absolute);
}

// One line of a sysfs attribute, bounded: an attribute is a few words, and a
// fake or broken tree must not make us read a large file.
QString attribute(const QString &dir, const char *name)
{
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.read(256);
    QString text = QString::fromUtf8(bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n')));
    // Shown to the user and printed into JSON: no control characters.
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return text.trimmed();
}

// The sysfs folder of the device behind a tty: its "device" link followed.
QString ttyDeviceDir(const QString &ttyName, const QString &root)
{
    const QString link = under(root, QStringLiteral("/sys/class/tty/")) + QLatin1Char('/') + ttyName + QStringLiteral("/device");
    return QFileInfo(link).canonicalFilePath();
}

// The USB device the port belongs to: the nearest folder above the tty's
// device that names a vendor. A USB serial adapter's port sits two levels
// below it (port, interface), an ACM port one.
QString usbDeviceDir(const QString &deviceDir, const QString &root)
{
    const QString sysRoot = QFileInfo(under(root, QStringLiteral("/sys"))).canonicalFilePath();
    QString dir = deviceDir;
    for (int level = 0; level < 6 && !dir.isEmpty() && dir.startsWith(sysRoot) && dir != sysRoot; ++level) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            return dir;
        dir = QFileInfo(dir).path();
    }
    return QString();
}

// The name of the tty node a path leads to, as sysfs lists it ("ttyUSB0"),
// or empty when it leads elsewhere than a node of dev/.
QString ttyNameOf(const QString &path, const QString &root)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return QString();
    const QString dev = QFileInfo(under(root, QStringLiteral("/dev"))).canonicalFilePath();
    if (dev.isEmpty() || QFileInfo(target).path() != dev)
        return QString();
    return QFileInfo(target).fileName();
}

// The node under dev/ that a port name stands for, not followed; empty for
// a name that is not a local port.
QString nodePath(const QString &name, const QString &root)
{
    if (name.isEmpty() || PortNames::isRemote(name))
        return QString();
    if (PortNames::isVirtual(name))
        return PortNames::virtualPortLink(name);
    if (name.startsWith(QLatin1Char('/')))
        return root.isEmpty() || name.startsWith(root + QLatin1Char('/')) ? name : under(root, name);
    if (name.contains(QLatin1Char('/')))
        return QString();
    const QString node = under(root, QStringLiteral("/dev/")) + QLatin1Char('/') + name;
    if (QFileInfo(node).exists() || QFileInfo(node).isSymLink())
        return QDir::cleanPath(node);
    const QString byId = byIdPathFor(name, root);
    return byId.isEmpty() ? QDir::cleanPath(node) : byId;
}

// The by-id link that leads to the same node as target, or empty.
QString byIdLinkTo(const QString &target, const QString &root)
{
    if (target.isEmpty())
        return QString();
    const QDir folder(byIdFolder(root));
    const QFileInfoList links = folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links)
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return QDir::cleanPath(link.absoluteFilePath());
    return QString();
}

QString uartType(const QString &ttyName, const QString &root)
{
    return attribute(under(root, QStringLiteral("/sys/class/tty/")) + QLatin1Char('/') + ttyName, "type");
}

// A UART port that the kernel lists without hardware behind it: the 8250
// driver makes ttyS0..ttyS31 (and their nodes) whether or not there are
// ports, and the missing ones have port type 0. Opening one fails.
bool isPhantomUart(const QString &ttyName, const QString &root)
{
    return uartType(ttyName, root) == QLatin1String("0");
}

// A tty with a serial port behind it: a USB adapter, or a UART that the
// kernel found.
bool isSerialPort(const QString &ttyName, const QString &root)
{
    const QString device = ttyDeviceDir(ttyName, root);
    if (device.isEmpty())
        return false;
    if (!usbDeviceDir(device, root).isEmpty())
        return true;
    const QString type = uartType(ttyName, root);
    return !type.isEmpty() && type != QLatin1String("0");
}

// Names in the order people count them: ttyUSB2 before ttyUSB10.
bool naturalLess(const QString &a, const QString &b)
{
    auto split = [](const QString &s) {
        int digits = s.size();
        while (digits > 0 && s[digits - 1].isDigit())
            --digits;
        return std::make_pair(s.left(digits), s.mid(digits).toULongLong());
    };
    const auto sa = split(a);
    const auto sb = split(b);
    if (sa.first != sb.first)
        return sa.first < sb.first;
    if (sa.second != sb.second)
        return sa.second < sb.second;
    return a < b;
}

} // namespace

QString byIdFolder(const QString &root)
{
    return under(root, QStringLiteral("/dev/serial/by-id"));
}

QString byIdPathFor(const QString &name, const QString &root)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return QString();
    const QString link = byIdFolder(root) + QLatin1Char('/') + name;
    return QFileInfo(link).isSymLink() ? QDir::cleanPath(link) : QString();
}

QString Identity::description() const
{
    QString what = !product.isEmpty() ? product : manufacturer;
    if (what.isEmpty() && !serial.isEmpty())
        what = vendorId.isEmpty() ? QString() : vendorId + QLatin1Char(':') + productId;
    if (!serial.isEmpty())
        what = what.isEmpty() ? serial : QStringLiteral("%1 (%2)").arg(what, serial);
    if (what.isEmpty() && !byId.isEmpty())
        what = QFileInfo(byId).fileName();
    return what;
}

QString Identity::label() const
{
    const QString what = description();
    // A port named by its by-id path already says all the description would.
    if (what.isEmpty() || name == byId || QFileInfo(name).fileName() == what)
        return name;
    return name + QStringLiteral(" — ") + what;
}

Identity identify(const QString &name, const QString &root)
{
    Identity id;
    id.name = name;
    const QString node = nodePath(name, root);
    if (node.isEmpty())
        return id;
    const QFileInfo info(node);
    if (!info.exists())
        return id;
    id.path = node;
    const QString target = info.canonicalFilePath();
    id.byId = byIdLinkTo(target, root);

    const QString tty = ttyNameOf(node, root);
    if (tty.isEmpty())
        return id; // a pseudo-terminal, a virtual port: nothing more to know
    const QString usb = usbDeviceDir(ttyDeviceDir(tty, root), root);
    if (usb.isEmpty())
        return id;
    id.vendorId = attribute(usb, "idVendor");
    id.productId = attribute(usb, "idProduct");
    id.serial = attribute(usb, "serial");
    id.manufacturer = attribute(usb, "manufacturer");
    id.product = attribute(usb, "product");
    return id;
}

QList<Identity> present(const QStringList &candidates, const QString &root)
{
    QList<Identity> ports;
    QStringList targets; // what the listed ones lead to, so that none is listed twice
    for (const QString &name : candidates) {
        if (PortNames::isRemote(name))
            continue;
        const Identity id = identify(name, root);
        if (!id.exists() || isPhantomUart(ttyNameOf(id.path, root), root))
            continue;
        ports << id;
        targets << QFileInfo(id.path).canonicalFilePath();
    }
    QStringList others;
    const QString ttysDir = under(root, QStringLiteral("/sys/class/tty"));
    // Every entry as it is listed, none looked at (they are links to the
    // ttys' folders): most ttys are the kernel's virtual consoles, with no
    // device behind them, and one look at the device link passes each over
    // before the dearer look at its node. Every start lists the ports.
    QDirIterator ttys(ttysDir, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    while (ttys.hasNext()) {
        ttys.next();
        const QString tty = ttys.fileName();
        if (candidates.contains(tty) || !QFileInfo::exists(ttysDir + QLatin1Char('/') + tty + QStringLiteral("/device")))
            continue;
        const QString node = under(root, QStringLiteral("/dev/")) + QLatin1Char('/') + tty;
        if (!QFileInfo::exists(node) || targets.contains(QFileInfo(node).canonicalFilePath()))
            continue;
        if (isSerialPort(tty, root))
            others << tty;
    }
    std::sort(others.begin(), others.end(), naturalLess);
    for (const QString &tty : others)
        ports << identify(tty, root);
    return ports;
}

QString stableName(const QString &name, const QString &root)
{
    const Identity id = identify(name, root);
    return id.byId.isEmpty() ? name : id.byId;
}

} // namespace PortIdentity
