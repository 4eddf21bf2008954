/*
 * Lays out and paints a caption bar inside a host window, and answers its buttons, its drags and
 * the host's events. CalcAreas turns the host's border style and the heights of the adopted
 * controls into rectangles; AlignControls, painting and the drag test then read those, so they
 * must be current first. The bar binds to its parent's window in takeOver and lets go in release.
 * m_frame is the takeover this bar holds and may be null while m_host is set, when another bar
 * holds the host. Moving and minimising are left to that takeover, reached through a drag call or
 * a command event sent to the host.
 */
#include "CrazyToolBar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QIcon>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <climits>
#include <cmath>

#include "CrazyHostFrame.h"
#include "TRzPanel.h"

namespace {

// Read as PNG outright: a guess at the format loads every image format
// plugin to ask it, a visible part of the program's start.
QImage loadGlyph(const char *name)
{
    QImageReader reader(QStringLiteral(":/glyphs/%1.png").arg(QLatin1String(name)), "png");
    // With detection left on, the reader may go on to other formats when the named one does not
    // fit.
    reader.setAutoDetectImageFormat(false);
    // A failed read gives a null image; DrawGlyph makes no tint from one.
    return reader.read();
}

// The contrast ratio of two colours, 1 to 21, from their relative luminance.
double contrastRatio(const QColor &a, const QColor &b)
{
    // Relative luminance runs from 0 for black to 1 for white. The channels are made linear first,
    // because the weights hold for light and not for stored sRGB values.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Sorting the two makes the order of the arguments irrelevant, and the 0.05 keeps black from
    // dividing by zero: white against black is 1.05 / 0.05 = 21.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The colour to draw the black glyphs in on a background: black while it
// reads well there (a contrast of at least 4.5:1), otherwise whichever of
// black and white contrasts more.
QColor glyphColorOn(const QColor &background)
{
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const double onBlack = contrastRatio(black, background);
    if (onBlack >= 4.5)
        return black;
    // Black drops below 4.5 when the background's luminance is under 0.175, where white still
    // reaches about 4.67. Pure blue, at 0.0722, gives black about 2.4 and white about 8.6, so the
    // glyph turns white.
    return contrastRatio(white, background) > onBlack ? white : black;
}

} // namespace

// Returns the work area of the screen nearest to topLeft. The two lists are parallel: entry i of
// both must describe the same screen, and entries beyond the shorter list are ignored. With no
// screens the result is a null rectangle, which the caller has to check.
QRect FitToScreenRect(const QPoint &topLeft, const QList<QRect> &screens, const QList<QRect> &workAreas)
{
    int best = -1;
    qint64 bestDistance = LLONG_MAX;
    for (int i = 0; i < screens.size() && i < workAreas.size(); ++i) {
        const QRect &s = screens[i];
        // The distance along an axis is 0 while the point lies within the screen's span. For a
        // screen from 0 to 1919 a window at x = -8 gets dx = 8, so a window slightly off the edge
        // still finds its screen. The squares are taken in 64 bits because 50000 * 50000 no longer
        // fits an int.
        const qint64 dx = qMax(0, qMax(s.left() - topLeft.x(), topLeft.x() - s.right()));
        const qint64 dy = qMax(0, qMax(s.top() - topLeft.y(), topLeft.y() - s.bottom()));
        const qint64 distance = dx * dx + dy * dy;
        // On a tie the earlier screen stays, so for overlapping or mirrored screens the list order
        // decides.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best < 0 ? QRect() : workAreas[best];
}

TCrazySysToolButton::TCrazySysToolButton(QWidget *parent)
    : TRzToolButton(parent)
{
}

// Drops the cached tint, which DrawGlyph builds again at the next paint that needs it. The cache
// follows the colour alone, so fGlyph has to be in place before the button is first painted in a
// colour other than black.
void TCrazySysToolButton::SetGlyphColor(const QColor &color)
{
    if (color == m_glyphColor)
        return;
    m_glyphColor = color;
    m_tinted = QImage();
    update();
}

void TCrazySysToolButton::DrawGlyph(QPainter &painter, const QRect &rect)
{
    // The glyph images are drawn for black, so black or an unset colour needs no tinted copy.
    if (!m_glyphColor.isValid() || m_glyphColor == QColor(Qt::black)) {
        painter.drawImage(rect.topLeft(), fGlyph);
        return;
    }
    if (m_tinted.isNull() && !fGlyph.isNull()) {
        // Every pixel keeps its coverage; only the colour changes. The grey
        // edge pixels of the cross become the matching blend of the colour.
        m_tinted = fGlyph.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < m_tinted.height(); ++y) {
            // scanLine detaches the copy from fGlyph, should the two still share their pixels, so
            // the black original stays intact for a later change of colour.
            auto *line = reinterpret_cast<QRgb *>(m_tinted.scanLine(y));
            for (int x = 0; x < m_tinted.width(); ++x) {
                // Darkness becomes opacity: an opaque black pixel keeps alpha 255, a grey of 128
                // gets 127, and white or transparent pixels get 0. Multiplying before dividing
                // matters, since (255 - grey) / 255 in integers would be 0 for everything but pure
                // black.
                const int alpha = qAlpha(line[x]) * (255 - qGray(line[x])) / 255;
                line[x] = qRgba(m_glyphColor.red(), m_glyphColor.green(), m_glyphColor.blue(), alpha);
            }
        }
    }
    painter.drawImage(rect.topLeft(), m_tinted);
}

TCustomCrazyToolBar::TCustomCrazyToolBar(QWidget *parent)
    : QWidget(parent)
{
    resize(185, 58);
    fColor = clActiveCaption;
    fShadowColor = clBtnShadow;
    fFrameColor = clWindowFrame;
    fInactiveColor = clInactiveCaption;
    fHighlightColor = clBtnHighlight;
    fToolBarColor = clBtnFace;
    // Starting values that hold until CalcAreas has run with a host; without one it leaves these
    // two rectangles alone.
    FMenuRect = {0, 0, width(), 29};
    FToolBarRect = {0, 29, width(), height()};
    setAttribute(Qt::WA_OpaquePaintEvent); // painting covers the whole bar: nothing to erase

    struct ButtonMake
    {
        TCrazySysToolButton **button;
        const char *glyph;
        void (TCustomCrazyToolBar::*click)();
        const char *hint;
    };
    const ButtonMake buttons[] = {
        {&fSysBtnClose, "CTSB_CLOSE", &TCustomCrazyToolBar::SysBtnCloseClick, "Close"},
        {&fSysBtnMax, "CTSB_MAXIMIZE", &TCustomCrazyToolBar::SysBtnMaxClick, "Fit to screen"},
        {&fSysBtnMin, "CTSB_MINIMIZE", &TCustomCrazyToolBar::SysBtnMinClick, "Minimize"},
    };
    // fSysBtnMin is made last, which lets the colour methods test that one pointer to know that
    // the other two exist as well.
    for (const ButtonMake &s : buttons) {
        auto *button = new TCrazySysToolButton(this);
        button->resize(20, 20);
        button->fGlyph = loadGlyph(s.glyph);
        connect(button, &QAbstractButton::clicked, this, s.click);
        *s.button = button;
        setHint(button, QLatin1String(s.hint));
    }
    fSysBtnClose->setObjectName(QStringLiteral("fSysBtnClose"));
    fSysBtnMax->setObjectName(QStringLiteral("fSysBtnMax"));
    fSysBtnMin->setObjectName(QStringLiteral("fSysBtnMin"));
    // From here on UpdateButtonColors does its work; the call that follows gives the new buttons
    // their first colours.
    m_creating = false;
    UpdateButtonColors();

    // The parent passed to the constructor never reaches this class's event() as a ParentChange,
    // so the takeover is started by hand. It comes last because the layout reads the sizes of the
    // three buttons without checking them for null.
    if (parentWidget())
        takeOver();
}

TCustomCrazyToolBar::~TCustomCrazyToolBar()
{
    // The host may itself be on its way out (it deletes its children): the
    // takeover gives it back from the host's own event loop, which only
    // happens if the host is still there.
    if (m_frame)
        m_frame->OwnerDestroyed();
    // Deleting a child also takes it off its parent's list, so QWidget's destructor does not
    // delete the buttons again.
    delete fSysBtnClose;
    delete fSysBtnMax;
    delete fSysBtnMin;
}

// -- Properties ---------------------------------------------------------------

void TCustomCrazyToolBar::SetColor(TColor value)
{
    if (value == fColor)
        return;
    fColor = value;
    sendColorChanged();
}

void TCustomCrazyToolBar::SetActive(bool value)
{
    if (value == FActive)
        return;
    FActive = value;
    InvalidateAreas();
}

void TCustomCrazyToolBar::SetInactiveColor(TColor value)
{
    fInactiveColor = value;
    sendColorChanged();
}

void TCustomCrazyToolBar::SetColorShadow(TColor value)
{
    fShadowColor = value;
    sendColorChanged();
}

void TCustomCrazyToolBar::SetColorFrame(TColor value)
{
    fFrameColor = value;
    sendColorChanged();
}

void TCustomCrazyToolBar::SetColorHighlight(TColor value)
{
    fHighlightColor = value;
    sendColorChanged();
}

void TCustomCrazyToolBar::SetColorToolBar(TColor value)
{
    fToolBarColor = value;
    sendColorChanged();
}

void TCustomCrazyToolBar::setHint(TCrazySysToolButton *button, const QString &hint)
{
    button->SetHint(hint);
    // An empty hint switches the display off, so no empty hint window appears.
    button->SetShowHint(!hint.isEmpty());
}

void TCustomCrazyToolBar::adoptControl(QWidget *control)
{
    // A control that is already a child keeps its place and its visibility; null means that the
    // slot is being cleared.
    if (!control || control->parentWidget() == this)
        return;
    // Re-parenting hides a widget; it shows again unless it was hidden on
    // purpose, which it stays.
    const bool hidden = control->isHidden() && control->testAttribute(Qt::WA_WState_ExplicitShowHide);
    control->setParent(this);
    if (!hidden)
        control->show();
}

// Puts the control into the menu row and lays the bar out again, as the height of that row follows
// the control. A control set earlier is no longer laid out but remains a child of the bar; the
// caller decides what becomes of it.
void TCustomCrazyToolBar::SetMenuControl(QWidget *control)
{
    if (control == fMenuControl)
        return;
    fMenuControl = control;
    adoptControl(control);
    AlignControls();
}

void TCustomCrazyToolBar::SetRightMenuControl(QWidget *control)
{
    if (control == fRightMenuControl)
        return;
    fRightMenuControl = control;
    adoptControl(control);
    if (auto *panel = qobject_cast<TRzPanel *>(control)) {
        // The panel covers part of the caption, and this connection lets a drag on it move the
        // window too. The unique connection keeps a panel that is set a second time from reporting
        // each move twice.
        connect(panel, &TRzPanel::OnMouseMove, this, &TCustomCrazyToolBar::PanelMouseMove, Qt::UniqueConnection);
        panel->Transparent = true;
        panel->BorderSides = 0;
        panel->Gradient = true;
        panel->GradientColorStart = fColor;
    }
    AlignControls();
}

void TCustomCrazyToolBar::SetToolBarControl(QWidget *control)
{
    if (control == fToolbarControl)
        return;
    fToolbarControl = control;
    adoptControl(control);
    AlignControls();
}

// -- Layout -------------------------------------------------------------------

void TCustomCrazyToolBar::CalcAreas()
{
    // Without a host the border style is unknown, so just the system menu and icon rectangles are
    // set and the rest keep their last values.
    const TRect cr{0, 0, width(), height()};
    FSysMenuRect = cr;
    fIconRect = {0, 0, 32, 32};
    if (!m_host)
        return;

    int w = 0;
    int h = 0;
    // The style is read again on each pass, so a host that changes its border gains or loses the
    // middle button at the next layout.
    switch (BorderStyleOf(m_host)) {
    case bsSizeable:
    case bsSizeToolWin:
        w = fSysBtnClose->width() + fSysBtnMax->width() + fSysBtnMin->width();
        h = qMax(fSysBtnClose->height(), qMax(fSysBtnMax->height(), fSysBtnMin->height()));
        fSysBtnMax->setVisible(true);
        break;
    default:
        w = fSysBtnClose->width() + fSysBtnMin->width();
        h = qMax(fSysBtnClose->height(), fSysBtnMin->height());
        if (!fSysBtnMax->isHidden())
            fSysBtnMax->setVisible(false);
        break;
    }
    if (fSysBtnClose->isHidden())
        fSysBtnClose->setVisible(true);
    if (fSysBtnMin->isHidden())
        fSysBtnMin->setVisible(true);

    // The 6 leaves 3 pixels on either side of the buttons, matching the offsets in AlignControls.
    // On a sizeable host, a bar 400 wide with three buttons of 20 gets a left edge of 400 - 60 - 6
    // = 334.
    FSysMenuRect.Left = FSysMenuRect.Right - w - 6;
    FSysMenuRect.Bottom = FSysMenuRect.Top + h + 6;

    FMenuRect = cr;
    FMenuRect.Left = fIconRect.Right + 2;
    FMenuRect.Right = FSysMenuRect.Left;
    FMenuRect.Bottom = FMenuRect.Top + 32;

    if (fMenuControl) {
        FMenuRect.Bottom = FMenuRect.Top + fMenuControl->height();
        // A menu lower than the icon is pushed down to end level with it, and the buttons go
        // along. A menu 24 high spans 0 to 24 and is shifted by 8 to 8 to 32; the system menu then
        // starts at 6, which puts the buttons at 9.
        if (FMenuRect.Bottom < fIconRect.Bottom) {
            const int shift = fIconRect.Bottom - FMenuRect.Bottom;
            FMenuRect.Top += shift;
            FMenuRect.Bottom += shift;
            const int sysHeight = FSysMenuRect.Height();
            FSysMenuRect.Top = FMenuRect.Top - 2;
            FSysMenuRect.Bottom = FSysMenuRect.Top + sysHeight;
        }
    }

    if (fRightMenuControl) {
        // Cut from the right end of the menu row, so this has to follow the shift above. The
        // control is aligned to the bottom of the row, and the menu gives up the width taken plus
        // the gaps.
        FRightMenuRect = FMenuRect;
        FRightMenuRect.Right = FMenuRect.Right - 10;
        FRightMenuRect.Left = FRightMenuRect.Right - FRightMenuWidth;
        FMenuRect.Right = FRightMenuRect.Left - 2;
        FRightMenuRect.Top = FRightMenuRect.Bottom - fRightMenuControl->height();
    }

    FToolBarRect = cr;
    FToolBarRect.Top = FMenuRect.Bottom + 2;

    int barHeight;
    // isHidden() rather than isVisible(): before the window is first shown nothing is visible, yet
    // the toolbar's height must already count.
    if (fToolbarControl && !fToolbarControl->isHidden()) {
        FToolBarRect.Bottom = FToolBarRect.Top + fToolbarControl->height();
        barHeight = FToolBarRect.Bottom;
    } else {
        barHeight = FMenuRect.Bottom + 2;
    }
    // On a visible bar this resize runs resizeEvent, and with it CalcAreas, before it returns. The
    // nested pass finds the height already right and stops there. The resize stands last so that
    // the rectangles of the nested pass are not overwritten by older ones.
    if (barHeight != height()) {
        resize(width(), barHeight);
        // The host's contents start below the bar.
        if (m_frame)
            m_frame->UpdateMargins();
    }
}

void TCustomCrazyToolBar::PlaceControl(QWidget *control, const TRect &r)
{
    control->setGeometry(r.Left, r.Top, r.Width(), r.Height());
}

// Places the buttons and controls by fresh rectangles. For a bar 400 wide on a sizeable host the
// buttons land at x = 337, 357 and 377. With another border style the first moves to 357, and the
// hidden middle one lies under the last at 377.
void TCustomCrazyToolBar::AlignControls()
{
    CalcAreas();
    fSysBtnMin->move(FSysMenuRect.Left + 3, FSysMenuRect.Top + 3);
    fSysBtnMax->move(fSysBtnMin->x() + fSysBtnMin->width(), fSysBtnMin->y());
    fSysBtnClose->move(FSysMenuRect.Right - fSysBtnClose->width() - 3, fSysBtnMin->y());
    if (fMenuControl)
        PlaceControl(fMenuControl, FMenuRect);
    if (fRightMenuControl)
        PlaceControl(fRightMenuControl, FRightMenuRect);
    if (fToolbarControl && !fToolbarControl->isHidden())
        PlaceControl(fToolbarControl, FToolBarRect);
}

void TCustomCrazyToolBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    AlignControls();
    InvalidateAreas();
}

