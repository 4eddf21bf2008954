// The window in English as well as Russian: which language the desktop asks
// for, the text table's lookup by key, the catalogue's texts in the forms,
// the accessibility layer and the port messages, and the reading's date and
// time in the chosen language's conventions.

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "Expected.h"
#include "FormFont.h"
#include "LangStr.h"
#include "Language.h"
#include "LocaleTime.h"
#include "PortMessages.h"
#include "WindowFixture.h"

using Language::Lang;


namespace {

// One letter from U+0400 to U+04FF is enough for a match, so a text that is only partly translated
// is found too.
const QRegularExpression Cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));

// Every text the widgets of form show, and every name and description the
// accessibility layer gives them and their children, as "where: text".
QStringList shownTexts(QWidget *form)
{
    QStringList texts;
    // Empty texts are dropped, and the object name in front tells which widget a failing text
    // belongs to. The same text may be listed more than once, as a label and as an accessible
    // name.
    auto add = [&texts](const QObject *o, const QString &text) {
        if (!text.isEmpty())
            texts << o->objectName() + QStringLiteral(": ") + text;
    };
    // A std::function rather than auto, because the lambda has to call itself by name for the
    // children.
    std::function<void(QAccessibleInterface *, const QObject *)> walk = [&](QAccessibleInterface *iface,
                                                                            const QObject *owner) {
        // Covers both a form without an interface and a child index that yields none.
        if (!iface)
            return;
        add(owner, iface->text(QAccessible::Name));
        add(owner, iface->text(QAccessible::Description));
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface *child = iface->child(i);
            // A child with no QObject of its own is listed under the nearest ancestor that has
            // one, so that its text still carries a usable name.
            walk(child, child && child->object() ? child->object() : owner);
        }
    };
    // findChildren leaves out the form itself; its name and description come from the walk at the
    // end.
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(w))
            add(w, label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            add(w, button->text());
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            add(w, group->title());
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            add(w, edit->text());
        else if (auto *table = qobject_cast<QTableWidget *>(w)) {
            // Every header and cell must have an item, even an empty one: QTableWidget returns
            // null for a position that was never set, and the pointers are used directly.
            for (int col = 0; col < table->columnCount(); ++col) {
                add(w, table->horizontalHeaderItem(col)->text());
                for (int row = 0; row < table->rowCount(); ++row)
                    add(w, table->item(row, col)->text());
            }
        } else if (auto *list = qobject_cast<QListWidget *>(w)) {
            for (int i = 0; i < list->count(); ++i)
                add(w, list->item(i)->text());
        }
        // Read for each widget whatever its type, outside the chain above, since a tooltip may sit
        // on a widget that shows no text.
        add(w, w->toolTip());
    }
    walk(QAccessible::queryAccessibleInterface(form), form);
    return texts;
}

// Returns the offending texts instead of a yes or no, so that a failed check can print exactly
// what was left in Russian.
QStringList withCyrillic(const QStringList &texts)
{
    QStringList found;
    for (const QString &t : texts)
        if (t.contains(Cyrillic))
            found << t;
    return found;
}

} // namespace

// Takes the language from its choice to its effect: first the pure functions that pick a language,
// look up a text or format a time, then whole forms connected to simulated devices. The language
// set by Language::Apply is shared by the whole process, so a test that needs English applies it
// before building its form or asking for a text, and cleanup puts Russian back after each row.
class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void langStrByKey_data();
    void langStrByKey();
    void desktopLanguage_data();
    void desktopLanguage();
    void langOptionNames_data();
    void langOptionNames();
    void timeLocale_data();
    void timeLocale();
    void portMessagesInEnglish_data();
    void portMessagesInEnglish();
    void formsShowNoRussianInEnglish();
    void formsKeepTheirRussianByDefault();
    void searchLinesInEnglish();
    void englishKeepsTheFormsFontSize_data();
    void englishKeepsTheFormsFontSize();
    void qtsOwnTextsFollowTheLanguage_data();
    void qtsOwnTextsFollowTheLanguage();

private:
    // A member rather than a local, so that cleanup can take the window down even when a failed
    // check returns early from a test.
    std::unique_ptr<WindowFixture> m_fx;
};

