// The caption bar on a host window: layout of its areas, the frame it paints,
// activation, hover, release, colours, hints, drag and the system buttons.

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

#include "CrazyHostFrame.h"
#include "CrazyToolBar.h"
#include "TRzPanel.h"

// Runs the caption bar against real host widgets and checks what comes out: rectangles, painted
// pixels, recorded system commands and window geometry. Tests mostly build a host whose bar takes
// it over on construction, then change a property or feed it events. Mouse input goes in two ways:
// straight to one widget, which the window never sees, or through the host's native window, which
// routes it to the child under the pointer and needs the host shown first. Event filters are
// installed after the bar, because Qt calls the newest filter first. Slots ending in _data fill
// the table for the slot they are named after. TRect is declared as a metatype so that it can be a
// column of such a table.
Q_DECLARE_METATYPE(TRect)

namespace {

// Records the system commands that reach the host. Installed after the bar,
// it sees every event first and passes it on.
class CommandRecorder : public QObject
{
public:
    // Commands in order of arrival, repeats included, so a test can check how often one was sent
    // as well as whether it was.
    QList<uint> commands;

protected:
    // Returning false lets the event go on to the bar's own filter and the host; returning true
    // would stop the behaviour being tested.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type check is what makes the cast below valid. It calls a function, so the event
        // type cannot be used as a switch label here.
        if (event->type() == TSysCommandEvent::eventType())
            commands << static_cast<TSysCommandEvent *>(event)->Command;
        return false;
    }
};

// Turns a rectangle into text for QCOMPARE, so a failed comparison prints all four edges.
QString str(const TRect &r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

// A host window of the given client size with the bar on it.
struct Hosted
{
    // Builds the host in the order the bar needs: border style, client size and a hand-placed
    // child first, the bar last. The bar's constructor takes the host over and grows it by 4
    // pixels on each side, so the default 632x472 becomes a 640x480 window. Tests that count in
    // window coordinates rely on that size.
    explicit Hosted(const QString &borderStyle = QStringLiteral("bsDialog"), QSize client = QSize(632, 472))
    {
        // Set before the bar exists, so that the style is already there when the constructor takes
        // the window over.
        host.setProperty("BorderStyle", borderStyle);
        host.resize(client);
        content = new QWidget(&host);
        content->setGeometry(10, 50, 100, 100);
        bar = new TCrazyToolBar(&host);
    }
    // Held by value; the child and the bar belong to it and go with it. A test may delete the bar
    // earlier, since a QObject takes itself off its parent's list when destroyed.
    QWidget host;
    QWidget *content;
    TCrazyToolBar *bar;
};

// Delivers a move directly to one widget, at a point in that widget's coordinates, before
// returning. The host's window sees neither this move nor a press before it, so the bar meets it
// as a drag whose press it never saw.
void sendMove(QWidget *to, QPoint pos, Qt::MouseButtons buttons)
{
    // A move is caused by no button, hence NoButton; the buttons held down go in the next
    // argument, and that is what decides whether it counts as a drag.
    QMouseEvent move(QEvent::MouseMove, pos, to->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &move);
}

// The panel in the bar's menu area, its mouse moves routed to the bar's drag
// as the main window routes its caption panel's.
TRzPanel *dragPanelOn(Hosted &h)
{
    auto *panel = new TRzPanel(QStringLiteral("PANEL"), &h.host);
    panel->resize(145, 28);
    // Handing the panel over places it in the menu area, so its 145 pixels of width do not last;
    // callers map points from the panel when they need screen positions.
    h.bar->SetMenuControl(panel);
    QObject::connect(panel, &TRzPanel::OnMouseMove, h.bar, &TCustomCrazyToolBar::PanelMouseMove);
    return panel;
}

// Pointer input as the window system delivers it: to the host's window, at a
// point of the screen, whatever the window's position is by then.
struct Pointer
{
    // The host must have been shown before anything is sent, since windowHandle() has no window to
    // give until one has been created.
    QWidget *host;
    void send(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // Worked out afresh for each event, because a drag moves the window between events. With
        // the window moved from (100, 100) to (110, 108), the screen point (150, 130) goes from
        // local (50, 30) to (40, 22).
        const QPointF local = global - host->geometry().topLeft();
        QMouseEvent e(type, local, local, global, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(host->windowHandle(), &e);
    }
    // The button set is the state after the event, as Qt has it: a press already includes its own
    // button, and a release no longer does.
    void press(QPoint global) { send(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton); }
    void move(QPoint global, Qt::MouseButtons buttons) { send(QEvent::MouseMove, global, Qt::NoButton, buttons); }
    void release(QPoint global) { send(QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton); }
};

// Records the types of the events that reach an object.
class EventRecorder : public QObject
{
public:
    QList<int> seen;

protected:
    // Notes the type and lets the event through, so that the objects behind this filter still get
    // it.
    bool eventFilter(QObject *, QEvent *event) override
    {
        seen << event->type();
        return false;
    }
};

// A host that records the events its own handler gets.
class RecordingHost : public QWidget
{
public:
    QList<int> seen;

protected:
    // Reached only by events that no filter has swallowed, so a type listed here proves that the
    // bar passed it on.
    bool event(QEvent *event) override
    {
        seen << event->type();
        return QWidget::event(event);
    }
};

// Contrast of two colours from their relative luminance (1 to 21).
double contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) {
        // Undoes the sRGB curve for one channel. Values 0 to 10 take the straight part, since 10 /
        // 255 is about 0.0392; from 11 on the power applies.
        const auto linear = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so white has luminance 1 and black 0.
        return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    // Putting the lighter colour on top makes the order of the arguments irrelevant. Black with
    // white gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Light text on dark surfaces. Each call sets the role for all colour groups at once, so active
// and inactive windows look the same.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x4f, 0x7f));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Mid, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    return p;
}

} // namespace

// Qt Test finds the private slots by name and runs a test once for each row of its _data slot.
// Each test builds its own widgets, so none depends on what an earlier one left behind; the one
// that changes the application palette puts it back.
class TestCaptionBar : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void rightMenuControl();
    void toolBarControlCountsOnlyWhileVisible();
    void takeoverInsetsClientArea();
    void hostKeepsItsEventsLayoutAndHiddenControls();
    void secondBarLeavesHostToTheFirst();
    void framePixels_data();
    void framePixels();
    void activationFollowsHost();
    void hoverInvalidatesOnlyWhenRegionChanges();
    void releaseGivesHostItsFrameBack_data();
    void releaseGivesHostItsFrameBack();
    void colourChangeNotifiesHost_data();
    void colourChangeNotifiesHost();
    void colourChangeRepaintsFrame();
    void emptyHintSwitchesHintOff();
    void dragStartsWithLeftButtonInsideMenuArea_data();
    void dragStartsWithLeftButtonInsideMenuArea();
    void panelRoutedToPanelMouseMoveDrags();
    void onePressMovesWindowOnce_data();
    void onePressMovesWindowOnce();
    void frameEdgesResizeSizeableHost_data();
    void frameEdgesResizeSizeableHost();
    void pointerStateFollowsPressDragAndRelease_data();
    void pointerStateFollowsPressDragAndRelease();
    void minimiseRepaintsFrameThenMinimises();
    void pressAfterRefusedMinimiseIsNotLost();
    void closeButtonClosesHost();
    void fitToScreen_data();
    void fitToScreen();
    void reachablePlace_data();
    void reachablePlace();
    void windowMovedOutOfReachComesBack();
    void glyphs_data();
    void glyphs();
    void glyphCentredOnButton();
    void glyphsReadOnTheBar_data();
    void glyphsReadOnTheBar();
};