void TCustomCrazyToolBar::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    InvalidateAreas();
}

// -- Painting and colours -------------------------------------------------------

void TCustomCrazyToolBar::paintEvent(QPaintEvent *)
{
    // Heights or visibility of the adopted controls may have changed without a resize of the bar,
    // so the rectangles are worked out again before they are painted.
    CalcAreas();
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, ColorToRGB(fColor));
    r.setTop(FToolBarRect.Top);
    // Without a toolbar the bar ends where the toolbar area would begin: at a height of 34 the top
    // is 34 too, the height left is 0 and nothing is filled.
    if (r.height() > 0)
        p.fillRect(r, ColorToRGB(fToolBarColor));
    {
        // The separator line, one logical pixel high, filled in whole device
        // pixels so that it meets the host frame's line at every scale.
        p.save();
        const qreal dpr = p.deviceTransform().m11();
        p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        // Both edges are rounded, not the thickness, so the line starts on the device row that the
        // same rounding gives elsewhere. With a menu bottom of 32 at a scale of 1.25 the edges are
        // 41.25 and 42.5, rounded to 41 and 43, a line two device pixels high.
        const int top = qRound((FMenuRect.Bottom + 1) * dpr);
        const int bottom = qRound((FMenuRect.Bottom + 2) * dpr);
        p.fillRect(QRect(0, top, qRound(width() * dpr), qMax(1, bottom - top)), ColorToRGB(fFrameColor));
        p.restore();
    }
    QApplication::windowIcon().paint(&p, fIconRect.toQRect());
}