void TestLanguage::initTestCase()
{
    // Turns the accessibility layer on without a screen reader attached; the form tests read names
    // and descriptions through it.
    QAccessible::setActive(true);
    InitializeApplication();
}

void TestLanguage::cleanup()
{
    // Runs after every row of every test. The forms go first, so that no window is open while the
    // language changes back; tests that made no fixture reset an empty pointer. Without the return
    // to Russian, the test of the default forms would start in whatever language ran before it.
    m_fx.reset();
    Language::Apply(Lang::Russian);
}

void TestLanguage::langStrByKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("english");
    // The key and the Russian default are taken from the table entry itself, so a row spells out
    // only the English. The key also serves as the row's name.
    auto row = [](const TextKey &k, const char *english) {
        QTest::newRow(k.key) << QString::fromLatin1(k.key) << QString::fromUtf8(k.text) << QString::fromUtf8(english);
    };
    row(Texts::NoExists, "Device not found");
    row(Texts::ChanelsReady, "Device connected");
    row(Texts::ChanelsCount, "Number of channels:");
    row(Texts::ChanelsPasswd, "Manual control password:");
    row(Texts::ChanelSoftTime, "Switching delay (ms):");
    row(Texts::ClkSound, "Beep on key press:");
    row(Texts::LocalMode, "Control from the local keypad:");
    row(Texts::SoftControl, "“Soft” channel switching:");
    row(Texts::Persist, "Restore channel states at power-on:");
    row(Texts::Yes, "Yes");
    row(Texts::No, "No");
    // From here on the wordings have no colon. They have keys of their own, so "Beep on key
    // press:" and "Beep on key press" are separate catalogue entries.
    row(Texts::ClkSound1, "Beep on key press");
    row(Texts::LocalMode1, "Control from the local keypad");
    row(Texts::Persist1, "Restore channel states at power-on");
    row(Texts::SoftControl1, "“Soft” channel switching");
    // What the catalogue does not know gives its default in both languages.
    QTest::newRow("unknown key") << "tvx8_cnf_nosuchtext" << "Нет такого текста" << "Нет такого текста";
    // Lookup goes by key and not by wording: with no key the Russian default comes back as it is,
    // in English too.
    QTest::newRow("empty key") << "" << "Да" << "Да";
    // An empty default stays empty; the key is not shown in its place.
    QTest::newRow("empty default") << "tvx8_cnf_nosuchtext" << "" << "";
}

void TestLanguage::langStrByKey()
{
    QFETCH(QString, key);
    QFETCH(QString, fallback);
    QFETCH(QString, english);
    // The same call is made under both languages, so the answer has to follow the language in
    // force at the time of the call. In Russian that is the default passed in, in English the
    // catalogue's text.
    QVERIFY(Language::Apply(Lang::Russian));
    QCOMPARE(LangStr(key, fallback), fallback);
    QVERIFY(Language::Apply(Lang::English));
    QCOMPARE(LangStr(key, fallback), english);
}

void TestLanguage::desktopLanguage_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("messages");
    QTest::addColumn<Lang>("expected");
    QTest::newRow("English") << QStringList{"en-US", "en-Latn-US", "en"} << "en_US.UTF-8" << Lang::English;
    QTest::newRow("British") << QStringList{"en-GB", "en-Latn-GB"} << "en_GB.UTF-8" << Lang::English;
    QTest::newRow("Russian") << QStringList{"ru-RU", "ru-Cyrl-RU", "ru"} << "ru_RU.UTF-8" << Lang::Russian;
    // The order of the list decides, not the messages locale: "ru" stands first, so en_US.UTF-8
    // changes nothing.
    QTest::newRow("Russian before English") << QStringList{"ru", "en-US"} << "en_US.UTF-8" << Lang::Russian;
    // Languages the window does not have are passed over: "de" is skipped and "en" comes before
    // "ru".
    QTest::newRow("English before Russian") << QStringList{"de", "en", "ru"} << "de_DE.UTF-8" << Lang::English;
    // Nothing in the list is available, so the default, Russian, stays.
    QTest::newRow("German only") << QStringList{"de-DE", "de"} << "de_DE.UTF-8" << Lang::Russian;
    QTest::newRow("C") << QStringList{"C"} << "C" << Lang::Russian;
    // A C or POSIX messages locale overrides the list: "en" is asked for, and the answer is still
    // Russian.
    QTest::newRow("C.UTF-8 with LANGUAGE=en") << QStringList{"en-US", "en"} << "C.UTF-8" << Lang::Russian;
    QTest::newRow("POSIX") << QStringList{"en-US"} << "POSIX" << Lang::Russian;
    // The messages locale cannot choose a language by itself: with an empty list, en_US.UTF-8
    // still gives Russian.
    QTest::newRow("nothing") << QStringList{} << "en_US.UTF-8" << Lang::Russian;
    QTest::newRow("underscore form") << QStringList{"en_US"} << "en_US" << Lang::English;
    // The whole language part must match. Were "eng" taken for "en" by its first two letters, this
    // row would give English.
    QTest::newRow("not a prefix") << QStringList{"eng", "ru"} << "ru_RU" << Lang::Russian;
}

