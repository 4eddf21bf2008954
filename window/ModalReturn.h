#pragma once

class QWidget;

// Keeps the program's modal windows (the parameters dialog, the message
// boxes) within the user's reach.
//
// Window managers offer a minimise button on dialogs whatever their hints
// ask. A modal window minimised on its own would leave the window it blocks
// on screen, deaf to every click and key, with nothing to bring the dialog
// back; one minimised before the main window shows would leave the program
// with no window at all. So:
//  - every modal window is transient for the main window, so that an X11
//    window manager treats the two as one: minimised and restored together;
//  - a modal window minimised while the main window stays up takes the main
//    window along, as such window managers do themselves;
//  - when the main window is restored or activated while a minimised modal
//    window blocks it, the modal window comes back: restored, raised,
//    focused;
//  - a modal window minimised while the main window is not shown yet (the
//    boxes about the port at start) comes straight back: it is the
//    program's only window, and nothing else could bring it back.
void KeepModalWindowsInReach(QWidget *mainWindow);