// Expected geometry in bar coordinates for a client width of 632. The buttons are 20 pixels square
// with 3 pixels around the group, so the system area is 3 + 2 * 20 + 3 = 46 wide with two buttons
// and 66 with three.
void TestCaptionBar::layout_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("menuHeight");
    QTest::addColumn<TRect>("sysMenu");
    QTest::addColumn<TRect>("menu");
    QTest::addColumn<int>("height");
    QTest::addColumn<QPoint>("minimize");
    QTest::addColumn<QPoint>("close");
    QTest::addColumn<bool>("fitShown");
    const int w = 632;
    // The menu area ends at 32 and a 28-pixel panel sits at its bottom, hence the top of 4. The
    // bar is 2 pixels higher than that, 34. The system area starts at 2, which puts the buttons at
    // 2 + 3 = 5.
    QTest::newRow("dialog, 28-pixel panel") << "bsDialog" << 28 << TRect{w - 46, 2, w, 28} << TRect{34, 4, w - 46, 32}
                                            << 34 << QPoint(w - 43, 5) << QPoint(w - 23, 5) << false;
    QTest::newRow("sizeable, 28-pixel panel") << "bsSizeable" << 28 << TRect{w - 66, 2, w, 28} << TRect{34, 4, w - 66, 32}
                                              << 34 << QPoint(w - 63, 5) << QPoint(w - 23, 5) << true;
    // Without a panel the menu area keeps its full 32 pixels and the system area moves up to 0, so
    // the buttons are at 3.
    QTest::newRow("no menu control") << "bsDialog" << 0 << TRect{w - 46, 0, w, 26} << TRect{34, 0, w - 46, 32}
                                     << 34 << QPoint(w - 43, 3) << QPoint(w - 23, 3) << false;
    // A panel higher than 32 starts at 0 and pushes the bar's height up: 40 + 2 = 42. The buttons
    // stay at the top and are not centred on the panel.
    QTest::newRow("40-pixel panel") << "bsSingle" << 40 << TRect{w - 46, 0, w, 26} << TRect{34, 0, w - 46, 40}
                                    << 42 << QPoint(w - 43, 3) << QPoint(w - 23, 3) << false;
    QTest::newRow("undeclared style is sizeable") << "" << 28 << TRect{w - 66, 2, w, 28} << TRect{34, 4, w - 66, 32}
                                                  << 34 << QPoint(w - 63, 5) << QPoint(w - 23, 5) << true;
}

void TestCaptionBar::layout()
{
    QFETCH(QString, style);
    QFETCH(int, menuHeight);
    QFETCH(TRect, sysMenu);
    QFETCH(TRect, menu);
    QFETCH(int, height);
    QFETCH(QPoint, minimize);
    QFETCH(QPoint, close);
    QFETCH(bool, fitShown);
    Hosted h(style);
    // Stays null in the row with height 0, where the bar has no menu control and the panel check
    // below is skipped.
    TRzPanel *panel = nullptr;
    if (menuHeight) {
        panel = new TRzPanel(QStringLiteral("PANEL"), &h.host);
        panel->resize(145, menuHeight);
        h.bar->SetMenuControl(panel);
    }
    // The host is not shown in this test, so the layout is asked for directly before the
    // rectangles are read.
    h.bar->AlignControls();

    QCOMPARE(h.bar->width(), 632);
    QCOMPARE(str(h.bar->FSysMenuRect), str(sysMenu));
    QCOMPARE(str(h.bar->FMenuRect), str(menu));
    QCOMPARE(h.bar->height(), height);
    QCOMPARE(h.bar->fSysBtnMin->geometry(), QRect(minimize, QSize(20, 20)));
    QCOMPARE(h.bar->fSysBtnClose->geometry(), QRect(close, QSize(20, 20)));
    // isVisible() would be no use here: it is false for every child of a window that is not shown.
    QCOMPARE(!h.bar->fSysBtnMax->isHidden(), fitShown);
    // The fit button goes between the other two. In the sizeable rows minimise is at 632 - 63 =
    // 569, fit at 589 and close at 609.
    if (fitShown)
        QCOMPARE(h.bar->fSysBtnMax->pos(), minimize + QPoint(20, 0));
    // The panel fills the menu area and does not keep its width of 145: in the first row it runs
    // from 34 to 586.
    if (panel)
        QCOMPARE(panel->geometry(), menu.toQRect());
    // The 2 pixels between the areas are what makes the bar 34 high over a menu area ending at 32.
    // The separator is drawn in the second of them.
    QCOMPARE(h.bar->FToolBarRect.Top, menu.Bottom + 2);
}

// Checks the second panel, placed between the menu area and the system buttons. No AlignControls()
// call is made, so the setters themselves must bring the layout up to date.
void TestCaptionBar::rightMenuControl()
{
    Hosted h;
    auto *panel = new TRzPanel(QStringLiteral("PANEL"), &h.host);
    panel->resize(145, 28);
    h.bar->SetMenuControl(panel);
    auto *right = new TRzPanel(QStringLiteral("RIGHT"), &h.host);
    right->resize(60, 20);
    // Given a border on purpose: the zero expected below then shows that the bar removed it.
    right->BorderSides = TRzPanel::sdLeft;
    // This width replaces the control's own, so the 60-pixel panel ends up 100 wide.
    h.bar->SetRightMenuWidth(100);
    h.bar->SetRightMenuControl(right);
    const int w = 632;
    // Counted from the right: the system area of a dialog starts at w - 46, a gap of 10 gives w -
    // 56, and the width of 100 gives w - 156. The 20-pixel height is set against the bottom at 32,
    // so the top is 12.
    QCOMPARE(str(h.bar->FRightMenuRect), str(TRect{w - 156, 12, w - 56, 32}));
    // The menu area gives way and ends 2 pixels before the right panel.
    QCOMPARE(h.bar->FMenuRect.Right, w - 158);
    QCOMPARE(right->geometry(), h.bar->FRightMenuRect.toQRect());
    QCOMPARE(right->BorderSides, 0);
    // The bar also dresses the panel, with a gradient that starts in the bar's colour, so that it
    // blends in.
    QVERIFY(right->Transparent && right->Gradient);
    QCOMPARE(right->GradientColorStart, h.bar->Color());
}

void TestCaptionBar::toolBarControlCountsOnlyWhileVisible()
{
    Hosted h;
    auto *panel = new TRzPanel(QStringLiteral("PANEL"), &h.host);
    panel->resize(145, 28);
    h.bar->SetMenuControl(panel);
    auto *tools = new QWidget(&h.host);
    tools->resize(50, 24);
    h.bar->SetToolBarControl(tools);
    // The control's 24 pixels plus the 2 above it come on top of the menu area's 32, which makes
    // 58.
    QCOMPARE(h.bar->height(), 32 + 26);
    // The control starts right below the separator and is stretched from 50 to the full width of
    // 632, keeping its height.
    QCOMPARE(tools->geometry(), QRect(0, 34, 632, 24));

    tools->hide();
    // The row is given up when the layout is next worked out, so the test asks for that before it
    // reads the height.
    h.bar->AlignControls();
    QCOMPARE(h.bar->height(), 34);
}

