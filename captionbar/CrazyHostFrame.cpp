#include "CrazyHostFrame.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include "CrazyToolBar.h"

namespace {

const int FrameWidth = TCustomCrazyToolBar::FrameWidth;

// How far a corner's sizing zone reaches along its two edges.
const int CornerReach = 16;

Qt::Edges edgesOf(int hitCode)
{
    switch (hitCode) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

Qt::CursorShape cursorOf(int hitCode)
{
    switch (hitCode) {
    case HTLEFT:
    case HTRIGHT: return Qt::SizeHorCursor;
    case HTTOP:
    case HTBOTTOM: return Qt::SizeVerCursor;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return Qt::SizeFDiagCursor;
    default: return Qt::SizeBDiagCursor;
    }
}

void growBy(QWidget *host, int delta)
{
    const QSize change(2 * delta, 2 * delta);
    if (host->minimumSize() == host->maximumSize())
        host->setFixedSize(host->size() + change);
    else
        host->resize(host->size() + change);
}

} // namespace

TCrazyHostFrame *TCrazyHostFrame::Of(const QWidget *host)
{
    if (!host)
        return nullptr;
    for (QObject *child : host->children())
        if (auto *frame = qobject_cast<TCrazyHostFrame *>(child))
            if (!frame->m_gone)
                return frame;
    return nullptr;
}

TCrazyHostFrame *TCrazyHostFrame::TakeOver(QWidget *host, TCustomCrazyToolBar *bar)
{
    if (!host || !bar)
        return nullptr;
    if (TCrazyHostFrame *held = Of(host)) {
        if (held->m_bar == bar)
            return held;
        if (held->m_bar)
            return nullptr; // another bar holds it
        held->GiveBack();   // left by a destroyed bar, not yet given back
    }
    return new TCrazyHostFrame(host, bar);
}

TCrazyHostFrame::TCrazyHostFrame(QWidget *host, TCustomCrazyToolBar *bar)
    : QWidget(host)
    , m_host(host)
    , m_bar(bar)
{
    setObjectName(QStringLiteral("CrazyHostFrame"));
    // Only painting happens here: the pointer over the frame goes on to the
    // host's window, where the takeover watches it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);

    m_savedMargins = host->contentsMargins();
    m_savedFrameless = host->windowFlags().testFlag(Qt::FramelessWindowHint);
    m_savedHover = host->testAttribute(Qt::WA_Hover);

    const bool wasVisible = host->isVisible();
    if (!m_savedFrameless)
        host->setWindowFlags(host->windowFlags() | Qt::FramelessWindowHint);
    // The window grows by the frame, so that the client area keeps its size.
    growBy(host, FrameWidth);
    host->setAttribute(Qt::WA_Hover);
    UpdateMargins();
    fitToHost();
    show();
    raise();
    host->installEventFilter(this);
    watchWindow();
    if (wasVisible)
        host->show();
    host->update();
}

void TCrazyHostFrame::GiveBack()
{
    if (m_gone)
        return;
    m_gone = true;
    if (m_host)
        m_host->removeEventFilter(this);
    if (m_window)
        m_window->removeEventFilter(this);
    hide();
    restoreHost();
    deleteLater();
}

void TCrazyHostFrame::BarDestroyed()
{
    m_bar = nullptr;
    if (m_host)
        m_host->removeEventFilter(this);
    if (m_window)
        m_window->removeEventFilter(this);
    QTimer::singleShot(0, this, &TCrazyHostFrame::GiveBack);
}

void TCrazyHostFrame::restoreHost()
{
    QWidget *host = m_host;
    if (!host)
        return;
    const bool wasVisible = host->isVisible();
    setHostCursor(HTCLIENT);
    host->setContentsMargins(m_savedMargins);
    if (!m_savedFrameless)
        host->setWindowFlags(host->windowFlags() & ~Qt::FramelessWindowHint);
    host->setAttribute(Qt::WA_Hover, m_savedHover);
    growBy(host, -FrameWidth);
    if (wasVisible)
        host->show();
    host->update();
}

void TCrazyHostFrame::UpdateMargins()
{
    if (!m_host || m_gone)
        return;
    int top = FrameWidth;
    if (m_bar && m_bar->parentWidget() == m_host && !m_bar->isHidden())
        top += m_bar->height();
    m_host->setContentsMargins(m_savedMargins + QMargins(FrameWidth, top, FrameWidth, FrameWidth));
}

void TCrazyHostFrame::fitToHost()
{
    if (!m_host)
        return;
    setGeometry(m_host->rect());
    // One pixel of slack inside the frame keeps the mask from clipping the
    // frame's innermost device pixels at fractional scale factors; nothing
    // is painted there.
    const int inset = FrameWidth + 1;
    setMask(QRegion(rect()) - QRegion(rect().adjusted(inset, inset, -inset, -inset)));
}

void TCrazyHostFrame::watchWindow()
{
    QWindow *window = m_host ? m_host->windowHandle() : nullptr;
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

void TCrazyHostFrame::PaintNow()
{
    if (!m_gone && m_host && m_host->isVisible())
        repaint();
}

// -- Hit testing and the pointer ------------------------------------------------

bool TCrazyHostFrame::Sizeable() const
{
    if (!m_host)
        return false;
    const TFormBorderStyle style = BorderStyleOf(m_host);
    return (style == bsSizeable || style == bsSizeToolWin) && m_host->minimumSize() != m_host->maximumSize();
}

int TCrazyHostFrame::HitTest(const QPoint &pos) const
{
    if (!m_host || !m_host->rect().contains(pos))
        return HTNOWHERE;
    const QRect r = m_host->rect();
    if (r.adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth).contains(pos))
        return HTCLIENT;
    if (!Sizeable())
        return HTBORDER;
    const bool onLeft = pos.x() < FrameWidth;
    const bool onRight = pos.x() >= r.width() - FrameWidth;
    const bool onTop = pos.y() < FrameWidth;
    const bool onBottom = pos.y() >= r.height() - FrameWidth;
    const bool left = onLeft || ((onTop || onBottom) && pos.x() < CornerReach);
    const bool right = onRight || ((onTop || onBottom) && pos.x() >= r.width() - CornerReach);
    const bool top = onTop || ((onLeft || onRight) && pos.y() < CornerReach);
    const bool bottom = onBottom || ((onLeft || onRight) && pos.y() >= r.height() - CornerReach);
    if (top)
        return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom)
        return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    return left ? HTLEFT : HTRIGHT;
}

