#pragma once

class QWidget;

// Texts that come from outside the program (port names, a server's words, a
// certificate's subject, names found on the network) are shown exactly as
// they are: a label would otherwise take a text that looks like markup
// ("<font size=7 color=red>...") for rich text and render it. The window's
// own texts need no markup either, so every label is kept plain.
namespace PlainText {

// Makes widget, when it is a label, and every label inside it show its text
// as plain text; labels added later are not covered.
void Keep(QWidget *widget);

} // namespace PlainText
