#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The font the forms are laid out in: Tahoma, 11 pixels high (8 points at 96
// dots per inch). Every size and place of the forms is measured in it.
namespace FormFont {

const int PixelSize = 11;

// Where Debian's Wine fonts put a free Tahoma with the same metrics. The
// folder is outside fontconfig's, so the fonts are loaded from here by hand.
const char *const WineFontFolder = "/usr/share/wine/fonts";

// Makes the Tahoma (regular and bold) in folder available to this process
// when the system has no Tahoma of its own. True when Tahoma is available.
bool LoadTahoma(const QString &folder = QLatin1String(WineFontFolder));

// The first of families that is installed (the system's general font when
// none is), at the forms' height, or for a stand-in smaller where the widest
// texts would not fit their room at that height: a wider stand-in must not
// cut a text. Tahoma, which the forms are measured in, keeps their height.
QFont Choose(const QStringList &families);

// Whether the widest texts of the forms, in the language set now, fit their
// room in font.
bool Fits(const QFont &font);

// Tahoma if there is one (loaded as above), else the best-fitting stand-in.
QFont Preferred();

} // namespace FormFont
