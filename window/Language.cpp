#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace Language {

namespace {

Lang current = Lang::Russian;

// A catalogue, read the first time a window in its language is set up: a
// window that stays in the other language never spends its start or its
// memory on it. Null while unread, or when it is not there. It lives as long
// as the process.
class Catalogue
{
public:
    using Loader = bool (*)(QTranslator &);
    explicit Catalogue(Loader loader) : m_loader(loader) {}

    QTranslator *loaded() const { return m_translator; }
    QTranslator *load()
    {
        if (!m_tried) {
            m_tried = true;
            auto *t = new QTranslator();
            if (m_loader(*t))
                m_translator = t;
            else
                delete t;
        }
        return m_translator;
    }

private:
    Loader m_loader;
    bool m_tried = false;
    QTranslator *m_translator = nullptr;
};

// The window's English.
Catalogue &englishCatalogue()
{
    static Catalogue catalogue([](QTranslator &t) { return t.load(QStringLiteral(":/i18n/tx8Test_en.qm")); });
    return catalogue;
}

// Qt's own texts (a text field's context menu, the standard buttons' words)
// in Russian, from the catalogue the system's Qt translations bring; the
// English ones are Qt's defaults.
Catalogue &qtRussianCatalogue()
{
    static Catalogue catalogue([](QTranslator &t) {
        return t.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    });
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
    Catalogue &english = englishCatalogue();
    if (lang == Lang::English && !english.load())
        return false;
    current = lang;
    if (QTranslator *catalogue = english.loaded()) {
        QCoreApplication::removeTranslator(catalogue);
        if (lang == Lang::English)
            QCoreApplication::installTranslator(catalogue);
    }
    Catalogue &qtRussian = qtRussianCatalogue();
    if (QTranslator *qt = lang == Lang::Russian ? qtRussian.load() : qtRussian.loaded()) {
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
