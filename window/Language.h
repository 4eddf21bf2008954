#pragma once

#include <QLocale>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The language of the window's texts. Russian is the language the texts are
// written in; English comes from the catalogue built into the program.
namespace Language {

enum class Lang { Russian, English };

// The language the desktop asks for, from its UI languages in order of
// preference (such as QLocale::system().uiLanguages()): English when an
// English variant comes before any Russian one, otherwise Russian.
// messagesLocale is the locale of the program's messages (LC_ALL, else
// LC_MESSAGES, else LANG); as with every gettext program, LANGUAGE counts
// for nothing while that is the C or POSIX locale, which gets Russian.
Lang FromDesktop(const QStringList &uiLanguages, const QString &messagesLocale);
// The same for this process's environment.
Lang FromDesktop();

// "ru" or "en" (as --lang takes it); false for anything else.
bool Parse(const QString &name, Lang *lang);

// Makes lang the language of every text made from now on: installs the
// English catalogue or removes it. The forms take their texts when they are
// built, so this comes before them. False when the catalogue cannot be loaded
// (the texts then stay Russian).
bool Apply(Lang lang);
Lang Current();

// The locale that writes the channel group's date and time: the system's
// own where it is of the chosen language (so that its region's conventions
// hold), and also for Russian on a system of neither language (the user's
// settings, as always); otherwise the chosen language's usual conventions.
QLocale TimeLocale(Lang lang, const QLocale &system);
QLocale TimeLocale();

} // namespace Language

Q_DECLARE_METATYPE(Language::Lang)