void TestLanguage::desktopLanguage()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, messages);
    QFETCH(Lang, expected);
    QCOMPARE(Language::FromDesktop(uiLanguages, messages), expected);
}

void TestLanguage::langOptionNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Lang>("expected");
    QTest::newRow("ru") << "ru" << true << Lang::Russian;
    QTest::newRow("en") << "en" << true << Lang::English;
    // Names are matched exactly, in lower case and without a region, unlike the desktop's list,
    // where "en_US" counts as English.
    QTest::newRow("EN") << "EN" << false << Lang::Russian;
    QTest::newRow("en_US") << "en_US" << false << Lang::Russian;
    QTest::newRow("de") << "de" << false << Lang::Russian;
    QTest::newRow("empty") << "" << false << Lang::Russian;
}

void TestLanguage::langOptionNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(Lang, expected);
    // Refused names are expected to leave this value standing, so a caller that ignores the result
    // still has Russian.
    Lang lang = Lang::Russian;
    QCOMPARE(Language::Parse(name, &lang), valid);
    QCOMPARE(lang, expected);
}

void TestLanguage::timeLocale_data()
{
    QTest::addColumn<Lang>("lang");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("date"); // 16 December 2026 in the locale's short form
    QTest::addColumn<QString>("time"); // 13:05:09
    // The system's own region where it speaks the chosen language.
    QTest::newRow("en on en_US") << Lang::English << "en_US" << "12/16/26" << "1:05:09 PM";
    // The region matters within one language: British English puts the day first and uses 24
    // hours, where en_US gives 12/16/26 and PM.
    QTest::newRow("en on en_GB") << Lang::English << "en_GB" << "16/12/2026" << "13:05:09";
    QTest::newRow("ru on ru_RU") << Lang::Russian << "ru_RU" << "16.12.2026" << "13:05:09";
    // The chosen language's usual conventions on a system of the other one.
    QTest::newRow("en on ru_RU") << Lang::English << "ru_RU" << "12/16/26" << "1:05:09 PM";
    QTest::newRow("ru on en_US") << Lang::Russian << "en_US" << "16.12.2026" << "13:05:09";
    // German is neither language, so English falls back to the American forms here. Russian on the
    // same system, below, keeps the German ones.
    QTest::newRow("en on de_DE") << Lang::English << "de_DE" << "12/16/26" << "1:05:09 PM";
    // Russian on any other system keeps the user's settings, C included.
    QTest::newRow("ru on de_DE") << Lang::Russian << "de_DE" << "16.12.26" << "13:05:09";
    // The C locale is kept as it is, which is why the month is an English "Dec" although the
    // window is Russian.
    QTest::newRow("ru on C") << Lang::Russian << "C" << "16 Dec 2026" << "13:05:09";
}

