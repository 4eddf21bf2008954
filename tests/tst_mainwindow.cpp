// The main window against simulated devices on pseudo-terminals: start-up,
// connection by hand and by automatic search, the device view and switching.

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QListWidget>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>

#include "Language.h"
#include "LocaleTime.h"
#include "Expected.h"
#include "WindowFixture.h"
#include "tx8TestApp.h"
#include "FormFont.h"
#include "tx8TestMainUnit.h"
#include "tx8TestParamsUnit.h"
#include "FakeSystem.h"
#include "TPortBox.h"
#include <QAbstractItemView>

using namespace tvx;

namespace {

using Expected::Connected;
using Expected::NoDevice;
// A path in a directory that does not exist, so opening it fails. As a candidate it stands for a
// port that a manual attempt reports and the search passes over.
const QString Missing = QStringLiteral("/nonexistent/ttyX0");
// The rates in the order the search tries them. The tests depend on that order: a device at 19200
// is found on the fourth rate and one at 9600 on the fifth.
const QList<qint32> &AllRates = Expected::Rates;

// Compares pixel content by way of QImage, since QPixmap has no equality of its own and two
// pixmaps of one picture need not share their data.
bool shows(const QLabel *image, const QPixmap &picture)
{
    // A label without a picture gives a null image here, so it equals none of the loaded model
    // pictures.
    return image->pixmap().toImage() == picture.toImage();
}

// The check box of one item, in the list's viewport.
QRect checkBoxRect(TRzCheckList *list, int index)
{
    // The style computes the box from an option filled as the view would fill it. The item's
    // rectangle, and so the result, is in viewport coordinates.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualItemRect(list->item(index));
    // Without this feature the style lays the item out with no check box and returns an empty
    // rectangle for it.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
}

// Clicks the check box of one item, as a user would.
void clickCheckBox(TRzCheckList *list, int index)
{
    // The click goes to the viewport, not to the list: item views take their mouse events there,
    // and checkBoxRect() gives its result in the viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, checkBoxRect(list, index).center());
}

// Every text a control of form shows that does not fit the room the control
// gives it, as "name: text".
// How far the red warning's longest line stays from the reading's date, the
// title of the channel group beside it, in the form's pixels.
int warningClearance(const TMainForm *form)
{
    // Both ends are measured as drawn, not as laid out: the label may be wider than its wrapped
    // text, and the group box starts left of its title.
    const QLabel *warning = form->Label1;
    const QRect room = warning->contentsRect();
    // Wrapping inside the label's own room gives a rectangle as wide as the longest line. The
    // alignment flags place it within the room, which decides where its right edge falls.
    const QRect lines = QFontMetrics(warning->font()).boundingRect(room, Qt::TextWordWrap | int(warning->alignment()),
                                                                   warning->text());
    // The style needs the title's text, its alignment and the frame to place the title. An option
    // without them would give a rectangle for some other title.
    QStyleOptionGroupBox option;
    option.initFrom(form->GroupBox2);
    option.text = form->GroupBox2->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.textAlignment = form->GroupBox2->alignment();
    const QRect title = form->GroupBox2->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                                 QStyle::SC_GroupBoxLabel, form->GroupBox2);
    // Both points are mapped to the form, as the label and the group box each count from their own
    // corner. A title starting at x = 300 beside text ending at x = 290 gives 10; a negative
    // result means the text runs under the title.
    return form->GroupBox2->mapTo(form, title.topLeft()).x() - warning->mapTo(form, lines.topRight()).x();
}

// Goes through every descendant of the form, picks the room by the kind of control and measures
// the text in the control's own font. An empty list means that nothing is cut. Controls of other
// kinds are passed over, so a new kind of control needs a branch here before its text is tested.
QStringList cutTexts(QWidget *form)
{
    QStringList cut;
    // For text on one line. The exact width still fits; one pixel more counts as cut. Empty text
    // is skipped, so a control without a caption is not reported whatever its size.
    auto check = [&cut](const QWidget *w, const QFont &font, const QString &text, int room) {
        if (!text.isEmpty() && QFontMetrics(font).horizontalAdvance(text) > room)
            cut << w->objectName() + QStringLiteral(": ") + text;
    };
    const auto widgets = form->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // Asks whether the control would show if the form did, so the form itself need not be on
        // screen, while controls hidden on purpose are left out.
        if (!w->isVisibleTo(form))
            continue;
        const QFont font = w->font();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                // Wrapped text can fail in two ways: too many lines for the height, or a single
                // word wider than the label, which wrapping cannot break.
                const QRect need = QFontMetrics(font).boundingRect(room, Qt::TextWordWrap, label->text());
                if (need.height() > room.height() || need.width() > room.width())
                    cut << w->objectName() + QStringLiteral(": ") + label->text();
            } else if (label->pixmap().isNull()) {
                // A label that carries a picture is left out, as it shows the picture instead of
                // text.
                check(w, font, label->text(), room.width());
            }
        } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
            // The style is asked for the room beside the check mark, which depends on the style's
            // indicator size and spacing, so the full width of the control would be too generous.
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            check(w, font, box->text(), box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width());
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            // The margin is taken off once for each side.
            check(w, font, button->text(), button->width() - 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin));
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            check(w, font, group->title(), group->width() - 16);
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            check(w, font, combo->currentText(), combo->width() - 24);
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // displayText() is what the field really draws, such as the mask characters of a
            // password field, whose width differs from that of the text typed.
            check(w, font, edit->displayText(), edit->width() - 4);
        } else if (auto *table = qobject_cast<QTableWidget *>(w)) {
            // Relies on every column having a header item and every cell an item. Headers and
            // cells share the column's room but are measured in their own fonts.
            for (int col = 0; col < table->columnCount(); ++col) {
                const int room = table->columnWidth(col) - 6;
                check(w, table->horizontalHeader()->font(), table->horizontalHeaderItem(col)->text(), room);
                for (int row = 0; row < table->rowCount(); ++row)
                    check(w, font, table->item(row, col)->text(), room);
            }
        } else if (auto *list = qobject_cast<QListWidget *>(w)) {
            // The width comes from the viewport, so a vertical scroll bar, when there is one, has
            // already been taken off.
            for (int i = 0; i < list->count(); ++i)
                check(w, font, list->item(i)->text(), list->viewport()->width() - 24);
        }
    }
    return cut;
}

// Pairs of visible sibling controls of form whose places overlap. A layer
// that lets every click through (the painted window frame) covers nothing.
QStringList overlaps(QWidget *form)
{
    QStringList found;
    const auto widgets = form->findChildren<QWidget *>();
    // Windows owned by the form are left out because their geometry is in screen coordinates and
    // cannot be compared with that of controls inside the form.
    const auto takesClicks = [form](QWidget *w) {
        return w->isVisibleTo(form) && !w->isWindow() && !w->testAttribute(Qt::WA_TransparentForMouseEvents);
    };
    for (QWidget *a : widgets) {
        for (QWidget *b : widgets) {
            // Comparing the pointers lets each pair through once and keeps a control from being
            // paired with itself: of (A, B) and (B, A) just one passes. The parent must be the
            // same, since geometry() counts from the parent's corner.
            if (a >= b || a->parentWidget() != b->parentWidget() || !takesClicks(a) || !takesClicks(b))
                continue;
            // Controls that merely touch do not intersect: one over x = 0 to 9 and another over x
            // = 10 to 19 share no pixel.
            if (a->geometry().intersects(b->geometry()))
                found << a->objectName() + QStringLiteral(" / ") + b->objectName();
        }
    }
    return found;
}

} // namespace

