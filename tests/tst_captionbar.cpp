// The caption bar on a host window: layout of its areas, the frame it paints,
// activation, hover, release, colours, hints, drag and the system buttons.

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "CrazyToolBar.h"
#include "TRzPanel.h"

Q_DECLARE_METATYPE(TRect)

namespace {

// Records the system commands that reach the host. Installed after the bar,
// it sees every event first and passes it on.
class CommandRecorder : public QObject
{
public:
    QList<uint> commands;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == TSysCommandEvent::eventType())
            commands << static_cast<TSysCommandEvent *>(event)->Command;
        return false;
    }
};

QString str(const TRect &r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

// A host window of the given client size with the bar on it.
struct Hosted
{
    explicit Hosted(const QString &borderStyle = QStringLiteral("bsDialog"), QSize client = QSize(632, 472))
    {
        host.setProperty("BorderStyle", borderStyle);
        host.resize(client);
        content = new QWidget(&host);
        content->setGeometry(10, 50, 100, 100);
        bar = new TCrazyToolBar(&host);
    }
    QWidget host;
    QWidget *content;
    TCrazyToolBar *bar;
};

void sendMove(QWidget *to, QPoint pos, Qt::MouseButtons buttons)
{
    QMouseEvent move(QEvent::MouseMove, pos, to->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &move);
}

} // namespace

class TestCaptionBar : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void rightMenuControl();
    void toolBarControlCountsOnlyWhileVisible();
    void takeoverInsetsClientArea();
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
    void minimiseRepaintsFrameThenMinimises();
    void closeButtonClosesHost();
    void fitToScreen_data();
    void fitToScreen();
    void glyphs_data();
    void glyphs();
    void glyphCentredOnButton();
};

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
    QTest::newRow("dialog, 28-pixel panel") << "bsDialog" << 28 << TRect{w - 46, 2, w, 28} << TRect{34, 4, w - 46, 32}
                                            << 34 << QPoint(w - 43, 5) << QPoint(w - 23, 5) << false;
    QTest::newRow("sizeable, 28-pixel panel") << "bsSizeable" << 28 << TRect{w - 66, 2, w, 28} << TRect{34, 4, w - 66, 32}
                                              << 34 << QPoint(w - 63, 5) << QPoint(w - 23, 5) << true;
    QTest::newRow("no menu control") << "bsDialog" << 0 << TRect{w - 46, 0, w, 26} << TRect{34, 0, w - 46, 32}
                                     << 34 << QPoint(w - 43, 3) << QPoint(w - 23, 3) << false;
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
    TRzPanel *panel = nullptr;
    if (menuHeight) {
        panel = new TRzPanel(QStringLiteral("PANEL"), &h.host);
        panel->resize(145, menuHeight);
        h.bar->SetMenuControl(panel);
    }
    h.bar->AlignControls();

    QCOMPARE(h.bar->width(), 632);
    QCOMPARE(str(h.bar->FSysMenuRect), str(sysMenu));
    QCOMPARE(str(h.bar->FMenuRect), str(menu));
    QCOMPARE(h.bar->height(), height);
    QCOMPARE(h.bar->fSysBtnMin->geometry(), QRect(minimize, QSize(20, 20)));
    QCOMPARE(h.bar->fSysBtnClose->geometry(), QRect(close, QSize(20, 20)));
    QCOMPARE(!h.bar->fSysBtnMax->isHidden(), fitShown);
    if (fitShown)
        QCOMPARE(h.bar->fSysBtnMax->pos(), minimize + QPoint(20, 0));
    if (panel)
        QCOMPARE(panel->geometry(), menu.toQRect());
    QCOMPARE(h.bar->FToolBarRect.Top, menu.Bottom + 2);
}