void TestCaptionBar::takeoverInsetsClientArea()
{
    Hosted h;
    // The frame is added around the requested client size, not cut out of it: 632 + 2 * 4 by 472 +
    // 2 * 4.
    QCOMPARE(h.host.size(), QSize(640, 480));
    QVERIFY(h.host.windowFlags() & Qt::FramelessWindowHint);
    // The top margin holds the 4-pixel frame and the 34-pixel bar. Contents margins steer layouts
    // only, which is why a child placed by hand needs the check below.
    QCOMPARE(h.host.contentsMargins(), QMargins(4, 4 + 34, 4, 4));
    QCOMPARE(h.content->pos(), QPoint(10, 50)); // placed by the host, not moved
    QCOMPARE(h.bar->pos(), QPoint(4, 4));
    QCOMPARE(h.bar->FParentForm(), &h.host);
}

void TestCaptionBar::hostKeepsItsEventsLayoutAndHiddenControls()
{
    RecordingHost host;
    host.setProperty("BorderStyle", QStringLiteral("bsSizeable"));
    auto *layout = new QVBoxLayout(&host);
    // With no margins of the layout's own, whatever inset its labels get must come from the host's
    // contents margins.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *early = new QLabel(QStringLiteral("early"));
    layout->addWidget(early);
    EventRecorder earlier; // installed before the bar comes
    host.installEventFilter(&earlier);
    // Sized before the bar comes, so the takeover has to add its 8 pixels in each direction to
    // this: 408x308.
    host.resize(400, 300);
    auto *bar = new TCrazyToolBar(&host);
    bar->SetColor(0x00FF00);
    // A tool-bar control hidden before it is given stays hidden, taking no room.
    auto *tools = new QWidget(&host);
    tools->resize(50, 24);
    tools->hide();
    bar->SetToolBarControl(tools);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Children that come later: one in the layout, one placed by hand over
    // where the frame is.
    auto *late = new QLabel(QStringLiteral("late"));
    layout->addWidget(late);
    auto *loose = new QWidget(&host);
    loose->setGeometry(0, 0, 40, 40);
    // An opaque red child makes the pixel check below tell: were it above the frame, the probed
    // pixel would be red.
    loose->setAutoFillBackground(true);
    QPalette red = loose->palette();
    red.setColor(QPalette::Window, Qt::red);
    loose->setPalette(red);
    loose->show();
    // Places the late label now; the events still waiting are then handled before anything is
    // measured.
    layout->activate();
    QCoreApplication::processEvents();

    QCOMPARE(host.size(), QSize(408, 308));
    QVERIFY(tools->isHidden());
    QCOMPARE(bar->height(), 34);
    QCOMPARE(host.contentsMargins(), QMargins(4, 4 + 34, 4, 4));
    // The room inside the frame and under the bar. Both labels must be in it, the one added before
    // the takeover and the one added after.
    const QRect below = host.rect().adjusted(4, 4 + 34, -4, -4);
    QVERIFY2(below.contains(early->geometry()), qPrintable(QDebug::toString(early->geometry())));
    QVERIFY2(below.contains(late->geometry()), qPrintable(QDebug::toString(late->geometry())));
    const QImage shot = host.grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    // The middle of logical pixel (2, 20). It lies in the left frame, inside the outermost line
    // and outside the inner one, so it has the bar's colour. The red child covers the same spot.
    QCOMPARE(shot.pixel(int(2.5 * scale), int(20.5 * scale)), qRgb(0, 255, 0)); // the frame stays on top

    // Every event still reaches the earlier filter and the host's handler.
    earlier.seen.clear();
    // Clears what came with showing the window, so that the checks below count only the events
    // that follow.
    host.seen.clear();
    host.resize(420, 320);
    QMoveEvent move(QPoint(10, 10), QPoint(0, 0));
    QCoreApplication::sendEvent(&host, &move);
    // Paints at once; update() would leave the paint event for a later turn of the event loop.
    host.repaint();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&host, &activate);
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&host, &deactivate);
    // The point (2, 100) is in the left frame. The host is sizeable, so it must be recorded as
    // HTLEFT and not as a plain border.
    QHoverEvent hover(QEvent::HoverMove, QPointF(2, 100), QPointF(2, 100), QPointF(100, 100));
    QCoreApplication::sendEvent(&host, &hover);
    // Giving this colour its present value still notifies the host, which puts a system command
    // among the recorded events without changing the look.
    bar->SetColorShadow(bar->ColorShadow());
    const QList<int> types = {QEvent::Resize, QEvent::Move, QEvent::Paint, QEvent::WindowActivate,
                              QEvent::WindowDeactivate, QEvent::HoverMove, TSysCommandEvent::eventType()};
    for (int type : types) {
        QVERIFY2(earlier.seen.contains(type), qPrintable(QStringLiteral("filter misses %1").arg(type)));
        QVERIFY2(host.seen.contains(type), qPrintable(QStringLiteral("host misses %1").arg(type)));
    }
    // ... and the bar did its part with them.
    QCOMPARE(bar->width(), 412);
    QCOMPARE(bar->FLastHitTest, HTLEFT);

    // Deleting the bar must undo the takeover from the present size, not the first one: 420x320
    // less the frame gives 412x312.
    delete bar;
    QCoreApplication::processEvents();
    QCOMPARE(host.contentsMargins(), QMargins());
    QCOMPARE(host.size(), QSize(412, 312));
    QVERIFY(!(host.windowFlags() & Qt::FramelessWindowHint));
}

// A second bar on the same host knows its form but gets no frame object. Otherwise the window
// would grow and be inset twice, and deleting either bar would take the frame away from the other.
void TestCaptionBar::secondBarLeavesHostToTheFirst()
{
    Hosted h;
    const QMargins held = h.host.contentsMargins();
    auto *second = new TCrazyToolBar(&h.host);
    QCOMPARE(second->FParentForm(), &h.host);
    QVERIFY(!second->HostFrame());
    QVERIFY(h.bar->HostFrame());
    QCOMPARE(h.host.contentsMargins(), held);
    QCOMPARE(h.host.size(), QSize(640, 480));

    // The host must not change when the second bar goes, since that bar never held it.
    delete second;
    QCoreApplication::processEvents();
    QCOMPARE(h.host.contentsMargins(), held);
    QCOMPARE(h.host.size(), QSize(640, 480));
    QVERIFY(h.host.windowFlags() & Qt::FramelessWindowHint);

    // Now the real holder goes, and the host is back at its client size without margins.
    delete h.bar;
    QCoreApplication::processEvents();
    QCOMPARE(h.host.contentsMargins(), QMargins());
    QCOMPARE(h.host.size(), QSize(632, 472));
}

// The fractional scales matter most: there the frame's 1-pixel lines fall between device pixels
// and rounding decides where they land.
void TestCaptionBar::framePixels_data()
{
    QTest::addColumn<qreal>("scale"); // 0: as the screen shows it
    QTest::newRow("screen") << qreal(0);
    QTest::newRow("1") << qreal(1);
    QTest::newRow("1.25") << qreal(1.25);
    QTest::newRow("1.5") << qreal(1.5);
    QTest::newRow("2") << qreal(2);
}