// Drives a real TMainForm against simulated devices and checks both ends: what the window shows
// and which frames and rates reached the simulator. Most tests start the simulators, hand them to
// the fixture, let create() run the start-up connection, clear what was received so far and then
// act. The clearing matters, because start-up already sends to the first candidate and its frames
// would otherwise be counted with those of the step under test.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each test function and around each row of its data,
    // so no row sees the simulators, messages or window of the one before.
    void init();
    void cleanup();

    void startsOnFirstCandidateAt38400();
    void unopenableFirstCandidateShowsMessagesBeforeWindow();
    void searchTriesEveryRateOfOpenPortsInOrder();
    void searchWithNothingToOpenTriesNothing();
    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row.
    void nestedHandlerStartsNothingDuringSearch_data();
    void nestedHandlerStartsNothingDuringSearch();
    void nestedHandlerSendsNothingWhileDialogIsUp_data();
    void nestedHandlerSendsNothingWhileDialogIsUp();
    void vanishedPortIsSkippedForRestOfSearch();
    void rateRefusedByDriverKeepsPortInSearch();
    void recordOfEarlierDeviceIsNeverOffered_data();
    void recordOfEarlierDeviceIsNeverOffered();
    void manualAttemptOnOtherPortEndsConnection();
    void deviceView_data();
    void deviceView();
    void parameterRows_data();
    void parameterRows();
    void failedReadParamsLeavesCountRowOnly();
    void tickingChannelSwitchesItThenReadsAll_data();
    void tickingChannelSwitchesItThenReadsAll();
    void refusedSwitchGetsItsTickBack();
    void silentDeviceAfterSwitchShowsNoDevice();
    void itemsRebuiltOnlyAfterNoDeviceView();
    void portThatHangsUpShowsNoDeviceAtOnce();
    void portListFollowsPortsThatComeAndGo();
    void longPortNamesShortenedInTheMiddle_data();
    void longPortNamesShortenedInTheMiddle();
    void readingDateAndTimeFollowLocale();
    void keysOnFocusedButton_data();
    void keysOnFocusedButton();
    void checkListItemsAre17PixelsHigh();
    void everyItemBoxTakesClicksOverItsWidth_data();
    void everyItemBoxTakesClicksOverItsWidth();
    void noControlCoversAnother();
    void everyTextFitsItsControl_data();
    void everyTextFitsItsControl();

private:
    // The start-up attempt on the first candidate is over when this returns, so callers read the
    // status and the channels directly, without waiting.
    TMainForm *create(const QStringList &candidates);

    // Made in init() and dropped in cleanup(), so it is valid throughout a test body. It keeps the
    // simulators, the logged messages and the main form together for one row.
    std::unique_ptr<WindowFixture> m_fx;
};

void TestMainWindow::initTestCase()
{
    InitializeApplication();
}

void TestMainWindow::init()
{
    m_fx = std::make_unique<WindowFixture>();
}

void TestMainWindow::cleanup()
{
    m_fx.reset();
    // Back to Russian even when a test has left early: the expected captions, such as "Канал 1",
    // are Russian, and everyTextFitsItsControl() can skip a row after it has switched the
    // language.
    Language::Apply(Language::Lang::Russian);
}

TMainForm *TestMainWindow::create(const QStringList &candidates)
{
    return m_fx->createMain(candidates);
}

void TestMainWindow::startsOnFirstCandidateAt38400()
{
    // Held both here and in the fixture's list, so the device stays up at least as long as the
    // fixture keeps it, whichever way the test ends.
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(16, 38400));
    m_fx->sims << sim;
    TMainForm *form = create({sim->devicePath(), Missing});

    // value(0) gives 0 when nothing was received, so a window that sent nothing fails this
    // comparison instead of reading past the end of the list.
    QCOMPARE(sim->receivedLineBauds().value(0), 38400);
    QCOMPARE(form->cbBaudRate->currentText(), QStringLiteral("38400"));
    QCOMPARE(form->cbComPort->currentText(), sim->devicePath());
    // Start-up keeps a candidate that cannot be opened in the list; it takes a search to drop it.
    QCOMPARE(items(form->cbComPort), QStringList({sim->devicePath(), Missing}));
    QCOMPARE(form->Connection.DevChannels(), 16);
    QCOMPARE(form->leStatus->text(), Connected);
    QVERIFY(m_fx->log.messages.isEmpty());
    // The status line's label stands right above it.
    ShowMainForm(form);
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QLabel *label = form->leStatus->EditLabel();
    QCOMPARE(label->text(), QStringLiteral("Статус устройства"));
    // bottom() is the last pixel row inside the label, so strictly less means no shared row: a
    // label ending at row 99 above a field starting at 100 passes.
    QVERIFY(label->geometry().bottom() < form->leStatus->y());
    QCOMPARE(label->x(), form->leStatus->x());
}

void TestMainWindow::unopenableFirstCandidateShowsMessagesBeforeWindow()
{
    QList<bool> visibleAtMessage;
    // Set before create(), because the error comes up while the form is starting. One failed
    // opening yields two boxes, the general message and then the port's name, and the window's
    // visibility is noted for each.
    tvx::DefaultLink().setOpenErrorFunc([&](const tvx::OpenError &error) {
        for (const PortMessages::Box &box : PortMessages::boxesFor(error)) {
            m_fx->log.messages << box.text;
            // MainForm may still be null when the message comes, and that counts as not visible.
            visibleAtMessage << (MainForm && MainForm->isVisible());
        }
    });
    TMainForm *form = create({Missing});
    ShowMainForm(form);

    QCOMPARE(m_fx->log.messages, QStringList({Expected::OpenFailed, Missing}));
    QCOMPARE(visibleAtMessage, QList<bool>({false, false}));
    QCOMPARE(form->cbComPort->currentText(), Missing);
    QCOMPARE(form->cbBaudRate->currentText(), QStringLiteral("38400"));
    QCOMPARE(form->leStatus->text(), NoDevice);
    QVERIFY(!form->BitBtn3->isEnabled());
    QVERIFY(shows(form->Image1, form->pilModels[0]));
    QCOMPARE(form->rclChanels->Count(), 0);
    QCOMPARE(form->ValueListEditor1->RowCount(), 0);
    QCOMPARE(form->GroupBox1->title(), QString());
    // No reading has taken place, so the group and the label still have the captions they were
    // designed with. A view that follows a lost device blanks them instead, see
    // portThatHangsUpShowsNoDeviceAtOnce().
    QCOMPARE(form->GroupBox2->title(), QStringLiteral("GroupBox2"));
    QCOMPARE(form->Label2->text(), QStringLiteral("Label2"));
}

