#pragma once

#include <QString>
#include <QStringList>

// The serial port names that the program offers, and how a name becomes the
// path that is opened. The main window's port list, its probe and the device
// link all go through here, so that they agree on what a name means.
namespace PortNames {

// The 32 candidate names, in the order the port list shows and probes them.
// Windows: COM1..COM32. POSIX: ttyUSB0..11, ttyACM0..7, ttyS0..7 (under /dev),
// then the virtual ports ttyV0..3 (links in the user's runtime directory).
QStringList candidates();

// True for ttyV0..ttyV3.
bool isVirtual(const QString &name);

// Where the link of a virtual port lives: inside the user's private runtime
// directory. Empty for a name that is not a virtual port.
QString virtualPortLink(const QString &name);

// The path to open for a port name, or an empty string when the name does not
// lead to a character device (missing, a dangling link, a link planted to a
// plain file). Windows names are returned unchanged.
QString devicePath(const QString &name);

} // namespace PortNames