void TestCaptionBar::framePixels()
{
    QFETCH(qreal, scale);
    Hosted h;
    // The colour values keep red in the lowest byte and blue in the highest, the reverse of
    // qRgb(). Three distinct pure colours let a pixel tell which part painted it.
    h.bar->SetColor(0x00FF00);       // green
    h.bar->SetColorFrame(0xFF0000);  // blue
    h.bar->SetColorShadow(0x0000FF); // red
    h.bar->AlignControls();
    // 32 here, as there is no menu control; the separator is then at 32 + 5 = 37 in window
    // coordinates, that is 4 of frame and row 33 of the bar.
    const int b = h.bar->FMenuRect.Bottom;
    QImage shot;
    // Row 0 takes the screen's own ratio from the grab. The other rows render into an image
    // carrying their ratio, so they need no such screen.
    if (scale == 0) {
        shot = h.host.grab().toImage();
        scale = shot.devicePixelRatio();
    } else {
        shot = QImage(qRound(640 * scale), qRound(480 * scale), QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(scale);
        // White is none of the expected colours, so a frame pixel left unpainted shows up as a
        // failure.
        shot.fill(Qt::white);
        h.host.render(&shot);
    }
    // Each edge is rounded by itself and widths follow from the difference. At 1.25 the inner line
    // runs from round(3.75) = 4 to round(5) = 5, one device pixel; rounding a width on its own
    // could leave a gap.
    const auto dev = [scale](int logical) { return qRound(logical * scale); };
    const int w = dev(640), h_ = dev(480);
    QCOMPARE(shot.width(), w);
    QCOMPARE(shot.height(), h_);
    // The outer line is at least one device pixel wide, whatever the scale.
    const int one = qMax(1, dev(1)), inner = dev(3), f = dev(4), top = dev(b + 5);

    const QRgb green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), red = qRgb(255, 0, 0);
    // What each device pixel of the frame must be; -1 for the client area.
    const auto expected = [&](int x, int y) -> qint64 {
        // The checks go from the topmost layer down: ring, inner lines, then plain frame. Their
        // order matters, because the last one would also match pixels of the first two.
        if (x < one || y < one || x >= w - one || y >= h_ - one)
            return red; // the outermost ring, last row and column included
        // The side lines start at the separator, not at the top of the window, so beside the
        // caption the frame is plain in the bar's colour.
        const bool leftLine = x >= inner && x < f, rightLine = x >= w - f && x < w - inner;
        if ((leftLine || rightLine) && y >= top && y < h_ - inner)
            return blue;
        if (y >= h_ - f && y < h_ - inner && x >= inner && x < w - inner)
            return blue; // along the bottom
        if (x < f || y < f || x >= w - f || y >= h_ - f)
            return green;
        // Cannot be mistaken for a colour: QRgb is unsigned and 32 bits wide, so in 64 bits each
        // colour is zero or more.
        return -1;
    };
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w; ++x) {
            const qint64 want = expected(x, y);
            if (want >= 0 && shot.pixel(x, y) != QRgb(want))
                QFAIL(qPrintable(QStringLiteral("device pixel (%1, %2) is %3, not %4")
                                     .arg(x).arg(y).arg(shot.pixel(x, y), 8, 16).arg(QRgb(want), 8, 16)));
        }
    // The bar's separator meets the frame line.
    QCOMPARE(shot.pixel(f + 40, top), blue);
    QCOMPARE(shot.pixel(f + 40, top - 1), green);
    // The client area is left to the host's own painting.
    QVERIFY(shot.pixel(w / 2, h_ / 2) != green);
}

// The activation events are sent by hand, so the result does not hang on whether the window system
// would give this window the focus.
void TestCaptionBar::activationFollowsHost()
{
    Hosted h;
    QVERIFY(!h.bar->Active());
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&h.host, &activate);
    QVERIFY(h.bar->Active());
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&h.host, &deactivate);
    QVERIFY(!h.bar->Active());
}

// Moving within one region must not cause repaints; only a change of the hit-test result raises
// the signal.
void TestCaptionBar::hoverInvalidatesOnlyWhenRegionChanges()
{
    Hosted h;
    QSignalSpy invalidated(h.bar, &TCustomCrazyToolBar::AreasInvalidated);
    auto hover = [&](QPoint at) {
        QHoverEvent e(QEvent::HoverMove, at, h.host.mapToGlobal(at), at);
        QCoreApplication::sendEvent(&h.host, &e);
    };
    // The first hover already counts as a change, from the state before any hover to the client
    // area. The second stays in that area and adds nothing.
    hover(QPoint(100, 100));
    QCOMPARE(h.bar->FLastHitTest, HTCLIENT);
    QCOMPARE(invalidated.count(), 1);
    hover(QPoint(101, 102));
    QCOMPARE(invalidated.count(), 1);
    // Crossing onto the frame is the second change. The host is a dialog, so its edge reads as a
    // plain border and not as a resize edge.
    hover(QPoint(2, 100));
    QCOMPARE(h.bar->FLastHitTest, HTBORDER);
    QCOMPARE(invalidated.count(), 2);
}

void TestCaptionBar::releaseGivesHostItsFrameBack_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("no parent") << 0;
    QTest::newRow("another parent") << 1;
    QTest::newRow("destroyed") << 2;
}

// Taking the bar off its host, by whichever of the three ways, must leave the host as it was
// before the takeover.
void TestCaptionBar::releaseGivesHostItsFrameBack()
{
    QFETCH(int, how);
    Hosted h;
    QWidget elsewhere;
    if (how == 0)
        h.bar->setParent(nullptr);
    else if (how == 1)
        h.bar->setParent(&elsewhere);
    else
        delete h.bar;
    // Lets events posted by the release run before the host is looked at.
    QCoreApplication::processEvents();

    // The flag, size, margins and child position are each compared with what Hosted set up, before
    // the bar changed them.
    QVERIFY(!(h.host.windowFlags() & Qt::FramelessWindowHint));
    QCOMPARE(h.host.size(), QSize(632, 472));
    QCOMPARE(h.host.contentsMargins(), QMargins());
    QCOMPARE(h.content->pos(), QPoint(10, 50));
    // The host's events no longer pass through the bar.
    if (how != 2) {
        // Only for a bar that still exists. Activating the old host would make it active and raise
        // the signal if it were still listening there.
        QSignalSpy invalidated(h.bar, &TCustomCrazyToolBar::AreasInvalidated);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&h.host, &activate);
        QCOMPARE(invalidated.count(), 0);
        QVERIFY(!h.bar->Active());
        // A bar without a parent belongs to nobody, so the test has to delete it. The one moved
        // elsewhere may be deleted here too, ahead of its parent.
        delete h.bar;
    }
}

void TestCaptionBar::colourChangeNotifiesHost_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<bool>("sameValue");
    QTest::addColumn<bool>("notified");
    QTest::newRow("Color, new value") << "Color" << false << true;
    // The odd one out: Color ignores a value it already has, while the other colours tested with
    // their present value notify all the same.
    QTest::newRow("Color, same value") << "Color" << true << false;
    QTest::newRow("ColorShadow, same value") << "ColorShadow" << true << true;
    QTest::newRow("InactiveColor, same value") << "InactiveColor" << true << true;
    QTest::newRow("ColorFrame, new value") << "ColorFrame" << false << true;
    QTest::newRow("ColorHighlight, new value") << "ColorHighlight" << false << true;
    QTest::newRow("ColorToolBar, same value") << "ColorToolBar" << true << true;
}

