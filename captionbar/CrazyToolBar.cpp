#include "CrazyToolBar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <climits>

#include "TRzPanel.h"

namespace {

// Draws a line as the system does: its last point is left out. The frame's
// lines are all horizontal or vertical.
void lineTo(QPainter &p, QPoint &from, const QPoint &to)
{
    const QPoint step((to.x() > from.x()) - (to.x() < from.x()), (to.y() > from.y()) - (to.y() < from.y()));
    if (step != QPoint(0, 0))
        p.drawLine(from, to - step);
    from = to;
}

// Marks the host's children that the takeover moved in by the frame's width.
const char *const InsetProperty = "captionBarInset";

QImage loadGlyph(const char *name)
{
    return QImage(QStringLiteral(":/glyphs/%1.png").arg(QLatin1String(name)));
}

} // namespace

TFormBorderStyle BorderStyleOf(const QWidget *host)
{
    const QString style = host ? host->property("BorderStyle").toString() : QString();
    if (style == QLatin1String("bsNone")) return bsNone;
    if (style == QLatin1String("bsSingle")) return bsSingle;
    if (style == QLatin1String("bsDialog")) return bsDialog;
    if (style == QLatin1String("bsToolWindow")) return bsToolWindow;
    if (style == QLatin1String("bsSizeToolWin")) return bsSizeToolWin;
    return bsSizeable;
}

TSysCommandEvent::TSysCommandEvent(uint command)
    : QEvent(eventType())
    , Command(command)
{
}

QEvent::Type TSysCommandEvent::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QRect FitToScreenRect(const QPoint &topLeft, const QList<QRect> &screens, const QList<QRect> &workAreas)
{
    int best = -1;
    qint64 bestDistance = LLONG_MAX;
    for (int i = 0; i < screens.size() && i < workAreas.size(); ++i) {
        const QRect &s = screens[i];
        const qint64 dx = qMax(0, qMax(s.left() - topLeft.x(), topLeft.x() - s.right()));
        const qint64 dy = qMax(0, qMax(s.top() - topLeft.y(), topLeft.y() - s.bottom()));
        const qint64 distance = dx * dx + dy * dy;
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

void TCrazySysToolButton::DrawGlyph(QPainter &painter, const QRect &rect)
{
    painter.drawImage(rect.topLeft(), fGlyph);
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
    m_creating = false;
    UpdateButtonColors();

    if (parentWidget())
        takeOver();
}

TCustomCrazyToolBar::~TCustomCrazyToolBar()
{
    if (m_holdsHost && m_host) {
        m_host->removeEventFilter(this);
        m_holdsHost = false;
        // The host may itself be on its way out (it deletes its children):
        // give it its frame back from its own event loop, which only happens
        // if it is still there.
        QWidget *host = m_host;
        QTimer::singleShot(0, host, [host] { restoreHost(host); });
    }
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
    button->SetShowHint(!hint.isEmpty());
}

void TCustomCrazyToolBar::adoptControl(QWidget *control)
{
    if (!control)
        return;
    if (control->parentWidget() != this)
        control->setParent(this);
    control->show();
}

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
    const TRect cr{0, 0, width(), height()};
    FSysMenuRect = cr;
    fIconRect = {0, 0, 32, 32};
    if (!m_host)
        return;

    int w = 0;
    int h = 0;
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

    FSysMenuRect.Left = FSysMenuRect.Right - w - 6;
    FSysMenuRect.Bottom = FSysMenuRect.Top + h + 6;

    FMenuRect = cr;
    FMenuRect.Left = fIconRect.Right + 2;
    FMenuRect.Right = FSysMenuRect.Left;
    FMenuRect.Bottom = FMenuRect.Top + 32;

    if (fMenuControl) {
        FMenuRect.Bottom = FMenuRect.Top + fMenuControl->height();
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
        FRightMenuRect = FMenuRect;
        FRightMenuRect.Right = FMenuRect.Right - 10;
        FRightMenuRect.Left = FRightMenuRect.Right - FRightMenuWidth;
        FMenuRect.Right = FRightMenuRect.Left - 2;
        FRightMenuRect.Top = FRightMenuRect.Bottom - fRightMenuControl->height();
    }

    FToolBarRect = cr;
    FToolBarRect.Top = FMenuRect.Bottom + 2;

    int barHeight;
    if (fToolbarControl && !fToolbarControl->isHidden()) {
        FToolBarRect.Bottom = FToolBarRect.Top + fToolbarControl->height();
        barHeight = FToolBarRect.Bottom;
    } else {
        barHeight = FMenuRect.Bottom + 2;
    }
    if (barHeight != height())
        resize(width(), barHeight);
}

void TCustomCrazyToolBar::PlaceControl(QWidget *control, const TRect &r)
{
    control->setGeometry(r.Left, r.Top, r.Width(), r.Height());
}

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
    CalcAreas();
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, ColorToRGB(fColor));
    r.setTop(FToolBarRect.Top);
    if (r.height() > 0)
        p.fillRect(r, ColorToRGB(fToolBarColor));
    p.setPen(QPen(ColorToRGB(fFrameColor), 1));
    QPoint from(0, FMenuRect.Bottom + 1);
    lineTo(p, from, QPoint(width(), FMenuRect.Bottom + 1));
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
}

