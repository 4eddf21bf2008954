#include "FormFont.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>

#include "LangStr.h"

namespace FormFont {

namespace {

// Stand-ins in order of likeness to Tahoma's width; the last resort is the
// system's general font.
const char *const Families[] = {"Tahoma", "Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans"};

// The texts with the least room to spare, and that room in pixels: a font in
// which these fit fits every text of the forms.
struct Room
{
    TextKey text;
    int width;
};

const Room TightestRooms[] = {
    {Texts::Persist, 295 - 8},       // parameter table, first column, less cell padding
    {Texts::Persist1, 349 - 22},     // option box, less its tick box
    {{"", "Скорость:"}, 56},         // static text beside the rate list
    {{"", "Порт:"}, 33},             // static text beside the port list
    {{"", "Автоопределение"}, 145 - 12}, // button, less its margins
    {{"", "Изменить параметры устройства"}, 412 - 12},
};

bool fits(const QFont &font)
{
    for (const Room &room : TightestRooms) {
        if (QFontMetrics(font).horizontalAdvance(QString::fromUtf8(room.text.text)) > room.width)
            return false;
    }
    return true;
}

} // namespace

bool LoadTahoma(const QString &folder)
{
    const QString family = QStringLiteral("Tahoma");
    if (QFontDatabase::hasFamily(family))
        return true;
    const QDir dir(folder);
    for (const char *file : {"tahoma.ttf", "tahomabd.ttf"})
        if (dir.exists(QLatin1String(file)))
            QFontDatabase::addApplicationFont(dir.filePath(QLatin1String(file)));
    return QFontDatabase::hasFamily(family);
}

QFont Choose(const QStringList &families)
{
    QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    for (const QString &candidate : families) {
        if (QFontDatabase::hasFamily(candidate)) {
            family = candidate;
            break;
        }
    }
    QFont font(family);
    // The smallest size still readable: below it a cut text is the lesser harm.
    const int smallest = 8;
    for (int size = PixelSize; size >= smallest; --size) {
        font.setPixelSize(size);
        if (fits(font))
            break;
    }
    return font;
}

QFont Preferred()
{
    LoadTahoma();
    QStringList families;
    for (const char *family : Families)
        families << QLatin1String(family);
    return Choose(families);
}

} // namespace FormFont