void TestMainWindow::searchTriesEveryRateOfOpenPortsInOrder()
{
    auto silent = std::shared_ptr<DeviceSimulator>(startSimulator(16, 38400));
    // This port opens and takes every frame but does not answer, so the search has to go through
    // all its rates before moving on.
    silent->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    auto device = std::shared_ptr<DeviceSimulator>(startSimulator(16, 9600));
    m_fx->sims << silent << device;
    TMainForm *form = create({silent->devicePath(), Missing, device->devicePath()});
    // Start-up has already sent to the first candidate at 38400. Left in, that line would come
    // ahead of the search's own rates.
    silent->clearReceived();
    device->clearReceived();
    m_fx->log.messages.clear();

    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);

    QCOMPARE(silent->receivedLineBauds(), AllRates);
    // 9600 is the fifth rate, so five lines reach the device up to its answer. Only these are
    // compared, as the readings that fill the device view follow them at 9600.
    QCOMPARE(device->receivedLineBauds().mid(0, 5), AllRates.mid(0, 5));
    // The search leaves the box with the ports that could be opened, in the candidates' order.
    QCOMPARE(items(form->cbComPort), QStringList({silent->devicePath(), device->devicePath()}));
    QCOMPARE(form->cbComPort->currentText(), device->devicePath());
    QCOMPARE(form->cbBaudRate->currentText(), QStringLiteral("9600"));
    QCOMPARE(form->Connection.PortName, device->devicePath());
    QCOMPARE(form->Connection.PortBaud, 9600);
    QCOMPARE(form->Connection.DevChannels(), 16);
    QCOMPARE(form->leStatus->text(), Connected);
    QVERIFY(m_fx->log.messages.isEmpty()); // the probe skipped the missing port quietly
}

void TestMainWindow::searchWithNothingToOpenTriesNothing()
{
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(8));
    m_fx->sims << sim;
    TMainForm *form = create({sim->devicePath(), Missing});
    QCOMPARE(form->Connection.DevChannels(), 8);
    // The device goes away and the candidates are gone.
    sim->stop();
    m_fx->log.messages.clear();

    form->BitBtn2Click();

    QCOMPARE(form->cbComPort->count(), 0);
    QVERIFY(m_fx->log.messages.isEmpty());
    // The failed search also leaves no port open from the connection that start-up had made.
    QVERIFY(!hPort());
    // -1 stands for no device. It differs from 0, which a device may truly report, as the "none"
    // row of deviceView() does.
    QCOMPARE(form->Connection.DevChannels(), -1);
    QCOMPARE(form->leStatus->text(), NoDevice);
    QVERIFY(shows(form->Image1, form->pilModels[0]));
}

void TestMainWindow::nestedHandlerStartsNothingDuringSearch_data()
{
    QTest::addColumn<QString>("handler");
    QTest::newRow("connect") << QStringLiteral("connect");
    // A second click on the search button stops the search instead: see
    // tst_searchstop.
    QTest::newRow("parameters confirmed") << QStringLiteral("parameters");
    QTest::newRow("channel switch") << QStringLiteral("channel");
}

void TestMainWindow::nestedHandlerStartsNothingDuringSearch()
{
    QFETCH(QString, handler);
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(8, 19200));
    m_fx->sims << sim;
    TMainForm *form = create({sim->devicePath()});
    std::unique_ptr<TParamsForm> params(CreateParamsForm());
    // The device runs at 19200, so the start-up attempt at 38400 cannot reach it. Connecting by
    // hand at the right rate gives the window a device and a channel item 0, which the "channel"
    // row hands to its handler.
    form->cbBaudRate->setCurrentIndex(form->cbBaudRate->findText(QStringLiteral("19200")));
    form->BitBtn1Click();
    QCOMPARE(form->leStatus->text(), Connected);
    sim->clearReceived();

    // Every time the search lets the event loop run with a port open that
    // it is trying, the user acts again; a parameters dialog that opens is
    // confirmed at once.
    int nested = 0;
    bool dialogShown = false;
    // A repeating timer of 0 ms fires on each pass of the event loop, so a dialog that opened
    // would be confirmed and closed instead of blocking the test for good.
    QTimer confirm; // a timer of its own: the user's may be the one waiting
    connect(&confirm, &QTimer::timeout, [&] {
        if (params->isVisible()) {
            dialogShown = true;
            params->BitBtn1->click();
        }
    });
    confirm.start(0);
    QTimer user;
    connect(&user, &QTimer::timeout, [&] {
        // Counts just the moments when a port is open, as those are the ones where a nested
        // handler could get between a request and its reply.
        if (!hPort())
            return;
        ++nested;
        if (handler == QLatin1String("connect"))
            form->BitBtn1Click();
        else if (handler == QLatin1String("parameters"))
            form->BitBtn3Click();
        else
            form->rclChanelsChange(form->rclChanels, 0, cbChecked);
    });
    user.start(0);
    form->BitBtn2Click();
    user.stop();
    confirm.stop();

    // Without this the test would also pass if the event loop had not run during the search and no
    // handler had been called.
    QVERIFY(nested > 0);
    QVERIFY(!dialogShown);
    // Only the search's own exchanges: one reading per rate up to the
    // device's, then the device view's parameters and channel states.
    const QByteArray read = BuildFrame(CmdReadChannels, QByteArray());
    // The first four readings are the four rates up to 19200; the record and the second channel
    // reading fill the view. A nested handler that got through would add a frame and break the
    // list.
    QCOMPARE(sim->receivedFrames(),
             QList<QByteArray>({read, read, read, read, BuildFrame(CmdReadParams, QByteArray()), read}));
    QCOMPARE(sim->receivedLineBauds().mid(0, 4), AllRates.mid(0, 4));
    QCOMPARE(form->Connection.DevChannels(), 8);
    QCOMPARE(form->leStatus->text(), Connected);
    // The "channel" row asked for channel 0 to be switched on. The item stays clear because the
    // request was dropped, not put off until after the search.
    QVERIFY(!form->rclChanels->ItemChecked(0));
    QVERIFY(m_fx->log.messages.isEmpty());
}

void TestMainWindow::nestedHandlerSendsNothingWhileDialogIsUp_data()
{
    QTest::addColumn<QString>("handler");
    // The row's name is also the handler's name, so a failure report says which handler it was.
    for (const char *handler : {"connect", "search", "parameters", "channel"})
        QTest::newRow(handler) << QString::fromLatin1(handler);
}