void TCustomCrazyToolBar::sendColorChanged()
{
    UpdateButtonColors();
    update();
    if (m_holdsHost && m_host) {
        TSysCommandEvent notify(CM_COLORCHANGED);
        QCoreApplication::sendEvent(m_host, &notify);
    }
}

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
    if ((event->buttons() & Qt::LeftButton) && x >= FMenuRect.Left && x <= FMenuRect.Right && y >= FMenuRect.Top
        && y <= FMenuRect.Bottom)
        PanelMouseMove(this, event->buttons(), x, y);
}

void TCustomCrazyToolBar::PanelMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y)
{
    Q_UNUSED(Sender);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    if (!(Shift & Qt::LeftButton) || !m_host)
        return;
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    TSysCommandEvent move(SC_DRAGMOVE);
    QCoreApplication::sendEvent(m_host, &move);
}

void TCustomCrazyToolBar::SysBtnCloseClick()
{
    if (m_host)
        m_host->close();
}

void TCustomCrazyToolBar::SysBtnMaxClick()
{
    if (!m_host)
        return;
    QList<QRect> screens;
    QList<QRect> workAreas;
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
        InvalidateAreas();
        update();
        PaintParentFrame();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void TCustomCrazyToolBar::takeOver()
{
    QWidget *host = parentWidget() ? parentWidget()->window() : nullptr;
    if (!host)
        return;
    m_host = host;
    if (m_holdsHost)
        return;

    // The host loses its system caption and frame; its contents move in by
    // the frame's width, so that its client area is the window less 4 pixels
    // on every side.
    const bool wasVisible = host->isVisible();
    host->setWindowFlags(host->windowFlags() | Qt::FramelessWindowHint);
    const QList<QWidget *> children = host->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QList<QPair<QWidget *, QPoint>> places;
    for (QWidget *child : children)
        if (!child->isWindow())
            places.append({child, child->pos()});
    for (const auto &place : places) {
        place.first->setProperty(InsetProperty, true);
        place.first->move(place.second + QPoint(FrameWidth, FrameWidth));
    }
    const QSize grow(2 * FrameWidth, 2 * FrameWidth);
    if (host->minimumSize() == host->maximumSize())
        host->setFixedSize(host->size() + grow);
    else
        host->resize(host->size() + grow);
    host->setAttribute(Qt::WA_Hover);
    host->installEventFilter(this);
    m_holdsHost = true;
    placeOnHost();
    if (wasVisible)
        host->show();
    InvalidateAreas();
    host->update();
}

void TCustomCrazyToolBar::release()
{
    if (!m_holdsHost || !m_host)
        return;
    m_host->removeEventFilter(this);
    m_holdsHost = false;
    restoreHost(m_host);
}

void TCustomCrazyToolBar::restoreHost(QWidget *host)
{
    const bool wasVisible = host->isVisible();
    host->setWindowFlags(host->windowFlags() & ~Qt::FramelessWindowHint);
    const QList<QWidget *> children = host->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        if (!child->isWindow() && child->property(InsetProperty).toBool()) {
            child->setProperty(InsetProperty, QVariant());
            child->move(child->pos() - QPoint(FrameWidth, FrameWidth));
        }
    const QSize shrink(2 * FrameWidth, 2 * FrameWidth);
    if (host->minimumSize() == host->maximumSize())
        host->setFixedSize(host->size() - shrink);
    else
        host->resize(host->size() - shrink);
    if (wasVisible)
        host->show();
    host->update();
}

void TCustomCrazyToolBar::placeOnHost()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    if (parent == m_host)
        setGeometry(FrameWidth, FrameWidth, m_host->width() - 2 * FrameWidth, height());
    else
        setGeometry(0, 0, parent->width(), height());
}