void TestCaptionBar::colourChangeNotifiesHost()
{
    QFETCH(QString, property);
    QFETCH(bool, sameValue);
    QFETCH(bool, notified);
    Hosted h;
    CommandRecorder recorder;
    // Installed after the bar has been built, so commands sent during the takeover are not
    // counted.
    h.host.installEventFilter(&recorder);
    const QByteArray name = property.toLatin1();
    const uint current = h.bar->property(name.constData()).toUInt();
    // setProperty() returns false for a name that is not a declared property, so a misspelt row
    // fails here and does not pass unnoticed.
    QVERIFY(h.bar->setProperty(name.constData(), sameValue ? current : 0x123456u));
    QCOMPARE(recorder.commands.contains(CM_COLORCHANGED), notified);
    // The buttons take the bar's colours.
    QCOMPARE(h.bar->fSysBtnClose->SelectionColorStart, h.bar->ColorHighlight());
    QCOMPARE(h.bar->fSysBtnMin->SelectionColorStop, h.bar->ColorShadow());
    QCOMPARE(h.bar->fSysBtnMax->SelectionFrameColor, h.bar->ColorFrame());
}

void TestCaptionBar::colourChangeRepaintsFrame()
{
    Hosted h;
    h.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.host));
    int framePaints = 0;
    // A local class cannot have Q_OBJECT, and needs none to override a virtual function. The
    // counter it points to is declared before it and so outlives it.
    struct PaintCounter : QObject
    {
        int *count;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &framePaints;
    // Installed once the window is on screen, so its first paints are not counted.
    h.host.installEventFilter(&counter);
    h.bar->SetColor(0x00FF00);
    QVERIFY(framePaints >= 1); // painted at once, not at the next event loop turn
    // Taken after the count was checked, because grabbing paints the host as well and would make
    // that check pass by itself.
    const QImage shot = h.host.grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    // The middle of the top frame. There is no inner line along the top, so the pixel has the
    // bar's colour.
    QCOMPARE(shot.pixel(qRound(320 * scale), qRound(2 * scale)), qRgb(0, 255, 0));
}

// The hint text also works as the switch: an empty one turns the hint off and the next non-empty
// one turns it on again. The bar has no host here; its buttons and default hints are there without
// one.
void TestCaptionBar::emptyHintSwitchesHintOff()
{
    TCrazyToolBar bar;
    QVERIFY(bar.fSysBtnClose->ShowHint());
    QCOMPARE(bar.BtnHintClose(), QStringLiteral("Close"));
    QCOMPARE(bar.BtnHintMaximize(), QStringLiteral("Fit to screen"));
    QCOMPARE(bar.BtnHintMinimize(), QStringLiteral("Minimize"));
    bar.SetBtnHintClose(QString());
    QVERIFY(!bar.fSysBtnClose->ShowHint());
    bar.SetBtnHintClose(QStringLiteral("Закрыть"));
    QVERIFY(bar.fSysBtnClose->ShowHint());
    QCOMPARE(bar.fSysBtnClose->Hint(), QStringLiteral("Закрыть"));
}

// Offsets are taken from the menu area's right edge, 586 here. The edge itself still drags and one
// pixel further does not. A negative dx also sends the point to the bottom edge, at 32.
void TestCaptionBar::dragStartsWithLeftButtonInsideMenuArea_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("drags");
    QTest::newRow("right edge, left button") << 0 << 0 << int(Qt::LeftButton) << true;
    QTest::newRow("right edge, right button") << 0 << 0 << int(Qt::RightButton) << false;
    QTest::newRow("right of the menu area") << 1 << 0 << int(Qt::LeftButton) << false;
    QTest::newRow("bottom edge") << -10 << 0 << int(Qt::LeftButton) << true;
}

void TestCaptionBar::dragStartsWithLeftButtonInsideMenuArea()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, buttons);
    QFETCH(bool, drags);
    Hosted h;
    h.bar->AlignControls();
    CommandRecorder recorder;
    h.host.installEventFilter(&recorder);
    // The bar is 34 high without a panel; its menu area reaches y = 32.
    const QPoint at(h.bar->FMenuRect.Right + dx, dx < 0 ? h.bar->FMenuRect.Bottom : 10 + dy);
    // Goes straight to the bar with no press before it, which the bar accepts as a drag as long as
    // it has not seen a press on this window.
    sendMove(h.bar, at, Qt::MouseButtons(buttons));
    QCOMPARE(recorder.commands.contains(SC_DRAGMOVE), drags);
}

void TestCaptionBar::panelRoutedToPanelMouseMoveDrags()
{
    Hosted h;
    TRzPanel *panel = dragPanelOn(h);
    CommandRecorder recorder;
    h.host.installEventFilter(&recorder);
    // The right button comes first: the command list must still be empty before the left button
    // adds its single entry.
    sendMove(panel, QPoint(20, 10), Qt::RightButton);
    QVERIFY(recorder.commands.isEmpty());
    sendMove(panel, QPoint(20, 10), Qt::LeftButton);
    QCOMPARE(recorder.commands, QList<uint>({SC_DRAGMOVE}));
}

void TestCaptionBar::onePressMovesWindowOnce_data()
{
    QTest::addColumn<int>("after"); // what comes after the drag
    QTest::newRow("release, then a move") << 0;
    QTest::newRow("release, then a stale move with the button flagged") << 1;
    QTest::newRow("no release, moves with the button flagged") << 2;
}

// A press may start one move only, however many moves arrive with the button flagged. Otherwise
// each would send its own drag command, and a late one would pull the window along after the
// release.
void TestCaptionBar::onePressMovesWindowOnce()
{
    QFETCH(int, after);
    Hosted h;
    TRzPanel *panel = dragPanelOn(h);
    h.host.move(100, 100);
    h.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.host));
    CommandRecorder recorder;
    h.host.installEventFilter(&recorder);
    const auto moves = [&] { return recorder.commands.count(SC_DRAGMOVE); };

    Pointer pointer{&h.host};
    const QPoint start = h.host.pos();
    // Points are given on the screen and stay fixed while the window moves under them.
    const QPoint pressed = h.host.mapToGlobal(panel->mapTo(&h.host, QPoint(20, 10)));
    pointer.press(pressed);
    // Three moves ending 30 right and 24 down of the press. The first starts the drag; the other
    // two must be followed without a further command.
    for (int i = 1; i <= 3; ++i)
        pointer.move(pressed + i * QPoint(10, 8), Qt::LeftButton);
    QCOMPARE(moves(), 1);
    // No window manager here: the window follows the pointer itself, the
    // pressed point staying under it.
    QCOMPARE(h.host.pos(), start + QPoint(30, 24));

    const QPoint end = pressed + QPoint(30, 24);
    // In the first two cases the press is over, so the window must stay put even when the last
    // move claims the button is down. In the third the press still lasts: the window may go on
    // following, but no second command is due.
    if (after == 0) {
        pointer.release(end);
        pointer.move(end + QPoint(100, 100), Qt::NoButton);
    } else if (after == 1) {
        pointer.release(end);
        pointer.move(end + QPoint(100, 100), Qt::LeftButton);
    } else {
        pointer.move(end + QPoint(100, 100), Qt::LeftButton);
        pointer.move(end + QPoint(50, 20), Qt::LeftButton);
    }
    QCOMPARE(moves(), 1);
    if (after != 2)
        QCOMPARE(h.host.pos(), start + QPoint(30, 24)); // stays where it was let go

    // The next press starts the next move.
    if (after == 2)
        pointer.release(end + QPoint(50, 20));
    // Mapped again, because the panel has moved with the window since the first press.
    const QPoint again = h.host.mapToGlobal(panel->mapTo(&h.host, QPoint(20, 10)));
    const QPoint before = h.host.pos();
    pointer.press(again);
    pointer.move(again + QPoint(-7, 5), Qt::LeftButton);
    pointer.release(again + QPoint(-7, 5));
    QCOMPARE(moves(), 2);
    QCOMPARE(h.host.pos(), before + QPoint(-7, 5));
}