void TestLanguage::timeLocale()
{
    QFETCH(Lang, lang);
    QFETCH(QString, system);
    QFETCH(QString, date);
    QFETCH(QString, time);
    // The system's locale is passed in by name, so the result does not depend on the settings of
    // the machine that runs the test.
    const QLocale locale = Language::TimeLocale(lang, QLocale(system));
    // Day 16 cannot be mistaken for a month, so a swapped order shows. In the same way 13:05:09
    // tells 12 hours from 24 and shows whether minutes and seconds are padded.
    QCOMPARE(ShortDateText(locale, QDate(2026, 12, 16)), date);
    QCOMPARE(TimeWithSecondsText(locale, QTime(13, 5, 9)), time);
}

void TestLanguage::portMessagesInEnglish_data()
{
    using Step = tvx::OpenError::Step;
    // Step and cause travel as plain ints and are cast back in the test.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QStringList>("boxes"); // text, reason, ... in order
    // Each box takes two entries, its text and its reason. A failed open gives two boxes: the
    // error with its reason, then the port's name with an empty reason.
    QTest::newRow("held") << int(Step::Open) << int(OpenFailure::Held) << "ttyUSB0" << ""
                          << QStringList{"Error opening the port (CreateFile)",
                                         "Another program is using the port. Close it and try again.", "ttyUSB0", ""};
    // With no name to show, the second box says so in words instead of appearing blank.
    QTest::newRow("no name") << int(Step::Open) << int(OpenFailure::NoName) << "" << ""
                             << QStringList{"Error opening the port (CreateFile)",
                                            "No port is selected: choose one in the list or click “Auto-detect”.",
                                            "No port selected", ""};
    // The window's own explanation comes first, and the server's words follow it unchanged in
    // brackets.
    QTest::newRow("refused, server's words")
        << int(Step::Open) << int(OpenFailure::Refused) << "tcp,127.0.0.1,2000" << "Port already in use"
        << QStringList{"Error opening the port (CreateFile)",
                       "The server refused the connection: nothing is listening on that port of the server, or "
                       "another user already has the port. (Port already in use)",
                       "tcp,127.0.0.1,2000", ""};
    QTest::newRow("system error") << int(Step::Open) << int(OpenFailure::Other) << "ttyS9" << "Input/output error"
                                  << QStringList{"Error opening the port (CreateFile)",
                                                 "System error: Input/output error", "ttyS9", ""};
    // A failure at the SetState step gives a single box without a reason, and the port's name is
    // not shown.
    QTest::newRow("rate refused") << int(Step::SetState) << int(OpenFailure::Other) << "ttyUSB0" << ""
                                  << QStringList{"Error opening the port (SetCommState)", ""};
}

void TestLanguage::portMessagesInEnglish()
{
    QFETCH(int, step);
    QFETCH(int, cause);
    QFETCH(QString, port);
    QFETCH(QString, systemText);
    QFETCH(QStringList, boxes);
    // The error is filled in by hand, so each message can be checked without a port that fails in
    // that way.
    tvx::OpenError error;
    error.step = tvx::OpenError::Step(step);
    error.cause = OpenFailure(cause);
    error.port = port;
    error.systemText = systemText;
    QVERIFY(Language::Apply(Lang::English));
    QStringList shown;
    // Flattening the boxes into one list lets a single comparison check their number, their order
    // and both texts of each.
    for (const PortMessages::Box &box : PortMessages::boxesFor(error))
        shown << box.text << box.reason;
    QCOMPARE(shown, boxes);
}