// The parameters dialog runs an event loop of its own: a handler of the main
// window reached through it (a timer, a signal that closes the windows) sends
// nothing to the device, and the dialog does not open over itself.
void TestMainWindow::nestedHandlerSendsNothingWhileDialogIsUp()
{
    QFETCH(QString, handler);
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(8));
    m_fx->sims << sim;
    TMainForm *form = create({sim->devicePath()});
    // The dialog has to exist before BitBtn3Click() can show it. The test holds it, so it can also
    // aim the timer at it and close it.
    std::unique_ptr<TParamsForm> params(CreateParamsForm());
    sim->clearReceived();

    // A value that no simulator would report. If the dialog does not open and the lambda does not
    // run, the comparison with an empty list fails instead of passing unnoticed.
    QList<QByteArray> sentWhileUp = {"not run"};
    TMainForm::Activity whileUp = TMainForm::Activity::Idle;
    // Queued before the dialog opens, so it fires inside the dialog's own event loop, while
    // BitBtn3Click() is still waiting below.
    QTimer::singleShot(0, params.get(), [&] {
        whileUp = form->CurrentActivity();
        if (handler == QLatin1String("connect"))
            form->BitBtn1Click();
        else if (handler == QLatin1String("search"))
            form->BitBtn2Click();
        else if (handler == QLatin1String("parameters"))
            form->BitBtn3Click();
        else
            form->rclChanelsChange(form->rclChanels, 0, cbChecked);
        // Taken before the dialog closes, because the view reads the device again afterwards and
        // those frames would be mixed in.
        sentWhileUp = sim->receivedFrames();
        params->reject();
    });
    form->BitBtn3Click();
    // The global is cleared before params deletes the dialog at the end of the test.
    ParamsForm = nullptr;

    QCOMPARE(whileUp, TMainForm::Activity::Editing);
    QCOMPARE(sentWhileUp, QList<QByteArray>());
    // Only the view's reading after the dialog: the record, then the channels.
    QCOMPARE(sim->receivedFrames(), QList<QByteArray>({BuildFrame(CmdReadParams, QByteArray()),
                                                       BuildFrame(CmdReadChannels, QByteArray())}));
    QVERIFY(!form->rclChanels->ItemChecked(0));
    QCOMPARE(form->CurrentActivity(), TMainForm::Activity::Idle);
}

void TestMainWindow::vanishedPortIsSkippedForRestOfSearch()
{
    // Not added to the fixture's list on purpose: this must be the last reference, so that
    // resetting it really ends the simulator in the middle of the search.
    auto vanishing = std::shared_ptr<DeviceSimulator>(startSimulator(16, 300, QStringLiteral("ttyV0")));
    auto device = std::shared_ptr<DeviceSimulator>(startSimulator(24, 115200, QStringLiteral("ttyV1")));
    m_fx->sims << device;
    TMainForm *form = create({QStringLiteral("ttyV0"), QStringLiteral("ttyV1")});
    m_fx->log.messages.clear();

    // The adapter of the first port is pulled after its first rate.
    QTimer pull;
    connect(&pull, &QTimer::timeout, [&] {
        // The status line names the port and rate being tried. Seeing the second rate, 57600,
        // proves that the port opened and went through its first. Later ticks find the pointer
        // already empty, and resetting it again does nothing.
        if (form->leStatus->text() == Expected::Checking(QStringLiteral("ttyV0"), 57600))
            vanishing.reset();
    });
    pull.start(0);
    form->BitBtn2Click();
    pull.stop();

    // Makes sure the port was in fact pulled; otherwise the messages below would have come from
    // something else.
    QVERIFY(!vanishing);
    // One pair of messages for the whole search: after the first failed opening the port's
    // remaining rates are not tried, or each would have added a pair.
    QCOMPARE(m_fx->log.messages, QStringList({Expected::OpenFailed,
                                           QStringLiteral("ttyV0")}));
    QCOMPARE(form->Connection.PortName, QStringLiteral("ttyV1"));
    QCOMPARE(form->Connection.DevChannels(), 24);
    QCOMPARE(form->leStatus->text(), Connected);
}

// A driver that cannot make one rate fails only that rate's setting: the
// port opened, and the device on it answers at a later rate.
void TestMainWindow::rateRefusedByDriverKeepsPortInSearch()
{
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(16, 9600));
    m_fx->sims << sim;
    TMainForm *form = create({sim->devicePath()});
    m_fx->log.messages.clear();

    // Set for the search alone, so that neither the start-up connection nor a later test has a
    // rate refused.
    qputenv("TX8_REFUSE_BAUD", "115200");
    form->BitBtn2Click();
    qunsetenv("TX8_REFUSE_BAUD");

    // Exactly one message, for the one refused rate. A port given up at this point would not have
    // been found at 9600, which comes later in the order.
    QCOMPARE(m_fx->log.messages, QStringList({Expected::RateRefused}));
    QCOMPARE(form->Connection.PortBaud, 9600);
    QCOMPARE(form->cbBaudRate->currentText(), QStringLiteral("9600"));
    QCOMPARE(form->Connection.DevChannels(), 16);
    QCOMPARE(form->leStatus->text(), Connected);
    QVERIFY(sim->receivedLineBauds().contains(9600));
}

void TestMainWindow::recordOfEarlierDeviceIsNeverOffered_data()
{
    // The fault travels as an int and is cast back to SimFault in the test.
    QTest::addColumn<int>("fault"); // of the second device's record read
    QTest::addColumn<int>("faultArg");
    QTest::newRow("no reply") << int(SimFault::Silence) << 0;
    QTest::newRow("error status") << int(SimFault::BadStatus) << 0;
    // One byte short: a record is ten bytes, made of the flags, the time and eight password bytes.
    QTest::newRow("record of 9 bytes") << int(SimFault::PayloadLength) << 9;
}

// A device that answers the channel read but not the record read can be
// switched, but the parameters button stays off: the record in hand is the
// earlier device's, password included, and must never be written to it.
void TestMainWindow::recordOfEarlierDeviceIsNeverOffered()
{
    QFETCH(int, fault);
    QFETCH(int, faultArg);
    auto first = std::shared_ptr<DeviceSimulator>(startSimulator(16));
    // Each byte of this record differs from zero, so anything of it left over after the second
    // connection would show.
    first->edit([](DeviceModel &m) { m.setParams({0x05, 20, {1, 2, 3, 4, 5, 6, 7, 8}}); });
    auto second = std::shared_ptr<DeviceSimulator>(startSimulator(8));
    // The fault is tied to the record read, so the channel read still succeeds and the device
    // counts as connected.
    second->edit([&](DeviceModel &m) { m.setFault(SimFault(fault), faultArg, CmdReadParams); });
    m_fx->sims << first << second;
    TMainForm *form = create({first->devicePath(), second->devicePath()});
    QVERIFY(form->BitBtn3->isEnabled());
    // Proves that the first device's record, down to its last password byte, was in hand before
    // the switch. Without that the checks below would show nothing.
    QCOMPARE(form->Connection.DevParams.PassWord[7], quint8(8));

    form->cbComPort->setCurrentIndex(1);
    form->BitBtn1Click();

    QCOMPARE(form->Connection.DevChannels(), 8);
    QCOMPARE(form->leStatus->text(), Connected);
    QVERIFY(!form->BitBtn3->isEnabled());
    QCOMPARE(recordBytes(form->Connection.DevParams), QByteArray(10, '\0'));
    // The channel count comes from the channel read, so its row is there even without a record.
    QCOMPARE(form->ValueListEditor1->RowCount(), 1);

    // Still a device to switch.
    clickCheckBox(form->rclChanels, 2);
    QVERIFY(form->rclChanels->ItemChecked(2));
    QVERIFY(second->model().channelState(2));
}