// The margins column holds how far each edge moves, not a thickness. A corner reaches further
// along the edges than the 4-pixel frame is wide: (630, 1) and (638, 10) both count as top right.
void TestCaptionBar::frameEdgesResizeSizeableHost_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QPoint>("at"); // in the 640x480 window
    QTest::addColumn<int>("hit");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<QMargins>("change"); // of the window's edges: left, top, right, bottom
    QTest::newRow("bottom-right corner") << "bsSizeable" << QPoint(637, 477) << HTBOTTOMRIGHT
                                         << int(Qt::SizeFDiagCursor) << QPoint(-100, -50) << QMargins(0, 0, -100, -50);
    // Only the horizontal part of the drag counts on a side edge: 30 of it moves the left edge,
    // and the 99 downwards is dropped.
    QTest::newRow("left edge") << "bsSizeable" << QPoint(1, 240) << HTLEFT << int(Qt::SizeHorCursor)
                               << QPoint(30, 99) << QMargins(30, 0, 0, 0);
    QTest::newRow("top edge near the right") << "bsSizeable" << QPoint(630, 1) << HTTOPRIGHT
                                             << int(Qt::SizeBDiagCursor) << QPoint(20, -20) << QMargins(0, -20, 20, 0);
    QTest::newRow("right edge near the top") << "bsSizeable" << QPoint(638, 10) << HTTOPRIGHT
                                             << int(Qt::SizeBDiagCursor) << QPoint(-5, 5) << QMargins(0, 5, -5, 0);
    QTest::newRow("bottom edge") << "bsSizeable" << QPoint(320, 478) << HTBOTTOM << int(Qt::SizeVerCursor)
                                 << QPoint(7, 40) << QMargins(0, 0, 0, 40);
    QTest::newRow("client area") << "bsSizeable" << QPoint(320, 240) << HTCLIENT << int(Qt::ArrowCursor)
                                 << QPoint(-50, -50) << QMargins();
    // A dialog has the same frame but cannot be resized: the edge is a plain border, keeps the
    // arrow and ignores the drag.
    QTest::newRow("dialog border") << "bsDialog" << QPoint(1, 240) << HTBORDER << int(Qt::ArrowCursor)
                                   << QPoint(30, 0) << QMargins();
}

void TestCaptionBar::frameEdgesResizeSizeableHost()
{
    QFETCH(QString, style);
    QFETCH(QPoint, at);
    QFETCH(int, hit);
    QFETCH(int, cursor);
    QFETCH(QPoint, drag);
    QFETCH(QMargins, change);
    Hosted h(style);
    h.host.move(200, 150);
    h.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.host));
    const QRect before = h.host.geometry();
    QCOMPARE(h.bar->HostFrame()->HitTest(at), hit);

    Pointer pointer{&h.host};
    const QPoint global = before.topLeft() + at;
    // A move with no button comes first, since that is what sets the cursor before anyone presses.
    pointer.move(global, Qt::NoButton);
    QCOMPARE(int(h.host.cursor().shape()), cursor);
    pointer.press(global);
    // Goes halfway and then all the way. The result must equal the whole drag, so the size has to
    // be reckoned from the press and not by adding both offsets.
    pointer.move(global + drag / 2, Qt::LeftButton);
    pointer.move(global + drag, Qt::LeftButton);
    pointer.release(global + drag);
    // Adds one offset to each edge. In the corner row the right edge goes back by 100 and the
    // bottom by 50, so 640x480 becomes 540x430.
    const QRect after = before.adjusted(change.left(), change.top(), change.right(), change.bottom());
    QCOMPARE(h.host.geometry(), after);

    // Away from the frame the host's own cursor is back.
    pointer.move(after.topLeft() + QPoint(100, 100), Qt::NoButton);
    QCOMPARE(h.host.cursor().shape(), Qt::ArrowCursor);
}

void TestCaptionBar::pointerStateFollowsPressDragAndRelease_data()
{
    // Steps on a 640x480 sizeable window at (200, 150): p presses on the
    // panel, e presses on the right edge, d drags with the button down, a
    // moves with no button (the release went elsewhere), r releases; c drags
    // the panel as when its press came before the takeover: delivered to it
    // whatever the window saw.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("state");
    QTest::addColumn<QPoint>("moved"); // how far the window went
    QTest::addColumn<QSize>("grown");
    QTest::newRow("at the takeover") << "" << int(TCaptionPointer::PressUnseen) << QPoint() << QSize(0, 0);
    // Such a drag starts where the pointer is when it comes.
    QTest::newRow("a drag from a press made before the takeover")
        << "cc" << int(TCaptionPointer::FollowingMove) << QPoint(12, 7) << QSize(0, 0);
    QTest::newRow("a press on the caption") << "p" << int(TCaptionPointer::Pressed) << QPoint() << QSize(0, 0);
    QTest::newRow("a press let go without a drag") << "pr" << int(TCaptionPointer::Spent) << QPoint() << QSize(0, 0);
    QTest::newRow("a drag") << "pd" << int(TCaptionPointer::FollowingMove) << QPoint(12, 7) << QSize(0, 0);
    QTest::newRow("a drag let go") << "pdr" << int(TCaptionPointer::Spent) << QPoint(12, 7) << QSize(0, 0);
    // The move without a button ends the press although no release came. The drag after it finds
    // the press spent and adds nothing to the first (12, 7).
    QTest::newRow("a drag let go elsewhere, then a stale drag")
        << "pdad" << int(TCaptionPointer::Spent) << QPoint(12, 7) << QSize(0, 0);
    // A press on the edge starts following at once, unlike one on the caption, which waits for the
    // first drag.
    QTest::newRow("a press on the edge") << "e" << int(TCaptionPointer::FollowingResize) << QPoint() << QSize(0, 0);
    // The drag of (12, 7) on the right edge widens the window by 12; the 7 has no effect there.
    QTest::newRow("a resize let go") << "edr" << int(TCaptionPointer::Spent) << QPoint() << QSize(12, 0);
    QTest::newRow("a resize, then a new drag") << "edrpd" << int(TCaptionPointer::FollowingMove) << QPoint(12, 7)
                                               << QSize(12, 0);
}