void TCustomCrazyToolBar::UpdateButtonColors()
{
    if (m_creating || !fSysBtnMin)
        return;
    for (TCrazySysToolButton *button : {fSysBtnClose, fSysBtnMax, fSysBtnMin}) {
        button->SelectionColorStart = fHighlightColor;
        button->SelectionColorStop = fShadowColor;
        button->SelectionFrameColor = fFrameColor;
        button->update();
    }
    updateGlyphColors();
}

void TCustomCrazyToolBar::updateGlyphColors()
{
    if (!fSysBtnMin)
        return;
    // The glyphs are drawn on the bar's colour, which may be dark.
    const QColor glyph = glyphColorOn(ColorToRGB(fColor));
    for (TCrazySysToolButton *button : {fSysBtnClose, fSysBtnMax, fSysBtnMin})
        button->SetGlyphColor(glyph);
}

// Common end of the colour setters. The host is told only by the bar that holds the takeover; the
// frame's event filter sees the notification but carries out no command for it.
void TCustomCrazyToolBar::sendColorChanged()
{
    UpdateButtonColors();
    update();
    if (m_frame && m_host) {
        TSysCommandEvent notify(CM_COLORCHANGED);
        QCoreApplication::sendEvent(m_host, &notify);
    }
}

// Recomputes the layout before asking for repaints, so the regions marked are the new ones. The
// signal is emitted at each call, even when nothing moved; a slot that resizes or moves a visible
// bar comes back here.
void TCustomCrazyToolBar::InvalidateAreas()
{
    CalcAreas();
    update();
    InvalidateHeaderArea();
    InvalidateToolBarArea();
    InvalidateSystemMenuArea();
    update(fIconRect.toQRect());
    emit AreasInvalidated();
}