void TestCaptionBar::rightMenuControl()
{
    Hosted h;
    auto *panel = new TRzPanel(QStringLiteral("PANEL"), &h.host);
    panel->resize(145, 28);
    h.bar->SetMenuControl(panel);
    auto *right = new TRzPanel(QStringLiteral("RIGHT"), &h.host);
    right->resize(60, 20);
    right->BorderSides = TRzPanel::sdLeft;
    h.bar->SetRightMenuWidth(100);
    h.bar->SetRightMenuControl(right);
    const int w = 632;
    QCOMPARE(str(h.bar->FRightMenuRect), str(TRect{w - 156, 12, w - 56, 32}));
    QCOMPARE(h.bar->FMenuRect.Right, w - 158);
    QCOMPARE(right->geometry(), h.bar->FRightMenuRect.toQRect());
    QCOMPARE(right->BorderSides, 0);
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
    QCOMPARE(h.bar->height(), 32 + 26);
    QCOMPARE(tools->geometry(), QRect(0, 34, 632, 24));

    tools->hide();
    h.bar->AlignControls();
    QCOMPARE(h.bar->height(), 34);
}

void TestCaptionBar::takeoverInsetsClientArea()
{
    Hosted h;
    QCOMPARE(h.host.size(), QSize(640, 480));
    QVERIFY(h.host.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(h.host.contentsMargins(), QMargins(4, 4 + 34, 4, 4));
    QCOMPARE(h.content->pos(), QPoint(10, 50)); // placed by the host, not moved
    QCOMPARE(h.bar->pos(), QPoint(4, 4));
    QCOMPARE(h.bar->FParentForm(), &h.host);
}

void TestCaptionBar::framePixels()
{
    Hosted h;
    h.bar->SetColor(0x00FF00);       // green
    h.bar->SetColorFrame(0xFF0000);  // blue
    h.bar->SetColorShadow(0x0000FF); // red
    h.bar->AlignControls();
    const int b = h.bar->FMenuRect.Bottom;
    const QImage shot = h.host.grab().toImage();
    QCOMPARE(shot.size(), QSize(640, 480));

    const QRgb green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), red = qRgb(255, 0, 0);
    struct Expect { int x, y; QRgb colour; const char *what; };
    const Expect expected[] = {
        {320, 2, green, "top strip"},        {2, 200, green, "left strip"},
        {637, 200, green, "right strip"},    {320, 478, green, "bottom strip"},
        {3, b + 5, blue, "frame line starts at the separator"},
        {3, b + 4, green, "frame line not above it"},
        {3, 475, blue, "left frame line"},   {300, 476, blue, "bottom frame line"},
        {636, 476, blue, "bottom right corner"}, {636, b + 5, blue, "right frame line top"},
        {636, b + 4, green, "right frame line ends short"},
        {0, 0, red, "ring top left"},        {0, 479, red, "ring bottom left"},
        {639, 479, red, "ring bottom right"}, {639, 0, red, "ring top right"},
        {320, 0, red, "ring top"},           {0, 240, red, "ring left"},
    };
    for (const Expect &e : expected)
        QVERIFY2(shot.pixel(e.x, e.y) == e.colour,
                 qPrintable(QStringLiteral("%1 at (%2, %3): %4").arg(QLatin1String(e.what)).arg(e.x).arg(e.y)
                                .arg(shot.pixel(e.x, e.y), 8, 16)));
    // The client area is left to the host's own painting.
    QVERIFY(shot.pixel(320, 240) != green);
}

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

void TestCaptionBar::hoverInvalidatesOnlyWhenRegionChanges()
{
    Hosted h;
    QSignalSpy invalidated(h.bar, &TCustomCrazyToolBar::AreasInvalidated);
    auto hover = [&](QPoint at) {
        QHoverEvent e(QEvent::HoverMove, at, h.host.mapToGlobal(at), at);
        QCoreApplication::sendEvent(&h.host, &e);
    };
    hover(QPoint(100, 100));
    QCOMPARE(h.bar->FLastHitTest, HTCLIENT);
    QCOMPARE(invalidated.count(), 1);
    hover(QPoint(101, 102));
    QCOMPARE(invalidated.count(), 1);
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
    QCoreApplication::processEvents();

    QVERIFY(!(h.host.windowFlags() & Qt::FramelessWindowHint));
    QCOMPARE(h.host.size(), QSize(632, 472));
    QCOMPARE(h.host.contentsMargins(), QMargins());
    QCOMPARE(h.content->pos(), QPoint(10, 50));
    // The host's events no longer pass through the bar.
    if (how != 2) {
        QSignalSpy invalidated(h.bar, &TCustomCrazyToolBar::AreasInvalidated);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&h.host, &activate);
        QCOMPARE(invalidated.count(), 0);
        QVERIFY(!h.bar->Active());
        delete h.bar;
    }
}