// Connected to a device, with the parameters dialog open: nothing the user
// sees or a screen reader reads is Russian, and the texts are the English
// ones.
void TestLanguage::formsShowNoRussianInEnglish()
{
    // Set before the form is made, so that the texts written while it is built and connected are
    // covered as well.
    QVERIFY(Language::Apply(Lang::English));
    m_fx = std::make_unique<WindowFixture>();
    // One flag is on and the others are off, so the value list has both a "Yes" and a "No" to
    // show.
    m_fx->addDevice(16)->edit([](DeviceModel &m) { m.setParams({tvx::FlagClickSound, 20, {1, 2, 3, 4, 5, 6, 7, 8}}); });
    TMainForm *form = m_fx->createMain({m_fx->sims.last()->devicePath()});
    m_fx->params.reset(CreateParamsForm());
    ShowMainForm(form);
    QVERIFY(QTest::qWaitForWindowExposed(form));

    QCOMPARE(form->leStatus->text(), QStringLiteral("Device connected"));
    // Items count from zero, so item 15 is the last channel of the 16-channel device.
    QCOMPARE(form->rclChanels->item(15)->text(), QStringLiteral("Channel 16"));
    QCOMPARE(form->ValueListEditor1->Key(0), QStringLiteral("Number of channels:"));
    QCOMPARE(form->ValueListEditor1->Value(3), QStringLiteral("Yes"));
    QCOMPARE(form->ValueListEditor1->Value(4), QStringLiteral("No"));
    QCOMPARE(form->BitBtn2->text(), QStringLiteral("Auto-detect"));
    // The tests' C locale is neither language: the reading's date is written
    // the English way.
    QCOMPARE(form->GroupBox2->title(), QLocale(QLocale::English).toString(QDate::currentDate(), QLocale::ShortFormat));
    // Unchanged in every language.
    QCOMPARE(form->windowTitle(), QStringLiteral("MainForm"));
    QCOMPARE(form->GroupBox1->title(), QStringLiteral("Mirvex Tarnix16"));
    QCOMPARE(form->RzPanel1->Caption(), QStringLiteral("MIRVEX TARNIX8"));
    QCOMPARE(form->ValueListEditor1->Value(1), QStringLiteral("••••-••••"));
    const QStringList main = shownTexts(form);
    QVERIFY2(withCyrillic(main).isEmpty(), qPrintable(withCyrillic(main).join(QStringLiteral("; "))));
    // Proves that texts were really gathered, since an empty list would also contain no Cyrillic.
    // This one is the form's accessible name, which the walk alone supplies.
    QVERIFY(main.contains(QStringLiteral("MainForm: tx8Test — Mirvex Tarnix switch setup")));

    QStringList dialog;
    QString okText;
    // Execute blocks until the dialog closes, so the texts are taken by a timer that fires inside
    // its event loop. The reject at the end is what lets Execute return. The checks wait until
    // then, because a failing QVERIFY2 in the lambda would leave the lambda and not the test.
    QTimer::singleShot(0, m_fx->params.get(), [&] {
        dialog = shownTexts(m_fx->params.get());
        okText = m_fx->params->BitBtn1->text();
        m_fx->params->reject();
    });
    // A copy, so that the dialog is not handed the connection's own record.
    TTVXParam record = form->Connection.DevParams;
    m_fx->params->Execute(record, form->Connection);
    QVERIFY2(withCyrillic(dialog).isEmpty(), qPrintable(withCyrillic(dialog).join(QStringLiteral("; "))));
    // Fails if the timer never ran: the list would then be empty and the check for Cyrillic would
    // pass on nothing.
    QVERIFY2(dialog.contains(QStringLiteral("CheckBox4: “Soft” channel switching")), qPrintable(dialog.join("; ")));
    QCOMPARE(okText, QStringLiteral("OK"));
}

// The same forms in the default language: the Russian texts, exactly.
void TestLanguage::formsKeepTheirRussianByDefault()
{
    // No language is applied in this test; it depends on cleanup having put the default back.
    QCOMPARE(Language::Current(), Lang::Russian);
    m_fx = std::make_unique<WindowFixture>();
    m_fx->addDevice(8);
    TMainForm *form = m_fx->createMain({m_fx->sims.last()->devicePath()});
    QCOMPARE(form->leStatus->text(), Expected::Connected);
    QCOMPARE(form->rclChanels->item(0)->text(), QStringLiteral("Канал 1"));
    QCOMPARE(form->BitBtn3->text(), QStringLiteral("Изменить параметры устройства"));
    QCOMPARE(form->Label1->text(),
             QStringLiteral("Внимание! Перед настройкой убедитесь, что устройство включено и подключено к компьютеру"));
    QCOMPARE(form->ValueListEditor1->horizontalHeaderItem(1)->text(), QStringLiteral("Значение"));
    QCOMPARE(QAccessible::queryAccessibleInterface(form)->text(QAccessible::Name),
             QStringLiteral("tx8Test — настройка коммутатора Mirvex Tarnix"));
}