void TCustomCrazyToolBar::InvalidateHeaderArea()
{
    update(FMenuRect.toQRect());
}

void TCustomCrazyToolBar::InvalidateToolBarArea()
{
    update(FToolBarRect.toQRect());
}

void TCustomCrazyToolBar::InvalidateSystemMenuArea()
{
    update(FSysMenuRect.toQRect());
}

// -- Window drag and the buttons ------------------------------------------------

void TCustomCrazyToolBar::mouseMoveEvent(QMouseEvent *event)
{
    const int x = int(event->position().x());
    const int y = int(event->position().y());
    // A drag counts only within the menu rectangle, edges included, so pulling on the icon, the
    // system menu or the toolbar row does not move the window.
    if ((event->buttons() & Qt::LeftButton) && x >= FMenuRect.Left && x <= FMenuRect.Right && y >= FMenuRect.Top
        && y <= FMenuRect.Bottom)
        PanelMouseMove(this, event->buttons(), x, y);
}

void TCustomCrazyToolBar::PanelMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y)
{
    Q_UNUSED(Sender);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    // Tested again because the right-hand panel's signal arrives here directly, without the check
    // in mouseMoveEvent.
    if (!(Shift & Qt::LeftButton))
        return;
    // The takeover of the host moves it, once a press; a second bar on a
    // host drags it through the takeover of the first.
    if (TCrazyHostFrame *frame = TCrazyHostFrame::Of(m_host))
        frame->CaptionDragged();
}