void TestCaptionBar::colourChangeNotifiesHost_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<bool>("sameValue");
    QTest::addColumn<bool>("notified");
    QTest::newRow("Color, new value") << "Color" << false << true;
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
    h.host.installEventFilter(&recorder);
    const QByteArray name = property.toLatin1();
    const uint current = h.bar->property(name.constData()).toUInt();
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
    h.host.installEventFilter(&counter);
    h.bar->SetColor(0x00FF00);
    QVERIFY(framePaints >= 1); // painted at once, not at the next event loop turn
    QCOMPARE(h.host.grab().toImage().pixel(320, 1), qRgb(0, 255, 0));
}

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
    sendMove(h.bar, at, Qt::MouseButtons(buttons));
    QCOMPARE(recorder.commands.contains(SC_DRAGMOVE), drags);
}

void TestCaptionBar::panelRoutedToPanelMouseMoveDrags()
{
    Hosted h;
    auto *panel = new TRzPanel(QStringLiteral("PANEL"), &h.host);
    panel->resize(145, 28);
    h.bar->SetMenuControl(panel);
    connect(panel, &TRzPanel::OnMouseMove, h.bar, &TCustomCrazyToolBar::PanelMouseMove);
    CommandRecorder recorder;
    h.host.installEventFilter(&recorder);
    sendMove(panel, QPoint(20, 10), Qt::RightButton);
    QVERIFY(recorder.commands.isEmpty());
    sendMove(panel, QPoint(20, 10), Qt::LeftButton);
    QCOMPARE(recorder.commands, QList<uint>({SC_DRAGMOVE}));
}

void TestCaptionBar::minimiseRepaintsFrameThenMinimises()
{
    Hosted h;
    h.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.host));
    CommandRecorder recorder;
    h.host.installEventFilter(&recorder);
    QTest::mouseClick(h.bar->fSysBtnMin, Qt::LeftButton);
    QCOMPARE(recorder.commands, QList<uint>({SC_MINIMIZE}));
    QTRY_VERIFY(h.host.isMinimized());
}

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
    const QRect workLeft(0, 0, 1920, 1040);
    const QRect workRight(1920, 0, 1280, 984);
    QTest::newRow("on the primary screen") << QPoint(100, 100) << workLeft;
    QTest::newRow("on the second screen") << QPoint(2000, 100) << workRight;
    QTest::newRow("left of every screen") << QPoint(-50, 500) << workLeft;
    QTest::newRow("below the second screen") << QPoint(2500, 1100) << workRight;
}

void TestCaptionBar::fitToScreen()
{
    QFETCH(QPoint, corner);
    QFETCH(QRect, expected);
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QList<QRect> work = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 984)};
    QCOMPARE(FitToScreenRect(corner, screens, work), expected);
}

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
    QCOMPARE(glyph.size(), QSize(10, 10));
    QVERIFY(glyph.hasAlphaChannel());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const QChar want = rows[y][x];
            const QRgb px = glyph.pixel(x, y);
            if (want == QLatin1Char('#'))
                QVERIFY2(qAlpha(px) == 255 && qGray(px) == 0, qPrintable(QStringLiteral("(%1,%2)").arg(x).arg(y)));
            else if (want == QLatin1Char('.'))
                QVERIFY2(qAlpha(px) == 0, qPrintable(QStringLiteral("(%1,%2)").arg(x).arg(y)));
        }
}

void TestCaptionBar::glyphCentredOnButton()
{
    TCrazyToolBar bar;
    QCOMPARE(bar.fSysBtnMin->GlyphRect(), QRect(5, 5, 10, 10));
    const QImage shot = bar.fSysBtnMin->grab().toImage();
    QCOMPARE(qGray(shot.pixel(5, 11)), 0); // the minimise bar's first pixel, row 6 of the glyph
    QVERIFY(qGray(shot.pixel(5, 10)) != 0);
}

QTEST_MAIN(TestCaptionBar)
#include "tst_captionbar.moc"