void TCrazyHostFrame::setHostCursor(int hitCode)
{
    if (!m_host)
        return;
    if (edgesOf(hitCode)) {
        if (!m_cursorTaken) {
            m_savedCursorSet = m_host->testAttribute(Qt::WA_SetCursor);
            m_savedCursor = m_host->cursor();
            m_cursorTaken = true;
        }
        m_host->setCursor(cursorOf(hitCode));
    } else if (m_cursorTaken) {
        m_cursorTaken = false;
        if (m_savedCursorSet)
            m_host->setCursor(m_savedCursor);
        else
            m_host->unsetCursor();
    }
}

bool TCrazyHostFrame::MayStartMove() const
{
    return !m_gone && m_armed && m_follow == FollowNone;
}

void TCrazyHostFrame::StartMove()
{
    if (!m_host || !MayStartMove())
        return;
    m_armed = false;
    QWindow *window = m_host->windowHandle();
    if (window && window->startSystemMove())
        return;
    // No window manager runs the move: follow the pointer, keeping the point
    // that was pressed under it.
    if (!m_seesPresses) {
        m_pressGlobal = m_lastGlobal;
        m_pressGeometry = m_host->geometry();
    }
    m_follow = FollowMove;
    m_host->move(m_pressGeometry.topLeft() + m_lastGlobal - m_pressGlobal);
}

void TCrazyHostFrame::Minimize()
{
    if (m_host)
        m_host->showMinimized();
}

bool TCrazyHostFrame::startResize(int hitCode)
{
    m_resizeEdges = edgesOf(hitCode);
    QWindow *window = m_host->windowHandle();
    if (window && window->startSystemResize(m_resizeEdges))
        return true;
    m_follow = FollowResize;
    return true;
}

void TCrazyHostFrame::followResize(const QPoint &global)
{
    const QPoint d = global - m_pressGlobal;
    const QSize least = m_host->minimumSize().expandedTo(QSize(2 * FrameWidth + 1, 2 * FrameWidth + 1));
    const QSize most = m_host->maximumSize();
    QRect g = m_pressGeometry;
    if (m_resizeEdges & Qt::LeftEdge)
        g.setLeft(qBound(g.right() + 1 - most.width(), g.left() + d.x(), g.right() + 1 - least.width()));
    if (m_resizeEdges & Qt::RightEdge)
        g.setRight(qBound(g.left() - 1 + least.width(), g.right() + d.x(), g.left() - 1 + most.width()));
    if (m_resizeEdges & Qt::TopEdge)
        g.setTop(qBound(g.bottom() + 1 - most.height(), g.top() + d.y(), g.bottom() + 1 - least.height()));
    if (m_resizeEdges & Qt::BottomEdge)
        g.setBottom(qBound(g.top() - 1 + least.height(), g.bottom() + d.y(), g.top() - 1 + most.height()));
    m_host->setGeometry(g);
}