void TestCaptionBar::pointerStateFollowsPressDragAndRelease()
{
    QFETCH(QString, steps);
    QFETCH(int, state);
    QFETCH(QPoint, moved);
    QFETCH(QSize, grown);
    Hosted h(QStringLiteral("bsSizeable"));
    TRzPanel *panel = dragPanelOn(h);
    h.host.move(200, 150);
    h.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.host));
    const QRect before = h.host.geometry();

    Pointer pointer{&h.host};
    // The pointer's place is carried from step to step: drags add to it, and a release happens
    // where the last drag ended.
    QPoint at = h.host.mapToGlobal(panel->mapTo(&h.host, QPoint(20, 10)));
    for (const QChar step : steps) {
        switch (step.toLatin1()) {
        case 'p':
            at = h.host.mapToGlobal(panel->mapTo(&h.host, QPoint(20, 10)));
            pointer.press(at);
            break;
        case 'e':
            // Two pixels in from the right and 240 down, inside the 4-pixel frame and far from
            // both corners.
            at = h.host.geometry().topLeft() + QPoint(h.host.width() - 2, 240);
            pointer.press(at);
            break;
        case 'd': // the panel under the pointer routes it to the bar
            at += QPoint(12, 7);
            pointer.move(at, Qt::LeftButton);
            break;
        case 'c':
            at += QPoint(12, 7);
            // The window gets the move first, then the panel gets one directly, so the drag
            // reaches the bar even though the window never saw a press.
            pointer.move(at, Qt::LeftButton);
            sendMove(panel, QPoint(20, 10), Qt::LeftButton);
            break;
        case 'a':
            pointer.move(at, Qt::NoButton);
            break;
        case 'r':
            pointer.release(at);
            break;
        }
    }
    QCOMPARE(int(h.bar->HostFrame()->PointerState()), state);
    QCOMPARE(h.host.pos() - before.topLeft(), moved);
    QCOMPARE(h.host.size() - before.size(), grown);
}

// A click on the minimise button must send exactly one command, neither a drag nor a colour change
// with it.
void TestCaptionBar::minimiseRepaintsFrameThenMinimises()
{
    Hosted h;
    h.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.host));
    CommandRecorder recorder;
    h.host.installEventFilter(&recorder);
    QTest::mouseClick(h.bar->fSysBtnMin, Qt::LeftButton);
    QCOMPARE(recorder.commands, QList<uint>({SC_MINIMIZE}));
    // The window's state may change some time after the click, so it is polled and not read once.
    QTRY_VERIFY(h.host.isMinimized());
}

void TestCaptionBar::pressAfterRefusedMinimiseIsNotLost()
{
    Hosted h;
    auto *button = new QPushButton(QStringLiteral("OK"), &h.host);
    // Placed below the bar and clear of the frame, so the press is for this button and not for the
    // caption.
    button->setGeometry(100, 200, 80, 25);
    h.host.move(50, 50);
    h.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.host));
    // There is no window manager here to iconify the window: it stays.
    QTest::mouseClick(h.bar->fSysBtnMin, Qt::LeftButton);
    QVERIFY(h.host.isVisible());

    QSignalSpy clicked(button, &QPushButton::clicked);
    Pointer pointer{&h.host};
    const QPoint on = h.host.mapToGlobal(button->geometry().center());
    // Sent through the window and not to the button itself: whether the window still hands input
    // on after the attempt is the point of the test.
    pointer.press(on);
    pointer.release(on);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!h.host.isMinimized());
}

// Closing only hides the host here; it lives on the stack, so it can still be asked whether it is
// visible.
void TestCaptionBar::closeButtonClosesHost()
{
    Hosted h;
    h.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.host));
    QTest::mouseClick(h.bar->fSysBtnClose, Qt::LeftButton);
    QVERIFY(!h.host.isVisible());
}

void TestCaptionBar::fitToScreen_data()
{
    QTest::addColumn<QPoint>("corner");
    QTest::addColumn<QRect>("expected");
    // The work areas are the screens less 40 pixels at the bottom. The result has to be a work
    // area, while the choice goes by the window's corner.
    const QRect workLeft(0, 0, 1920, 1040);
    const QRect workRight(1920, 0, 1280, 984);
    QTest::newRow("on the primary screen") << QPoint(100, 100) << workLeft;
    QTest::newRow("on the second screen") << QPoint(2000, 100) << workRight;
    // These last two corners lie on no screen, so the nearest one is expected. (2500, 1100) is
    // within the second screen's width and just under its bottom.
    QTest::newRow("left of every screen") << QPoint(-50, 500) << workLeft;
    QTest::newRow("below the second screen") << QPoint(2500, 1100) << workRight;
}

void TestCaptionBar::fitToScreen()
{
    QFETCH(QPoint, corner);
    QFETCH(QRect, expected);
    // The two lists run in parallel: entry i of one is the same screen as entry i of the other.
    // Made-up screens keep the result independent of the machine.
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QList<QRect> work = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 984)};
    QCOMPARE(FitToScreenRect(corner, screens, work), expected);
}

void TestCaptionBar::reachablePlace_data()
{
    QTest::addColumn<QRect>("caption");
    QTest::addColumn<QPoint>("expected");
    // A 627-wide window's caption, 40 high; screens below.
    const QSize caption(627, 40);
    QTest::newRow("on the screen: stays") << QRect(QPoint(300, 200), caption) << QPoint(300, 200);
    // 120 pixels of caption are enough to take hold of: -507 + 627 = 120. One pixel less would
    // have to be brought back.
    QTest::newRow("partly off the left, 120 left: stays") << QRect(QPoint(-507, 200), caption) << QPoint(-507, 200);
    QTest::newRow("2 pixels left on the left") << QRect(QPoint(-625, 200), caption) << QPoint(-507, 200);
    QTest::newRow("all off the left") << QRect(QPoint(-2000, 200), caption) << QPoint(-507, 200);
    // The same reach from the other side: the right screen ends at 1920 + 1280 = 3200, and 3200 -
    // 120 = 3080.
    QTest::newRow("2 pixels left on the right") << QRect(QPoint(3198, 200), caption) << QPoint(3080, 200);
    // Vertically the whole height must fit in the work area, not the screen: 1040 - 40 = 1000.
    QTest::newRow("under the work area's bottom") << QRect(QPoint(300, 1050), caption) << QPoint(300, 1000);
    QTest::newRow("above the screen") << QRect(QPoint(300, -30), caption) << QPoint(300, 0);
    QTest::newRow("off the corner") << QRect(QPoint(-900, -900), caption) << QPoint(-507, 0);
    // The caption runs from 1800 to 2427, so 120 of it are on the first screen and 507 on the
    // second. That is enough on the second, and it stays.
    QTest::newRow("between the screens, on the second most") << QRect(QPoint(1800, 500), caption)
                                                           << QPoint(1800, 500);
    // It touches no screen; the second is nearest, and 984 - 40 = 944. The horizontal place is
    // already fine and is kept.
    QTest::newRow("below the second screen, nearest to it") << QRect(QPoint(2200, 1500), caption)
                                                            << QPoint(2200, 944);
    // At 80 wide it can never show 120, so all of it has to be on the screen and it goes to 0.
    QTest::newRow("narrower than the reach: all of it") << QRect(-50, 100, 80, 30) << QPoint(0, 100);
}

