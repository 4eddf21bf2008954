#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace Language {

namespace {

Lang current = Lang::Russian;

// The catalogue, once loaded; it lives as long as the process.
QTranslator *englishCatalogue()
{
    static QTranslator *catalogue = [] {
        auto *t = new QTranslator();
        if (!t->load(QStringLiteral(":/i18n/tx8Test_en.qm"))) {
            delete t;
            return static_cast<QTranslator *>(nullptr);
        }
        return t;
    }();
    return catalogue;
}

// Qt's own texts (a text field's context menu, the standard buttons' words)
// in Russian, from the catalogue the system's Qt translations bring; the
// English ones are Qt's defaults. Loaded once; null when it is not installed.
QTranslator *qtRussianCatalogue()
{
    static QTranslator *catalogue = [] {
        auto *t = new QTranslator();
        if (!t->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete t;
            return static_cast<QTranslator *>(nullptr);
        }
        return t;
    }();
    return catalogue;
}

bool isCLocale(const QString &name)
{
    return name == QLatin1String("C") || name == QLatin1String("POSIX") || name.startsWith(QLatin1String("C."));
}

} // namespace

Lang FromDesktop(const QStringList &uiLanguages, const QString &messagesLocale)
{
    if (isCLocale(messagesLocale))
        return Lang::Russian;
    for (const QString &tag : uiLanguages) {
        const QString language = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (language == QLatin1String("en"))
            return Lang::English;
        if (language == QLatin1String("ru"))
            return Lang::Russian;
    }
    return Lang::Russian;
}

Lang FromDesktop()
{
    QString messages;
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = qEnvironmentVariable(variable);
        if (!messages.isEmpty())
            break;
    }
    // Nothing set at all is the C locale too.
    return FromDesktop(QLocale::system().uiLanguages(), messages.isEmpty() ? QStringLiteral("C") : messages);
}

bool Parse(const QString &name, Lang *lang)
{
    if (name == QLatin1String("ru"))
        *lang = Lang::Russian;
    else if (name == QLatin1String("en"))
        *lang = Lang::English;
    else
        return false;
    return true;
}

bool Apply(Lang lang)
{
    QTranslator *catalogue = englishCatalogue();
    if (catalogue)
        QCoreApplication::removeTranslator(catalogue);
    if (lang == Lang::English && !catalogue)
        return false;
    current = lang;
    if (lang == Lang::English)
        QCoreApplication::installTranslator(catalogue);
    if (QTranslator *qt = qtRussianCatalogue()) {
        QCoreApplication::removeTranslator(qt);
        if (lang == Lang::Russian)
            QCoreApplication::installTranslator(qt);
    }
    return true;
}

Lang Current()
{
    return current;
}

QLocale TimeLocale(Lang lang, const QLocale &system)
{
    const QLocale::Language wanted = lang == Lang::English ? QLocale::English : QLocale::Russian;
    if (system.language() == wanted || (lang == Lang::Russian && system.language() != QLocale::English))
        return system;
    return QLocale(wanted);
}

QLocale TimeLocale()
{
    return TimeLocale(current, QLocale::system());
}

} // namespace Language