void TCustomCrazyToolBar::SysBtnCloseClick()
{
    // close() puts the question to the host's close event, which can refuse, so the window may
    // still be there afterwards.
    if (m_host)
        m_host->close();
}

// Fits the window to the work area by plain geometry. The window state is not set to maximised and
// the former size is not kept, so a second click does not restore it.
void TCustomCrazyToolBar::SysBtnMaxClick()
{
    if (!m_host)
        return;
    QList<QRect> screens;
    QList<QRect> workAreas;
    // Both lists are filled in the same step, which keeps their indexes matched for
    // FitToScreenRect.
    for (const QScreen *screen : QGuiApplication::screens()) {
        screens << screen->geometry();
        workAreas << screen->availableGeometry();
    }
    const QRect r = FitToScreenRect(m_host->pos(), screens, workAreas);
    if (r.isEmpty())
        return;
    m_host->move(r.topLeft());
    m_host->resize(r.size());
}

void TCustomCrazyToolBar::SysBtnMinClick()
{
    if (!m_host)
        return;
    // Sent as a command instead of minimising here, so that it passes the takeover's event filter,
    // which lets its owner react first and then minimises the host. sendEvent returns after
    // delivery, so the event can live on the stack.
    TSysCommandEvent minimize(SC_MINIMIZE);
    QCoreApplication::sendEvent(m_host, &minimize);
}

