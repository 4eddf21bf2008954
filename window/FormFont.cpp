#include "FormFont.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>

#include "LangStr.h"

namespace FormFont {

namespace {

// Tahoma, then stand-ins in order of likeness to its width; the last resort
// is the system's general font.
const char *const Families[] = {"Tahoma", "Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans"};

// The texts with the least room to spare, and that room in pixels (a height
// for a text that wraps): a font in which these fit, in the chosen language,
// fits every text of the forms.
struct Room
{
    const char *context; // of the window's fixed texts; nullptr for a LangStr key
    TextKey text;
    int width;
    int height; // 0: one line
    bool bold;

    QString shown() const
    {
        return context ? QCoreApplication::translate(context, text.text) : LangStr(text);
    }
};

const Room TightestRooms[] = {
    {nullptr, Texts::Persist, 295 - 8, 0, false},   // parameter table, first column, less cell padding
    {nullptr, Texts::Persist1, 349 - 22, 0, false}, // option box, less its tick box
    {"TMainForm", {"", QT_TRANSLATE_NOOP("TMainForm", "Скорость:")}, 56, 0, false}, // beside the rate list
    {"TMainForm", {"", QT_TRANSLATE_NOOP("TMainForm", "Порт:")}, 33, 0, false},     // beside the port list
    {"TMainForm", {"", QT_TRANSLATE_NOOP("TMainForm", "Автоопределение")}, 145 - 12, 0, false}, // less margins
    {"TMainForm", {"", QT_TRANSLATE_NOOP("TMainForm", "Изменить параметры устройства")}, 412 - 12, 0, false},
    // The main window's warning, wrapped in its label.
    {"TMainForm",
     {"", QT_TRANSLATE_NOOP("TMainForm", "Внимание! Перед настройкой убедитесь, что устройство включено и "
                                         "подключено к компьютеру")},
     432 - 4 - 242, 57, true},
};

} // namespace

bool Fits(const QFont &font)
{
    for (const Room &room : TightestRooms) {
        QFont f = font;
        f.setBold(room.bold);
        const QFontMetrics metrics(f);
        const QString text = room.shown();
        if (room.height == 0) {
            if (metrics.horizontalAdvance(text) > room.width)
                return false;
        } else {
            const QRect need = metrics.boundingRect(QRect(0, 0, room.width, room.height), Qt::TextWordWrap, text);
            if (need.width() > room.width || need.height() > room.height)
                return false;
        }
    }
    return true;
}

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
    font.setPixelSize(PixelSize);
    // The forms are laid out in Tahoma at this size, and every text of both
    // languages fits there (the tests measure them): only a stand-in is
    // measured, so that no start spends its time laying out the widest texts.
    if (family == QLatin1String("Tahoma"))
        return font;
    // The smallest size still readable: below it a cut text is the lesser harm.
    const int smallest = 8;
    for (int size = PixelSize; size >= smallest; --size) {
        font.setPixelSize(size);
        if (Fits(font))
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