int TCustomCrazyToolBar::hitTest(const QPoint &pos) const
{
    if (!m_host || !m_host->rect().contains(pos))
        return HTNOWHERE;
    const QRect client = m_host->rect().adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth);
    return client.contains(pos) ? HTCLIENT : HTBORDER;
}

bool TCustomCrazyToolBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && m_holdsHost)
        return NewParentWndProc(event);
    return QWidget::eventFilter(watched, event);
}

bool TCustomCrazyToolBar::CallParentWndProc(QEvent *event)
{
    if (!m_host)
        return false;
    return static_cast<QObject *>(m_host.data())->event(event);
}

void TCustomCrazyToolBar::activationChanged(QEvent *event, bool active)
{
    SetActive(active);
    CallParentWndProc(event);
    m_host->update();
    InvalidateAreas();
    update();
    PaintParentFrame();
}

bool TCustomCrazyToolBar::NewParentWndProc(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == TSysCommandEvent::eventType()) {
        PaintParentFrame();
        InvalidateAreas();
        // What the system does with the command.
        switch (static_cast<TSysCommandEvent *>(event)->Command) {
        case SC_MINIMIZE:
            m_host->showMinimized();
            break;
        case SC_DRAGMOVE:
            if (QWindow *window = m_host->windowHandle())
                window->startSystemMove(); // refused where the platform cannot
            break;
        default:
            break;
        }
        return true;
    }
    switch (type) {
    case QEvent::Resize:
        CallParentWndProc(event);
        placeOnHost();
        InvalidateAreas();
        return true;
    case QEvent::Move:
        CallParentWndProc(event);
        InvalidateAreas();
        PaintParentFrame();
        return true;
    case QEvent::WindowActivate:
    case QEvent::FocusIn:
        activationChanged(event, true);
        return true;
    case QEvent::WindowDeactivate:
        activationChanged(event, false);
        return true;
    case QEvent::FocusOut:
        // Focus leaving for another widget of ours still leaves us active.
        activationChanged(event, QApplication::focusWidget() != nullptr);
        return true;
    case QEvent::Paint: {
        CallParentWndProc(event);
        QPainter painter(m_host);
        drawParentFrame(painter);
        return true;
    }
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        CallParentWndProc(event);
        const int code = hitTest(static_cast<QHoverEvent *>(event)->position().toPoint());
        if (code != FLastHitTest)
            InvalidateAreas();
        FLastHitTest = code;
        return true;
    }
    case QEvent::HoverLeave:
        CallParentWndProc(event);
        InvalidateAreas();
        return true;
    default:
        return false;
    }
}

void TCustomCrazyToolBar::PaintParentFrame()
{
    if (!m_holdsHost || !m_host || !m_host->isVisible())
        return;
    const QRect whole = m_host->rect();
    const QRegion frame = QRegion(whole) - QRegion(whole.adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth));
    m_host->repaint(frame);
}

void TCustomCrazyToolBar::drawParentFrame(QPainter &p)
{
    const int w = m_host->width();
    const int cw = w - 2 * FrameWidth;
    const int ch = m_host->height() - 2 * FrameWidth;
    const QColor color = ColorToRGB(fColor);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(0, 0, w, 4), color);
    p.fillRect(QRect(0, 4, 4, ch), color);
    p.fillRect(QRect(w - 4, 4, 4, ch), color);
    p.fillRect(QRect(0, ch + 4, cw + 8, 4), color);

    // The bar's separator line lies at window y FMenuRect.Bottom + 5.
    const int b = FMenuRect.Bottom;
    p.setPen(QPen(ColorToRGB(fFrameColor), 1));
    QPoint at(3, b + 5);
    lineTo(p, at, QPoint(3, ch + 4));
    lineTo(p, at, QPoint(w - 4, ch + 4));
    lineTo(p, at, QPoint(w - 4, b + 4));

    p.setPen(QPen(ColorToRGB(fShadowColor), 1));
    at = QPoint(0, 0);
    lineTo(p, at, QPoint(0, ch + 7));
    lineTo(p, at, QPoint(w - 1, ch + 7));
    lineTo(p, at, QPoint(w - 1, 0));
    lineTo(p, at, QPoint(0, 0));
}