void TestMainWindow::manualAttemptOnOtherPortEndsConnection()
{
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(8));
    auto other = std::shared_ptr<DeviceSimulator>(startSimulator(8));
    other->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    m_fx->sims << sim << other;
    TMainForm *form = create({sim->devicePath(), other->devicePath()});
    QCOMPARE(form->leStatus->text(), Connected);

    // Choosing another port does not connect by itself; the attempt starts with the click.
    form->cbComPort->setCurrentIndex(1);
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);

    // The earlier device still answers on its own port, but the attempt on another one has ended
    // that connection, and its failure does not bring it back.
    QCOMPARE(form->Connection.DevChannels(), -1);
    QCOMPARE(form->leStatus->text(), NoDevice);
    QCOMPARE(form->cbComPort->currentText(), other->devicePath());
    QVERIFY(hPort()); // it opened; only the device did not answer
}

void TestMainWindow::deviceView_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("picture");
    QTest::newRow("8") << 8 << QStringLiteral("Mirvex Tarnix8") << 1;
    QTest::newRow("16") << 16 << QStringLiteral("Mirvex Tarnix16") << 2;
    QTest::newRow("24") << 24 << QStringLiteral("Mirvex Tarnix24") << 3;
    QTest::newRow("32") << 32 << QStringLiteral("Mirvex Tarnix32") << 4;
    // A count outside 8, 16, 24 and 32 still gives a working view, with the caption of the
    // 8-channel model and picture 5. A device without channels is treated the same way.
    QTest::newRow("40") << 40 << QStringLiteral("Mirvex Tarnix8") << 5;
    QTest::newRow("none") << 0 << QStringLiteral("Mirvex Tarnix8") << 5;
}

void TestMainWindow::deviceView()
{
    QFETCH(int, channels);
    QFETCH(QString, caption);
    QFETCH(int, picture);
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(channels));
    // Channel 15 is set for every row, though the 8-channel device and the one without channels
    // have no item for it. There the view must leave it out, and with 16 or more it must tick
    // items 0 and 15.
    sim->edit([](DeviceModel &m) { m.setChannelState(0, true); m.setChannelState(15, true); });
    m_fx->sims << sim;
    TMainForm *form = create({sim->devicePath()});

    QCOMPARE(form->GroupBox1->title(), caption);
    QVERIFY(shows(form->Image1, QPixmap(QStringLiteral(":/models/model%1.png").arg(picture))));
    QCOMPARE(form->leStatus->text(), Connected);
    QVERIFY(form->BitBtn3->isEnabled());
    QCOMPARE(form->rclChanels->Count(), channels);
    for (int i = 0; i < channels; ++i) {
        QCOMPARE(form->rclChanels->item(i)->text(), QStringLiteral("Канал %1").arg(i + 1));
        QCOMPARE(form->rclChanels->ItemChecked(i), i == 0 || i == 15);
    }
    QCOMPARE(form->ValueListEditor1->Key(0), QStringLiteral("Количество каналов:"));
    QCOMPARE(form->ValueListEditor1->Value(0), QString::number(channels));
}

void TestMainWindow::parameterRows_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("softTime");
    QTest::addColumn<QStringList>("options");
    // The four low bits of the flags give the four option rows, lowest bit first: 0x05 is binary
    // 0101, so the rows read yes, no, yes, no.
    QTest::newRow("0x05") << 0x05 << 20 << QStringList({"Да", "Нет", "Да", "Нет"});
    // None of the high four bits has a row, so 0xF0 shows four times no, the same as 0 would.
    QTest::newRow("0xF0") << 0xF0 << 0 << QStringList({"Нет", "Нет", "Нет", "Нет"});
    // 0x0A is binary 1010, the reverse of the first row's pattern, and 255 is the largest time
    // that fits the record's byte.
    QTest::newRow("0x0A, 255 ms") << 0x0A << 255 << QStringList({"Нет", "Да", "Нет", "Да"});
}

void TestMainWindow::parameterRows()
{
    QFETCH(int, flags);
    QFETCH(int, softTime);
    QFETCH(QStringList, options);
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(16));
    sim->edit([&](DeviceModel &m) { m.setParams({quint8(flags), quint8(softTime), {0, 1, 2, 3, 4, 5, 6, 7}}); });
    m_fx->sims << sim;
    TMainForm *form = create({sim->devicePath()});

    const TValueListEditor *table = form->ValueListEditor1;
    // The count, the password, the delay and four options make seven rows.
    QCOMPARE(table->RowCount(), 7);
    const QStringList keys = {"Количество каналов:", "Пароль ручного контроля:", "Задержка при коммутации (мс):",
                              "Звуковой сигнал при нажатии:", "Управление с локальной клавиатуры:",
                              "«Мягкая» коммутация каналов:", "Восстанавливать значения каналов при включении:"};
    // The password row shows dots in place of the bytes 0 to 7 that the device holds, so the
    // password is not readable from the window.
    const QStringList values = QStringList({"16", "••••-••••", QString::number(softTime)}) + options;
    for (int row = 0; row < 7; ++row) {
        QCOMPARE(table->Key(row), keys[row]);
        QCOMPARE(table->Value(row), values[row]);
    }
    // The flags are kept whole, including high bits that no row shows, as in 0xF0.
    QCOMPARE(form->Connection.DevParams.Flags, quint8(flags));
}

void TestMainWindow::failedReadParamsLeavesCountRowOnly()
{
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(16));
    sim->edit([](DeviceModel &m) { m.setFault(SimFault::PayloadLength, 9, CmdReadParams); });
    m_fx->sims << sim;
    TMainForm *form = create({sim->devicePath()});
    QCOMPARE(form->ValueListEditor1->RowCount(), 1);
    // Whether a device is connected rests on the channel read, so a bad record costs the parameter
    // rows but neither the status nor the channel list.
    QCOMPARE(form->leStatus->text(), Connected);
    QCOMPARE(form->rclChanels->Count(), 16);
}

void TestMainWindow::tickingChannelSwitchesItThenReadsAll_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("click on the box") << false;
    QTest::newRow("space on the selected item") << true;
}

