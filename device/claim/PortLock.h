#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The lock files by which serial programs on one machine keep out of each
// other's ports: "LCK..NAME" (and lockdev's "LCK.MAJ.MIN") in the usual lock
// folders. Programs write them in several forms: the holder's process id as
// ten ASCII digits and a newline (lockdev, minicom, picocom, uucp), or Qt's
// own (the id, the program's name and the host, one a line). A lock may be
// cleared only when its holder is known to be gone; a lock whose holder is
// alive, on another host, or cannot be read at all keeps the port held.
namespace PortLock {

// What a lock file's contents say about its holder.
enum class Holder {
    Alive,    // a process that is running, or one we cannot judge
    Gone,     // a process of this host that no longer exists
};
Holder holderOf(const QByteArray &contents);

// The lock files that exist now for the port at devicePath (the device
// itself, links followed), in every usual lock folder and under every usual
// name.
QStringList existingLockFiles(const QString &devicePath);

// True when any lock file of the port names a holder that is not gone.
bool isHeld(const QString &devicePath);

// Removes the lock files of the port whose holders are gone. False, with
// nothing removed, when the port is held; false too when a stale lock could
// not be removed (it would keep the port locked).
bool clearStale(const QString &devicePath);

// The lock file of the port that names this process, or an empty string.
QString ownLockFile(const QString &devicePath);

} // namespace PortLock
