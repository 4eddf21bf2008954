#pragma once

// A system's dev/ and sys/ in a temporary folder, for the code that reads
// what identifies a local port and watches ports come and go: the tests
// give it this folder as its root, and the machine's own /dev is never
// touched.

#include <QMap>
#include <QString>
#include <QTemporaryDir>

class FakeSystem
{
public:
    FakeSystem();
    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // A USB adapter: its USB device with these attributes (idVendor,
    // serial, product...), the interface, the port and the tty; an ACM port
    // sits right under the interface.
    void addUsb(const QString &tty, const QString &usb, const QMap<QString, QString> &attributes, bool acm = false);
    // A UART of the 8250 driver: type 0 when there is no hardware.
    void addUart(const QString &tty, int type);
    // A virtual console: a tty with no device behind it.
    void addConsole(const QString &tty);
    // A node under dev/ (a plain file: nothing here opens it).
    void addNode(const QString &name);
    void removeNode(const QString &name);
    // udev's stable name for a tty, made anew if it was there.
    void addById(const QString &byId, const QString &tty);
    QString byIdPath(const QString &byId) const;

    void write(const QString &relative, const QString &text);

private:
    // Links are relative, as the kernel and udev make them, so that the tree
    // means the same wherever it is mounted.
    void link(const QString &target, const QString &relative);

    QTemporaryDir m_dir;
};

// The stable name of the FTDI adapter of fillWithAdapters().
extern const QString FtdiById;

// A system with two adapters and the usual ports: ttyUSB0 (an FTDI with its
// by-id name), ttyACM0 (a maker's name only), a UART and a missing one, a
// console, and ttyUSB12, ttyACM9 and ttyS9 beyond the candidates.
void fillWithAdapters(FakeSystem &system);