void TestMainWindow::tickingChannelSwitchesItThenReadsAll()
{
    QFETCH(bool, byKey);
    const auto [sim, form] = m_fx->showOnDevice(8);
    // The helper returns the form along with its simulator, and a test goes no further without a
    // form, as every later line uses it.
    QVERIFY(form);
    sim->clearReceived();

    if (byKey) {
        // Space acts on the current item and reaches the list only when it has the focus, so both
        // are set before the key is sent.
        form->rclChanels->setCurrentRow(2);
        form->rclChanels->setFocus();
        QTest::keyClick(form->rclChanels, Qt::Key_Space);
    } else {
        clickCheckBox(form->rclChanels, 2);
    }

    // One frame to switch and one to read all channels, in that order and nothing more. The
    // reading is what makes the window show the device's state instead of the user's wish.
    QCOMPARE(sim->receivedFrames(), QList<QByteArray>({bytes("E204440250"), bytes("E2034711")}));
    QVERIFY(sim->model().channelState(2));
    QVERIFY(form->rclChanels->ItemChecked(2));
    QVERIFY(!form->PortBusy());
}

void TestMainWindow::refusedSwitchGetsItsTickBack()
{
    const auto [sim, form] = m_fx->showOnDevice(8, [](DeviceModel &m) { m.setFault(SimFault::RefuseSwitches); });
    QVERIFY(form);
    sim->clearReceived();

    clickCheckBox(form->rclChanels, 2);

    // The refusal does not cut the sequence short: the reading still follows, and its answer takes
    // the tick off again.
    QCOMPARE(sim->receivedFrames(), QList<QByteArray>({bytes("E204440250"), bytes("E2034711")}));
    QVERIFY(!form->rclChanels->ItemChecked(2));
    QVERIFY(!GetChannel(2));
}

void TestMainWindow::silentDeviceAfterSwitchShowsNoDevice()
{
    const auto [sim, form] = m_fx->showOnDevice(16);
    QVERIFY(form);
    // Silenced after the view is up, so the list has items to click and the switch is the first
    // exchange to fail.
    sim->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });

    clickCheckBox(form->rclChanels, 0);

    QCOMPARE(form->Connection.DevChannels(), -1);
    QCOMPARE(form->leStatus->text(), NoDevice);
    QVERIFY(shows(form->Image1, form->pilModels[0]));
    QCOMPARE(form->rclChanels->Count(), 0);
    QCOMPARE(form->ValueListEditor1->RowCount(), 0);
    // After a failed exchange the model's caption stays, unlike after a port that hangs up, where
    // the group captions are blanked too.
    QCOMPARE(form->GroupBox1->title(), QStringLiteral("Mirvex Tarnix16"));
    QVERIFY(!form->BitBtn3->isEnabled());
    QVERIFY(!form->PortBusy());
    // The failed refresh leaves the window writing no ticks of its own: the
    // user's next tick is the user's.
    QVERIFY(!form->SysChange());
    QCOMPARE(form->CurrentActivity(), TMainForm::Activity::Idle);
}

// The device goes while the window waits for the user (the simulator ends,
// as an adapter does when pulled): the no-device view comes by itself, with
// nothing sent to find out, and nothing of the device stays on show.
void TestMainWindow::portThatHangsUpShowsNoDeviceAtOnce()
{
    // A fixed name lets the device come back at the same place later in the test.
    const QString link = QStringLiteral("ttyV1");
    m_fx->addDevice(16, 38400, link);
    TMainForm *form = create({link});
    QCOMPARE(form->leStatus->text(), Connected);
    QCOMPARE(form->rclChanels->Count(), 16);
    QVERIFY(!form->Label2->text().isEmpty());
    int sent = 0;
    // Counts what goes out and leaves replies alone. It refers to a local variable, so it has to
    // be taken off the link before the test returns, as the link lives on.
    tvx::DefaultLink().setTraceFunc([&sent](bool outgoing, quint8, const QByteArray &) { sent += outgoing ? 1 : 0; });

    // The test took no reference of its own from addDevice(), so dropping the list's entry ends
    // the simulator.
    m_fx->sims.removeOne(m_fx->sims.first()); // the device is gone
    // The hang-up is noticed in the event loop, so this waits with the loop running. A plain
    // comparison would look too early.
    QTRY_COMPARE(form->leStatus->text(), NoDevice);
    QCOMPARE(sent, 0);
    QCOMPARE(form->Connection.DevChannels(), -1);
    QVERIFY(shows(form->Image1, form->pilModels[0]));
    QCOMPARE(form->rclChanels->Count(), 0);
    QCOMPARE(form->ValueListEditor1->RowCount(), 0);
    QCOMPARE(form->GroupBox1->title(), QString());
    QCOMPARE(form->GroupBox2->title(), QString());
    QCOMPARE(form->Label2->text(), QString());
    QVERIFY(!form->BitBtn3->isEnabled());
    QCOMPARE(form->CurrentActivity(), TMainForm::Activity::Idle);

    // Back again: "Подключиться" finds it as ever.
    tvx::DefaultLink().setTraceFunc(nullptr);
    m_fx->addDevice(16, 38400, link);
    form->BitBtn1->click();
    QCOMPARE(form->leStatus->text(), Connected);
    QCOMPARE(form->GroupBox1->title(), QStringLiteral("Mirvex Tarnix16"));
    QCOMPARE(form->rclChanels->Count(), 16);
    QVERIFY(!form->Label2->text().isEmpty());
}

// Ports that come while the window is open join its list after the
// candidates, named with their adapters; they leave when they go, but for
// the one chosen, and an adapter chosen by its stable name stays chosen
// when the kernel numbers it anew. Nothing is opened for any of it.
void TestMainWindow::portListFollowsPortsThatComeAndGo()
{
    FakeSystem system;
    DeviceSimulator *sim = m_fx->addDevice(16);
    // Built by hand instead of through create(), because the made-up system root must be in place
    // before FormCreate() first lists the ports.
    auto *form = new TMainForm({sim->devicePath()});
    m_fx->form.reset(form);
    MainForm = form;
    form->SetSystemRoot(system.root());
    form->FormCreate();
    QCOMPARE(items(form->cbComPort), QStringList{sim->devicePath()});
    sim->clearReceived();

    system.addUsb(QStringLiteral("ttyUSB12"), QStringLiteral("1-3"),
                  {{"idVendor", "0403"}, {"serial", "A12345"}, {"product", "FT232R USB UART"}});
    system.addById(FtdiById, QStringLiteral("ttyUSB12"));
    system.addUsb(QStringLiteral("ttyACM3"), QStringLiteral("1-4"), {{"idVendor", "2341"}}, true);
    // The candidate stays first and the new ports follow in the order of their names, not of their
    // arrival: ttyACM3 came last but stands before ttyUSB12. It has no product or serial here, so
    // it is shown by its bare name.
    QTRY_COMPARE(items(form->cbComPort),
                 (QStringList{sim->devicePath(), "ttyACM3", "ttyUSB12 — FT232R USB UART (A12345)"}));
    // The entry's text carries the adapter's description, so the name to open has to come from
    // PortAt(), not from the box.
    QCOMPARE(form->PortAt(2), QStringLiteral("ttyUSB12"));
    QCOMPARE(form->cbComPort->currentIndex(), 0); // the connection's port stays chosen

    form->cbComPort->setCurrentIndex(2);
    system.removeNode(QStringLiteral("ttyACM3"));
    system.removeNode(QStringLiteral("ttyUSB12"));
    QFile::remove(system.byIdPath(FtdiById));
    // Both nodes are gone, yet just ttyACM3 leaves the list: ttyUSB12 is the chosen entry and is
    // held.
    QTRY_COMPARE(form->Ports().names(), (QStringList{sim->devicePath(), "ttyUSB12"}));
    QCOMPARE(form->PortAt(form->cbComPort->currentIndex()), QStringLiteral("ttyUSB12"));

    // Plugged in again, as ttyUSB13.
    system.addUsb(QStringLiteral("ttyUSB13"), QStringLiteral("1-5"),
                  {{"idVendor", "0403"}, {"serial", "A12345"}, {"product", "FT232R USB UART"}});
    // The same stable name now leads to ttyUSB13. That link, not the product or serial alone, is
    // what ties the new number to the chosen entry.
    system.addById(FtdiById, QStringLiteral("ttyUSB13"));
    // The chosen entry is renamed in place. Had the new port been added beside the old one, there
    // would be three names.
    QTRY_COMPARE(form->Ports().names(), (QStringList{sim->devicePath(), "ttyUSB13"}));
    QCOMPARE(form->PortAt(form->cbComPort->currentIndex()), QStringLiteral("ttyUSB13"));
    QVERIFY(sim->receivedFrames().isEmpty());
}