// -- The host window ----------------------------------------------------------

bool TCustomCrazyToolBar::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange: {
        // Give the old host back what was taken, then take the new one over.
        QWidget *newHost = parentWidget() ? parentWidget()->window() : nullptr;
        // A move to another parent within the same window keeps the takeover. For a different
        // window the release must come before takeOver, which would otherwise keep the old
        // m_frame.
        if (newHost != m_host)
            release();
        const bool result = QWidget::event(event);
        if (newHost)
            takeOver();
        return result;
    }
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
    case QEvent::ApplicationFontChange:
        // System settings changed: the system colours may be others now.
        QWidget::event(event);
        // The colours are stored as TColor values and resolved when painting, but the glyph colour
        // was worked out beforehand and has to be chosen anew.
        updateGlyphColors();
        InvalidateAreas();
        update();
        PaintParentFrame();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

TCrazyHostFrame *TCustomCrazyToolBar::HostFrame() const
{
    return m_frame;
}

QWidget *TCustomCrazyToolBar::FramePainter() const
{
    return m_frame;
}

THostFrameOwner::FrameColours TCustomCrazyToolBar::HostFrameColours() const
{
    // The values are given by position, so their order must stay that of the fields in
    // FrameColours.
    return {ColorToRGB(fColor), ColorToRGB(fFrameColor), ColorToRGB(fShadowColor)};
}