// The search's own lines: the stop hint while it runs, each port and rate it
// tries, in English.
void TestLanguage::searchLinesInEnglish()
{
    QVERIFY(Language::Apply(Lang::English));
    m_fx = std::make_unique<WindowFixture>();
    m_fx->addDevice(8, 38400);
    const QString port = m_fx->sims.last()->devicePath();
    TMainForm *form = m_fx->createMain({port});
    QStringList statuses;
    QString hint;
    connect(form->leStatus, &QLineEdit::textChanged, this, [&](const QString &text) {
        statuses << text;
        // The hint is sampled at each change of status while the search runs. Empty tooltips are
        // skipped, so a change that comes after the hint is cleared does not wipe the one
        // recorded.
        if (!form->BitBtn2->toolTip().isEmpty())
            hint = form->BitBtn2->toolTip();
    });
    // The handler is called directly and returns when the search is over, so the list of statuses
    // is complete below.
    form->BitBtn2Click();
    // value(0) gives an empty string when nothing was recorded, so a search that reported nothing
    // fails here, before last() is called on an empty list.
    QCOMPARE(statuses.value(0), QStringLiteral("Connecting"));
    QVERIFY2(statuses.contains(QStringLiteral("Checking %1 38400").arg(port)), qPrintable(statuses.join("; ")));
    QCOMPARE(statuses.last(), QStringLiteral("Device connected"));
    QCOMPARE(hint, QStringLiteral("Click again or press Esc to stop the search"));
}

void TestLanguage::englishKeepsTheFormsFontSize_data()
{
    QTest::addColumn<Lang>("lang");
    QTest::newRow("ru") << Lang::Russian;
    QTest::newRow("en") << Lang::English;
}

// The forms are laid out for Tahoma at 11 pixels: the English wordings fit
// there as the Russian ones do, without a smaller font.
void TestLanguage::englishKeepsTheFormsFontSize()
{
    QFETCH(Lang, lang);
    if (!FormFont::LoadTahoma())
        QSKIP("no Tahoma here, not even Wine's");
    // Applied before measuring, so that Fits works with the wordings of this row's language.
    QVERIFY(Language::Apply(lang));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(FormFont::PixelSize);
    QVERIFY(FormFont::Fits(tahoma));
    // Tahoma is the one family offered, so a smaller size here would mean that the texts had
    // forced the font down.
    QCOMPARE(FormFont::Choose({QStringLiteral("Tahoma")}).pixelSize(), FormFont::PixelSize);
}


// Qt's own texts, such as a text field's context menu, are in the window's
// language too (Russian from the system's Qt catalogue).
void TestLanguage::qtsOwnTextsFollowTheLanguage_data()
{
    QTest::addColumn<Lang>("lang");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("selectAll");
    QTest::newRow("Russian") << Lang::Russian << QStringLiteral("&Копировать") << QStringLiteral("Выделить всё");
    QTest::newRow("English") << Lang::English << QStringLiteral("&Copy") << QStringLiteral("Select All");
    // Switching back after English must bring Qt's Russian texts back as well, not just load them
    // once.
    QTest::newRow("Russian again") << Lang::Russian << QStringLiteral("&Копировать")
                                   << QStringLiteral("Выделить всё");
}

void TestLanguage::qtsOwnTextsFollowTheLanguage()
{
    QFETCH(Lang, lang);
    QFETCH(QString, copy);
    QFETCH(QString, selectAll);
    QVERIFY(Language::Apply(lang));
    QLineEdit edit(QStringLiteral("Устройство подключено"));
    edit.selectAll();
    // The caller owns this menu. Declared after the field, it is destroyed first, so the field
    // does not delete it a second time as its child.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // An action's text may carry its shortcut after a tab, as in "&Copy\tCtrl+C"; the part before
    // the tab is what the rows name.
    for (QAction *action : menu->actions())
        texts << action->text().section(QLatin1Char('\t'), 0, 0);
    QVERIFY2(texts.contains(copy), qPrintable(texts.join(QLatin1String(" | "))));
    QVERIFY2(texts.contains(selectAll), qPrintable(texts.join(QLatin1String(" | "))));
}

// Unlike the frame tests, these create widgets, so they need the full application object and a
// display platform, which may be an offscreen one.
QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