void TestMainWindow::longPortNamesShortenedInTheMiddle_data()
{
    QTest::addColumn<QStringList>("names");
    QStringList series;
    // Nine names that differ in the last digit alone, 47401 to 47409, so cutting them at the end
    // would make them look the same.
    for (int port = 47401; port <= 47409; ++port)
        series << QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
    QTest::newRow("ports of one server") << series;
    // These differ at 47 and 48, before an ending they share, so showing just the last few
    // characters would not tell them apart.
    QTest::newRow("login and host") << QStringList{QStringLiteral("rfc2217+certauth://ops@127.0.30.47:2001"),
                                                   QStringLiteral("rfc2217+certauth://ops@127.0.30.48:2001")};
    QTest::newRow("stable names") << QStringList{
        QStringLiteral("/dev/serial/by-id/usb-FTDI_Dual_RS232-HS_FT5KD2QZ-if00-port0"),
        QStringLiteral("/dev/serial/by-id/usb-FTDI_Dual_RS232-HS_FT5KD2QZ-if01-port0")};
}

// The box shows the start and the end of every entry, so that entries that
// differ only in the middle or at the end still look different; the tooltip
// and the open list show them whole.
void TestMainWindow::longPortNamesShortenedInTheMiddle()
{
    QFETCH(QStringList, names);
    TMainForm *form = create(names);
    auto *box = qobject_cast<TPortBox *>(form->cbComPort);
    QVERIFY(box);
    QStringList shown;
    for (int i = 0; i < names.size(); ++i) {
        box->setCurrentIndex(i);
        // The text as the box draws it in the room it has, not the entry's full text.
        const QString text = box->shownText();
        // The ellipsis character proves that the name was really shortened; a box wide enough for
        // the whole name would make the checks below pass for nothing.
        QVERIFY2(text.contains(QChar(0x2026)), qPrintable(text));
        QVERIFY(text.startsWith(names[i].left(4)));
        QVERIFY(text.endsWith(names[i].right(2)));
        QCOMPARE(box->toolTip(), names[i]);
        // Compared with every entry shown before it, so a shortening that is right for one name
        // but alike for two fails.
        QVERIFY(!shown.contains(text));
        shown << text;
    }
    // The open list gets its width when it is shown, so it has to be open before it is measured.
    box->showPopup();
    int widest = 0;
    for (const QString &name : names)
        widest = qMax(widest, box->view()->fontMetrics().horizontalAdvance(name));
    QVERIFY2(box->view()->width() >= widest, qPrintable(QStringLiteral("%1 < %2").arg(box->view()->width()).arg(widest)));
    box->hidePopup();
}

void TestMainWindow::itemsRebuiltOnlyAfterNoDeviceView()
{
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(8));
    m_fx->sims << sim;
    TMainForm *form = create({sim->devicePath()});
    // Kept to compare identity: the same address after a new connection means the item was left in
    // place and not made anew with the same text. It is not used once the list has been emptied
    // below.
    QListWidgetItem *first = form->rclChanels->item(0);

    form->BitBtn1Click(); // same device, same count: the items stay
    QCOMPARE(form->rclChanels->item(0), first);

    // The silence brings the no-device view, which clears the items, so the next connection has to
    // build all eight again.
    sim->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    form->BitBtn1Click();
    QCOMPARE(form->rclChanels->Count(), 0);
    sim->edit([](DeviceModel &m) { m.setFault(SimFault::None); });
    form->BitBtn1Click();
    QCOMPARE(form->rclChanels->Count(), 8);
    QCOMPARE(form->rclChanels->item(7)->text(), QStringLiteral("Канал 8"));
}

void TestMainWindow::readingDateAndTimeFollowLocale()
{
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(8));
    m_fx->sims << sim;
    // The reading happens somewhere within create(), so the time shown must lie between the two
    // clock readings around it.
    const QTime before = QTime::currentTime();
    TMainForm *form = create({sim->devicePath()});
    const QTime after = QTime::currentTime();

    QCOMPARE(form->GroupBox2->title(), QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    const QString format = TimeWithSecondsFormat(QLocale::system());
    // Read back with the same format the window writes in, so the test holds for any locale, with
    // or without AM and PM.
    const QTime shown = QLocale::system().toTime(form->Label2->text(), format);
    QVERIFY2(shown.isValid(), qPrintable(form->Label2->text()));
    // The window shows whole seconds, so the lower bound loses its milliseconds too: with a start
    // at 12:00:05.700, a shown 12:00:05 is right though it looks earlier.
    QVERIFY(shown >= before.addMSecs(-before.msec()) && shown <= after);
}

void TestMainWindow::keysOnFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("clicks");
    QTest::newRow("Enter") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
}

// A focused button of the main window takes Enter and Space, as in the dialog.
void TestMainWindow::keysOnFocusedButton()
{
    QFETCH(int, key);
    QFETCH(bool, clicks);
    auto sim = std::shared_ptr<DeviceSimulator>(startSimulator(8));
    m_fx->sims << sim;
    TMainForm *form = create({sim->devicePath()});
    ShowMainForm(form);
    // A control gets the keyboard focus only in an active window, so hasFocus() below would fail
    // if this did not wait.
    QVERIFY(QTest::qWaitForWindowActive(form));
    form->BitBtn1->setFocus(Qt::TabFocusReason);
    QVERIFY(form->BitBtn1->hasFocus());
    // Drops the frames of the start-up connection, so that the count below is the key's doing.
    sim->clearReceived();

    QTest::keyClick(form->BitBtn1, Qt::Key(key));
    // "Подключиться" reads the channels, then the record, then the channels.
    QCOMPARE(sim->receivedFrames().size(), clicks ? 3 : 0);
}