// A window moved out of reach comes back with enough of its caption on a
// screen to be taken hold of, on the screen it lay on most or the nearest.
void TestCaptionBar::reachablePlace()
{
    QFETCH(QRect, caption);
    QFETCH(QPoint, expected);
    const QList<QRect> work = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 984)};
    QCOMPARE(TCrazyHostFrame::ReachablePlace(caption, work), expected);
}

// Whatever moved it there, a window left out of reach comes back once it has
// settled; one in reach stays where it was put.
void TestCaptionBar::windowMovedOutOfReachComesBack()
{
    Hosted h;
    dragPanelOn(h);
    h.host.move(100, 100);
    h.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.host));
    // Uses the real screen, unlike the table above, so positions are given relative to its work
    // area.
    const QRect area = h.host.screen()->availableGeometry();
    const int width = h.host.frameGeometry().width();
    // Leaves 2 pixels of the window showing on the left. Once it has settled, 120 must show, with
    // the vertical place untouched.
    h.host.move(area.left() - width + 2, area.top() + 50);
    QTRY_COMPARE(h.host.frameGeometry().left(), area.left() - width + 120);
    QCOMPARE(h.host.frameGeometry().top(), area.top() + 50);
    h.host.move(area.left() + 10, area.top() + 20);
    // Nothing is expected to happen, so there is nothing to poll for; the wait gives a wrong
    // recall time to show.
    QTest::qWait(400);
    QCOMPARE(h.host.frameGeometry().topLeft(), area.topLeft() + QPoint(10, 20));
}

// Each picture has ten rows of ten signs, read as rows[y][x]. The close cross leaves the pixels
// beside its strokes open, so their shading is not tied down.
void TestCaptionBar::glyphs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("rows"); // '#' black, '.' empty, '?' anything
    QTest::newRow("maximize") << "CTSB_MAXIMIZE"
                              << QStringList({"..........", "..........", "#########.", "#########.",
                                              "#.......#.", "#.......#.", "#.......#.", "#.......#.",
                                              "#########.", ".........."});
    QTest::newRow("minimize") << "CTSB_MINIMIZE"
                              << QStringList({"..........", "..........", "..........", "..........",
                                              "..........", "..........", "#########.", "#########.",
                                              "..........", ".........."});
    QTest::newRow("close") << "CTSB_CLOSE"
                           << QStringList({"..........", "##?????##.", "?##???##?.", "??##?##??.",
                                           "???###???.", "???###???.", "??##?##??.", "?##???##?.",
                                           "##?????##.", ".........."});
}

void TestCaptionBar::glyphs()
{
    QFETCH(QString, name);
    QFETCH(QStringList, rows);
    const QImage glyph(QStringLiteral(":/glyphs/%1.png").arg(name));
    // Checked before the pixels are read: an image that failed to load has size 0x0 and stops the
    // test here.
    QCOMPARE(glyph.size(), QSize(10, 10));
    QVERIFY(glyph.hasAlphaChannel());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const QChar want = rows[y][x];
            const QRgb px = glyph.pixel(x, y);
            // A '#' must be fully opaque black and a '.' fully transparent, whatever colour it
            // carries; '?' matches neither branch and is skipped.
            if (want == QLatin1Char('#'))
                QVERIFY2(qAlpha(px) == 255 && qGray(px) == 0, qPrintable(QStringLiteral("(%1,%2)").arg(x).arg(y)));
            else if (want == QLatin1Char('.'))
                QVERIFY2(qAlpha(px) == 0, qPrintable(QStringLiteral("(%1,%2)").arg(x).arg(y)));
        }
}

void TestCaptionBar::glyphCentredOnButton()
{
    TCrazyToolBar bar;
    // A 10-pixel glyph on a 20-pixel button leaves (20 - 10) / 2 = 5 on each side.
    QCOMPARE(bar.fSysBtnMin->GlyphRect(), QRect(5, 5, 10, 10));
    const QImage shot = bar.fSysBtnMin->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    // Callers pass the middle of a logical pixel, so that scaling and cutting off the fraction
    // lands inside it at any ratio.
    const auto at = [&](qreal x, qreal y) { return qGray(shot.pixel(int(x * scale), int(y * scale))); };
    // Row 6 of the glyph is at 5 + 6 = 11 on the button; row 5 just above it is empty and shows
    // the background.
    QCOMPARE(at(5.5, 11.5), 0); // the minimise bar's first pixel, row 6 of the glyph
    QVERIFY(at(5.5, 10.5) != 0);
}

void TestCaptionBar::glyphsReadOnTheBar_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light palette") << false;
    QTest::newRow("dark palette") << true;
}

void TestCaptionBar::glyphsReadOnTheBar()
{
    QFETCH(bool, dark);
    const QPalette saved = QApplication::palette();
    // The palette belongs to the whole application. The guard restores it even when a failed check
    // returns early, so later tests are not affected.
    auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    if (dark)
        QApplication::setPalette(darkPalette());
    // Built after the palette is set, and sizeable so that the fit button is shown as well.
    Hosted h(QStringLiteral("bsSizeable"));
    h.bar->SetColor(clGradientActiveCaption);
    h.bar->AlignControls();
    const struct { TCrazySysToolButton *button; const char *glyph; } buttons[] = {
        {h.bar->fSysBtnMin, "CTSB_MINIMIZE"}, {h.bar->fSysBtnMax, "CTSB_MAXIMIZE"}, {h.bar->fSysBtnClose, "CTSB_CLOSE"}};
    for (const auto &b : buttons) {
        // The button as it shows on the bar.
        const QImage shot = h.bar->grab(b.button->geometry()).toImage();
        const qreal scale = shot.devicePixelRatio();
        const QImage glyph(QStringLiteral(":/glyphs/%1.png").arg(QLatin1String(b.glyph)));
        const QPoint at = b.button->GlyphRect().topLeft();
        // A corner pixel of the button, well outside the glyph, which starts at 5.
        const QRgb background = shot.pixel(1, 1);
        // Zero means not taken yet. It cannot clash with black ink, because an opaque black pixel
        // has its alpha bits set.
        QRgb ink = 0;
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x) {
                // The alpha of the stored glyph decides what the screen must show: the plain
                // background where it is empty, one single ink where it is solid black. Pixels in
                // between are left alone.
                const int alpha = qAlpha(glyph.pixel(x, y));
                const QRgb px = shot.pixel(int((at.x() + x + 0.5) * scale), int((at.y() + y + 0.5) * scale));
                if (alpha == 0) {
                    QCOMPARE(px, background); // the same shape, pixel for pixel
                } else if (alpha == 255 && qGray(glyph.pixel(x, y)) == 0) {
                    // The first solid pixel sets the ink, and the rest must match it exactly.
                    if (!ink)
                        ink = px;
                    QCOMPARE(px, ink);
                }
            }
        // Measured on the colours as painted, so it holds for whichever ink the button picked
        // under this palette.
        QVERIFY2(contrast(ink, background) >= 4.5,
                 qPrintable(QStringLiteral("%1: %2 on %3, %4:1").arg(QLatin1String(b.glyph)).arg(ink, 8, 16)
                                .arg(background, 8, 16).arg(contrast(ink, background))));
        if (!dark)
            QCOMPARE(ink, qRgb(0, 0, 0)); // the light look is as it was
    }
}

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestCaptionBar)
#include "tst_captionbar.moc"