void TCrazyHostFrame::pointerMoved(const QPointF &global, Qt::MouseButtons buttons, const QPoint &pos)
{
    m_lastGlobal = global.toPoint();
    if (m_follow != FollowNone) {
        if (!(buttons & Qt::LeftButton))
            m_follow = FollowNone; // the release went elsewhere
        else if (m_follow == FollowMove)
            m_host->move(m_pressGeometry.topLeft() + m_lastGlobal - m_pressGlobal);
        else
            followResize(m_lastGlobal);
        return;
    }
    if (buttons == Qt::NoButton)
        setHostCursor(HitTest(pos));
}

// -- Events -----------------------------------------------------------------------

bool TCrazyHostFrame::windowEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A window that takes presses is not iconified, whatever was asked:
        // without a window manager a minimise request leaves it in place.
        if (m_host->isMinimized())
            m_host->setWindowState(m_host->windowState() & ~Qt::WindowMinimized);
        if (mouse->button() != Qt::LeftButton)
            break;
        // A new press: it may start one move, from here.
        m_seesPresses = true;
        m_armed = true;
        m_follow = FollowNone;
        m_pressGlobal = m_lastGlobal = mouse->globalPosition().toPoint();
        m_pressGeometry = m_host->geometry();
        const int code = HitTest(mouse->position().toPoint());
        if (edgesOf(code)) {
            // The frame's edges belong to the window system, not to the host.
            m_armed = false;
            return startResize(code);
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool following = m_follow != FollowNone;
        pointerMoved(mouse->globalPosition(), mouse->buttons(), mouse->position().toPoint());
        return following && m_follow == FollowResize;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            const bool resizing = m_follow == FollowResize;
            m_armed = false;
            m_follow = FollowNone;
            return resizing;
        }
        break;
    default:
        break;
    }
    return false;
}

bool TCrazyHostFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (m_gone)
        return false;
    if (watched == m_window)
        return windowEvent(event);
    if (watched != m_host)
        return false;

    switch (event->type()) {
    case QEvent::Resize:
        fitToHost();
        break;
    case QEvent::Show:
    case QEvent::WinIdChange:
        watchWindow();
        break;
    case QEvent::ChildAdded:
        // Whatever the host adds later must not cover the frame.
        if (static_cast<QChildEvent *>(event)->child() != this)
            QTimer::singleShot(0, this, [this] { raise(); });
        break;
    default:
        break;
    }
    // The bar does its part; the event then goes on to the filters installed
    // before, and to the host itself.
    if (m_bar)
        m_bar->NewParentWndProc(event);
    if (event->type() == TSysCommandEvent::eventType()) {
        switch (static_cast<TSysCommandEvent *>(event)->Command) {
        case SC_MINIMIZE: Minimize(); break;
        case SC_DRAGMOVE: StartMove(); break;
        default: break; // the colour notification is no command
        }
    }
    return false;
}

// -- Painting ---------------------------------------------------------------------

void TCrazyHostFrame::paintEvent(QPaintEvent *)
{
    if (!m_bar || !m_host)
        return;
    QPainter p(this);
    // Work in device pixels, so that a one-pixel line is a whole number of
    // device pixels at every scale factor and the outer ring reaches the
    // window's last row and column.
    const qreal dpr = p.deviceTransform().m11();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    const auto dev = [dpr](int logical) { return qRound(logical * dpr); };
    const int w = dev(width());
    const int h = dev(height());
    const int f = dev(FrameWidth);
    const int one = qMax(1, dev(1));
    const int inner = dev(FrameWidth - 1); // the frame's innermost line starts here

    // The four strips in the bar's colour.
    const QColor color = ColorToRGB(m_bar->Color());
    p.fillRect(QRect(0, 0, w, f), color);
    p.fillRect(QRect(0, h - f, w, f), color);
    p.fillRect(QRect(0, f, f, h - 2 * f), color);
    p.fillRect(QRect(w - f, f, f, h - 2 * f), color);

    // The frame line down the inner edges of the sides and along the bottom,
    // from the height of the bar's separator line.
    const int top = dev(m_bar->mapTo(m_host, QPoint(0, m_bar->FMenuRect.Bottom + 1)).y());
    const QColor frame = ColorToRGB(m_bar->ColorFrame());
    if (h - inner > top) {
        p.fillRect(QRect(inner, top, f - inner, h - inner - top), frame);
        p.fillRect(QRect(w - f, top, f - inner, h - inner - top), frame);
    }
    p.fillRect(QRect(inner, h - f, w - 2 * inner, f - inner), frame);

    // The outermost ring.
    const QColor shadow = ColorToRGB(m_bar->ColorShadow());
    p.fillRect(QRect(0, 0, w, one), shadow);
    p.fillRect(QRect(0, h - one, w, one), shadow);
    p.fillRect(QRect(0, 0, one, h), shadow);
    p.fillRect(QRect(w - one, 0, one, h), shadow);
}