int TCustomCrazyToolBar::HostCaptionHeight() const
{
    // The takeover adds this to the host's top margin. A bar that is hidden, or sits deeper than
    // directly on the host, takes no caption space and reports 0; isHidden() lets the height count
    // before the host is first shown.
    return m_host && parentWidget() == m_host && !isHidden() ? height() : 0;
}

int TCustomCrazyToolBar::HostSeparatorTop() const
{
    // The same row in which paintEvent draws the separator, in host coordinates, so the frame's
    // side lines begin level with it. The two must change together.
    return m_host ? mapTo(m_host, QPoint(0, FMenuRect.Bottom + 1)).y() : 0;
}

void TCustomCrazyToolBar::takeOver()
{
    QWidget *host = parentWidget() ? parentWidget()->window() : nullptr;
    if (!host)
        return;
    // Set before TakeOver, because the takeover's constructor already asks HostCaptionHeight() for
    // the margin and would get 0 without the new host.
    m_host = host;
    // A host that another bar holds already stays with that bar; this one
    // only lays itself out by the host's border style.
    if (!m_frame)
        m_frame = TCrazyHostFrame::TakeOver(host, this);
    // Comes after the takeover, since the place of the bar depends on whether a frame now
    // surrounds the host's contents.
    placeOnHost();
    InvalidateAreas();
}

void TCustomCrazyToolBar::release()
{
    // GiveBack also schedules the frame's deletion, so the pointer is cleared at once and must not
    // be used again.
    if (m_frame)
        m_frame->GiveBack();
    m_frame = nullptr;
}

void TCustomCrazyToolBar::placeOnHost()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    if (parent == m_host) {
        // Asks for any takeover of the host, not just this bar's own, so a second bar keeps clear
        // of the frame too. With a FrameWidth of 4, a host 408 wide gets a bar 400 wide at (4, 4).
        const QPoint origin = TCrazyHostFrame::Of(m_host) ? QPoint(FrameWidth, FrameWidth) : QPoint();
        setGeometry(origin.x(), origin.y(), m_host->width() - 2 * origin.x(), height());
    } else {
        setGeometry(0, 0, parent->width(), height());
    }
}

// Needs a host: m_host is used unchecked here, after the test in NewParentWndProc.
void TCustomCrazyToolBar::activationChanged(bool active)
{
    SetActive(active);
    m_host->update();
    InvalidateAreas();
    update();
    PaintParentFrame();
}

void TCustomCrazyToolBar::NewParentWndProc(QEvent *event)
{
    if (!m_host)
        return;
    const QEvent::Type type = event->type();
    // Compared outside the switch because the event type comes from a call and cannot be a case
    // label. The colour notification has this type as well and takes the same path.
    if (type == TSysCommandEvent::eventType()) {
        // The frame is repainted before the system acts on the command.
        PaintParentFrame();
        InvalidateAreas();
        return;
    }
    switch (type) {
    case QEvent::Resize:
        placeOnHost();
        InvalidateAreas();
        break;
    case QEvent::Move:
        InvalidateAreas();
        PaintParentFrame();
        break;
    case QEvent::WindowActivate:
    case QEvent::FocusIn:
        activationChanged(true);
        break;
    case QEvent::WindowDeactivate:
        activationChanged(false);
        break;
    case QEvent::FocusOut:
        // Focus leaving for another widget of ours still leaves us active.
        activationChanged(QApplication::focusWidget() != nullptr);
        break;
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        // The hover position is in host coordinates, as HitTest expects. A bar without the
        // takeover sees the client code throughout.
        const int code = m_frame ? m_frame->HitTest(static_cast<QHoverEvent *>(event)->position().toPoint())
                                 : int(HTCLIENT);
        // Hover moves come in a stream; repainting on a change of zone alone keeps the bar from
        // being redrawn for each of them.
        if (code != FLastHitTest)
            InvalidateAreas();
        FLastHitTest = code;
        break;
    }
    case QEvent::HoverLeave:
        InvalidateAreas();
        break;
    default:
        break;
    }
}

void TCustomCrazyToolBar::PaintParentFrame()
{
    // Null for a bar that does not hold the takeover; the frame is then painted for the bar that
    // does.
    if (m_frame)
        m_frame->PaintNow();
}
