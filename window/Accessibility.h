#pragma once

// What a screen reader finds in the windows, the part every control and form
// shares: a control's role and texts given in place of the kit's defaults,
// the children a window shows a reader, and the control with the focus told
// once a window is active. The controls with interfaces of their own
// (TRzCheckListAccessible.cpp, TUpDownAccessible.cpp), the status line's
// announcements (StatusAnnouncer.h) and each form's description (with its
// form) build on it. Nothing here changes what the windows show.

#include <QAccessible>
#include <QString>

#include <functional>

class QWidget;

namespace Accessibility {

using TextFunc = std::function<QString()>;

// What the interfaces of this program derive from, so that a default one
// that the kit made ahead of ours is told apart (see ReplaceDefault).
class Ours
{
public:
    virtual ~Ours() = default;
};

// Gives the widget a role and texts of its own: a name, and a description
// where one is given.
void Describe(QWidget *widget, QAccessible::Role role, TextFunc name, TextFunc description = TextFunc());
TextFunc Fixed(const QString &text);

// A child widget of the described window that is no control (a painted
// decoration): a reader does not find it.
void HideChild(QWidget *window, QWidget *child);
// One more child of the described window that is no widget, made when a
// reader first asks for the window's children.
void SetExtraChild(QWidget *window, std::function<QAccessibleInterface *()> child);

// Makes a control's interface with the factory given, in place of the kit's,
// from the next question on. Each factory is installed once.
void InstallFactory(QAccessible::InterfaceFactory factory);
// The kit describes a control as soon as anything asks, even while the
// control is being built (a caption set in its constructor asks, whether or
// not a reader listens): such a default description is dropped, so that the
// next question reaches ours.
void ReplaceDefault(QWidget *widget);

// When the window first becomes active, the control that has had the focus
// since it was built is not reported (the focus did not move): a reader
// would stay on the window. It is told once the window is active; in a list,
// the item that Space toggles.
void TellFocusOnActivation(QWidget *window);

} // namespace Accessibility
