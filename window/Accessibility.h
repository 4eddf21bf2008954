#pragma once

// What a screen reader finds in the windows: names and roles of the controls,
// the labels tied to their fields, the channel check list with checkable
// items that switch through the list's own toggle, the delay up-down with its
// value, and the status line's changes spoken without moving the focus.
// Nothing here changes what the windows show.

#include <QString>

class QWidget;
class TMainForm;
class TParamsForm;

namespace Accessibility {

// Describes the main window's controls. Called once its controls exist.
void DescribeMainForm(TMainForm *form);
// Describes the parameters dialog's controls. Called once its controls exist.
void DescribeParamsForm(TParamsForm *form);

// How long the status line's last spoken text stays before the next one is
// spoken: the texts of a search follow each other faster than speech.
constexpr int AnnouncementGapMs = 1000;
// What the first connection attempt found, before the window showed, is
// spoken this long after it shows: a reader first speaks the window and the
// control with the focus, and a notification would cut that short.
constexpr int StartupAnnouncementDelayMs = 5000;

} // namespace Accessibility
