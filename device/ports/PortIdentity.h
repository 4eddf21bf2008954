#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What tells one local serial port from another: the adapter behind it (its
// USB vendor and product ids, maker, product name and serial number, as the
// kernel lists them under /sys) and the stable name that udev gives it under
// /dev/serial/by-id. Only files are read: no port is opened for this, so
// listing ports never disturbs a device.
//
// Every function takes the root of the system's folders: empty for the
// machine's own /dev and /sys, a folder holding dev/ and sys/ of their own
// for a test.
namespace PortIdentity {

struct Identity
{
    QString name;      // the port's name as listed: what is opened
    QString path;      // the node under dev/ (not followed), empty when absent
    QString byId;      // the full path of its /dev/serial/by-id link, or empty
    QString vendorId;  // four hex digits, USB adapters only
    QString productId; // four hex digits, USB adapters only
    QString serial;
    QString manufacturer;
    QString product;

    bool exists() const { return !path.isEmpty(); }
    // The adapter in a few words: its product name (or maker) and serial
    // number, "FT232R USB UART (A12345)"; the by-id name where sysfs tells
    // nothing; empty for a port with nothing known.
    QString description() const;
    // The name with the description, as a port list shows the entry:
    // "ttyUSB0 — FT232R USB UART (A12345)".
    QString label() const;
};

// Where the stable names live, under root.
QString byIdFolder(const QString &root = QString());

// What is known of a local port by its name (a name under dev/, an absolute
// path, a by-id name, or a virtual port). Network names get only their name.
Identity identify(const QString &name, const QString &root = QString());

// The serial ports that exist: the candidates that do, in their order, then
// every other terminal that sysfs shows with a serial port behind it (a USB
// adapter, a UART), in name order. Network candidates are left out.
QList<Identity> present(const QStringList &candidates, const QString &root = QString());

// A name for a port that survives the kernel numbering it anew: its by-id
// path where it has one, otherwise the name as given (a URL, a virtual port,
// a path).
QString stableName(const QString &name, const QString &root = QString());

// The by-id path for a bare by-id name ("usb-FTDI_..._A12345-if00-port0"),
// or empty when there is no such link. A name that is a node under dev/
// itself is never one.
QString byIdPathFor(const QString &name, const QString &root = QString());

} // namespace PortIdentity
