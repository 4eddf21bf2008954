#pragma once

#include <QString>

#include <sys/types.h>

// Whether a character device is a terminal (a serial port, a USB serial
// adapter, a pseudo-terminal) before anything opens it. Opening is not
// harmless for every device: a watchdog arms itself on open, some devices
// reset or start work. So a port name that leads to any other character
// device is refused on its device numbers alone.
namespace TtyCheck {

// True when the device numbers belong to a terminal: a pseudo-terminal's port
// side, or a device the kernel lists in its "tty" class. Outside Linux, where
// there is no such list, every character device passes.
bool isTerminal(dev_t device);

// The same for the character device at path; false for anything else.
bool isTerminalPath(const QString &path);

} // namespace TtyCheck
