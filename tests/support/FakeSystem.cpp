/*
 * Builds a small dev/ and sys/ tree of plain files, folders and relative links inside a temporary
 * folder. Each tty added gets a folder under sys/devices, a link to it in sys/class/tty and a node
 * in dev/, so code that follows the links gets from a tty's name to its device. The constructor
 * makes the parent folders that those links and nodes need, and fillWithAdapters uses the same
 * calls to lay out one fixed set of ports.
 */
#include "FakeSystem.h"

#include <QDir>
#include <QFile>
#include <QTest>

FakeSystem::FakeSystem()
{
    QDir(root()).mkpath(QStringLiteral("dev"));
    QDir(root()).mkpath(QStringLiteral("sys/class/tty"));
}

void FakeSystem::addUsb(const QString &tty, const QString &usb, const QMap<QString, QString> &attributes, bool acm)
{
    const QString devices = QStringLiteral("sys/devices/pci0000:00/usb1/");
    const QString device = devices + usb;
    // For ttyUSB0 on 1-1 the tty folder ends in 1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0; for ttyACM0 on
    // 1-2 it ends in 1-2/1-2:1.0/tty/ttyACM0, one level less.
    const QString interface = device + QLatin1Char('/') + usb + QStringLiteral(":1.0");
    const QString port = acm ? interface : interface + QLatin1Char('/') + tty;
    const QString ttyDir = port + QStringLiteral("/tty/") + tty;
    QDir(root()).mkpath(ttyDir);
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        write(device + QLatin1Char('/') + it.key(), it.value() + QLatin1Char('\n'));
    link(QStringLiteral("../../devices/pci0000:00/usb1/") + ttyDir.mid(devices.size()), QStringLiteral("sys/class/tty/") + tty);
    // The target is resolved from ttyDir: three steps up is the interface for a USB serial port
    // but the USB device for an ACM one, so the last name leads back to `port` in both cases.
    link(acm ? QStringLiteral("../../../") + usb + QStringLiteral(":1.0") : QStringLiteral("../../../") + tty,
         ttyDir + QStringLiteral("/device"));
    // The node comes last, so whoever sees it appear in dev/ finds its sysfs entries complete.
    addNode(tty);
}

void FakeSystem::addUart(const QString &tty, int type)
{
    const QString ttyDir = QStringLiteral("sys/devices/platform/serial8250/tty/") + tty;
    QDir(root()).mkpath(ttyDir);
    write(ttyDir + QStringLiteral("/type"), QString::number(type) + QLatin1Char('\n'));
    link(QStringLiteral("../../devices/platform/serial8250/tty/") + tty, QStringLiteral("sys/class/tty/") + tty);
    link(QStringLiteral("../../../serial8250"), ttyDir + QStringLiteral("/device"));
    addNode(tty);
}

void FakeSystem::addConsole(const QString &tty)
{
    QDir(root()).mkpath(QStringLiteral("sys/devices/virtual/tty/") + tty);
    link(QStringLiteral("../../devices/virtual/tty/") + tty, QStringLiteral("sys/class/tty/") + tty);
    addNode(tty);
}

void FakeSystem::addNode(const QString &name)
{
    write(QStringLiteral("dev/") + name, QString());
}

// Only the dev/ entry goes; the sysfs folder stays, and so does a by-id link, which then dangles.
void FakeSystem::removeNode(const QString &name)
{
    QFile::remove(path(QStringLiteral("dev/") + name));
}

void FakeSystem::addById(const QString &byId, const QString &tty)
{
    QDir(root()).mkpath(QStringLiteral("dev/serial/by-id"));
    // QFile::link does not replace an existing name, so the old link goes first; the node it
    // points to is not touched.
    QFile::remove(byIdPath(byId));
    link(QStringLiteral("../../") + tty, QStringLiteral("dev/serial/by-id/") + byId);
}

QString FakeSystem::byIdPath(const QString &byId) const
{
    return path(QStringLiteral("dev/serial/by-id/") + byId);
}

void FakeSystem::write(const QString &relative, const QString &text)
{
    QFile file(path(relative));
    // On failure QVERIFY marks the test failed and returns from this function only; the caller
    // goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

void FakeSystem::link(const QString &target, const QString &relative)
{
    QVERIFY(QFile::link(target, path(relative)));
}

const QString FtdiById = QStringLiteral("usb-FTDI_FT232R_USB_UART_A12345-if00-port0");

void fillWithAdapters(FakeSystem &system)
{
    system.addUsb(QStringLiteral("ttyUSB0"), QStringLiteral("1-1"),
                  {{"idVendor", "0403"}, {"idProduct", "6001"}, {"serial", "A12345"},
                   {"manufacturer", "FTDI"}, {"product", "FT232R USB UART"}});
    system.addById(FtdiById, QStringLiteral("ttyUSB0"));
    // The manufacturer text carries a control character, and there is no product attribute.
    system.addUsb(QStringLiteral("ttyACM0"), QStringLiteral("1-2"),
                  {{"idVendor", "2341"}, {"idProduct", "0043"}, {"serial", "95530"}, {"manufacturer", "Maker\x01 Ltd"}},
                  true);
    system.addUsb(QStringLiteral("ttyUSB12"), QStringLiteral("1-3"),
                  {{"idVendor", "067b"}, {"idProduct", "2303"}, {"product", "USB-Serial Controller"}});
    system.addUsb(QStringLiteral("ttyACM9"), QStringLiteral("1-4"), {{"idVendor", "1a86"}, {"idProduct", "55d4"}}, true);
    system.addUart(QStringLiteral("ttyS0"), 4);
    system.addUart(QStringLiteral("ttyS1"), 0);
    system.addUart(QStringLiteral("ttyS9"), 4);
    system.addUart(QStringLiteral("ttyS10"), 0);
    system.addConsole(QStringLiteral("tty5"));
}