void TestMainWindow::checkListItemsAre17PixelsHigh()
{
    const auto [sim, form] = m_fx->showOnDevice(32);
    QVERIFY(form);

    TRzCheckList *list = form->rclChanels;
    for (int i = 0; i < list->Count(); ++i)
        QCOMPARE(list->visualItemRect(list->item(i)).height(), TRzCheckList::ItemHeight);
    // About 25 of 32 channels show at once in the list's laid-out height.
    int whole = 0;
    // Counts items that lie in the viewport with their full height; one cut by the lower edge does
    // not count.
    for (int i = 0; i < list->Count(); ++i)
        whole += list->viewport()->rect().contains(list->visualItemRect(list->item(i))) ? 1 : 0;
    QVERIFY2(whole >= 24 && whole <= 25, qPrintable(QString::number(whole)));
}

void TestMainWindow::everyItemBoxTakesClicksOverItsWidth_data()
{
    QTest::addColumn<double>("across"); // where in the box, 0 = left edge, 1 = right edge
    QTest::newRow("left") << 0.1;
    QTest::newRow("middle") << 0.5;
    QTest::newRow("right") << 0.9;
}

// A click goes to whatever control lies on top at that point of the window,
// as the window system would deliver it.
void TestMainWindow::everyItemBoxTakesClicksOverItsWidth()
{
    QFETCH(double, across);
    const auto [sim, form] = m_fx->showOnDevice(32);
    QVERIFY(form);

    TRzCheckList *list = form->rclChanels;
    for (int i = 0; i < list->Count(); ++i) {
        const QRect box = checkBoxRect(list, i);
        // Items run downwards, so once one box is out of the viewport the later ones are too.
        if (!list->viewport()->rect().contains(box))
            break; // scrolled out of sight
        // For a box 13 pixels wide, 0.9 gives int(11.7) = 11 pixels from the left edge, which is
        // still inside.
        const QPoint inList(box.left() + int(across * box.width()), box.center().y());
        const QPoint inForm = list->viewport()->mapTo(form, inList);
        // Finds the control that lies on top at this point. It is null where the form has no
        // child, which the message below allows for.
        QWidget *target = form->childAt(inForm);
        QVERIFY2(target == list->viewport(),
                 qPrintable(QStringLiteral("item %1 is covered by %2").arg(i).arg(target ? target->objectName() : "")));
        // Sent to the control found and mapped into its coordinates, so the click takes the way a
        // real one would instead of being handed straight to the list.
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(form, inForm));
        // The simulator is asked as well as the list, since a tick alone would not prove that the
        // switch reached the device.
        QVERIFY2(sim->model().channelState(i), qPrintable(QString::number(i)));
        QVERIFY(list->ItemChecked(i));
    }
}

void TestMainWindow::noControlCoversAnother()
{
    const auto [sim, form] = m_fx->showOnDevice(32);
    QVERIFY(form);
    std::unique_ptr<TParamsForm> params(CreateParamsForm());
    QVERIFY2(overlaps(form).isEmpty(), qPrintable(overlaps(form).join(QStringLiteral("; "))));
    QStringList dialogOverlaps;
    // The dialog is measured while it is open. Execute() does not return until the dialog closes,
    // so the timer has to do both the measuring and the closing.
    QTimer::singleShot(0, params.get(), [&] {
        dialogOverlaps = overlaps(params.get());
        params->reject();
    });
    // The dialog works on a copy, so the record in the form's connection stays as it was read.
    TTVXParam record = form->Connection.DevParams;
    params->Execute(record, form->Connection);
    ParamsForm = nullptr;
    QVERIFY2(dialogOverlaps.isEmpty(), qPrintable(dialogOverlaps.join(QStringLiteral("; "))));
}

void TestMainWindow::everyTextFitsItsControl_data()
{
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<Language::Lang>("lang");
    const std::pair<const char *, Language::Lang> langs[] = {{"ru", Language::Lang::Russian},
                                                             {"en", Language::Lang::English}};
    for (const char *family : {"Tahoma", "DejaVu Sans", "Nimbus Sans", "No Such Font Family"}) {
        for (const auto &[name, lang] : langs) {
            const QString row = QStringLiteral("%1, %2")
                                    .arg(QLatin1String(family) == QLatin1String("No Such Font Family")
                                             ? QStringLiteral("no such font")
                                             : QLatin1String(family),
                                         QLatin1String(name));
            QTest::newRow(qPrintable(row)) << QStringList{QLatin1String(family)} << lang;
        }
    }
}

// The forms are measured in Tahoma; in it, and in whatever stand-in the
// program picks where it is missing, no text may be cut, in either language
// (tst_mainwindow_scale2 runs this at twice the scale).
void TestMainWindow::everyTextFitsItsControl()
{
    QFETCH(QStringList, families);
    QFETCH(Language::Lang, lang);
    // The language comes before the forms are made, so that their captions are built in it from
    // the start.
    QVERIFY(Language::Apply(lang));
    // The font is loaded just for the Tahoma rows, as the second condition is not evaluated for
    // the others.
    if (families.contains(QStringLiteral("Tahoma")) && !FormFont::LoadTahoma())
        QSKIP("no Tahoma here, not even Wine's");
    if (families.size() == 1 && families[0] != QStringLiteral("No Such Font Family")
        && !QFontDatabase::hasFamily(families[0]))
        QSKIP("that font is not installed");
    const QFont before = QApplication::font();
    // Set before the forms exist, so that they are built and laid out in the font under test.
    QApplication::setFont(FormFont::Choose(families));

    const auto [sim, form] = m_fx->showOnDevice(32, [](DeviceModel &m) { m.setChannelState(31, true); });
    QVERIFY(form);
    std::unique_ptr<TParamsForm> params(CreateParamsForm());
    // Results are gathered here and judged at the end: a failing QVERIFY2 leaves the function at
    // once, and the application's font would then stay changed for the next row.
    const QStringList mainCut = cutTexts(form);
    const int clearance = warningClearance(form);

    QStringList dialogCut;
    QTimer::singleShot(0, params.get(), [&] {
        dialogCut = cutTexts(params.get());
        params->reject();
    });
    TTVXParam record = form->Connection.DevParams;
    params->Execute(record, form->Connection);
    ParamsForm = nullptr;
    QApplication::setFont(before);
    Language::Apply(Language::Lang::Russian);

    QVERIFY2(mainCut.isEmpty(), qPrintable(mainCut.join(QStringLiteral("; "))));
    QVERIFY2(dialogCut.isEmpty(), qPrintable(dialogCut.join(QStringLiteral("; "))));
    // The warning reads as a text of its own, not as running into the date.
    QVERIFY2(clearance >= 8, qPrintable(QStringLiteral("the warning ends %1 px from the date").arg(clearance)));
}

// Makes the QApplication that the widgets need and then runs the private slots of the class as
// tests.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
