#pragma once

#include <QStringList>

class TMainForm;

// The application's own settings: its name, icon and font, and the modal box
// in which the device link's messages are shown.
void InitializeApplication();

// Creates the main window and runs its creation handler while it is still
// hidden (this makes the first connection attempt).
TMainForm *CreateMainForm(const QStringList &candidates = QStringList());

// Shows the main window centred on the screen.
void ShowMainForm(TMainForm *form);
