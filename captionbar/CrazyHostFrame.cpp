#include "CrazyHostFrame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "HostWindow.h"
#include "ServerPointer.h"

namespace {

const int FrameWidth = TCrazyHostFrame::Width;

// How far a corner's sizing zone reaches along its two edges.
const int CornerReach = 16;

// How much of the caption stays on a screen whatever moved the window, so
// that the user can always take hold of it again.
const int CaptionReach = 120;
// How long after the window's last move its place is looked at: a move by
// the window manager comes as a stream of them.
const int SettleMs = 150;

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
            if (!frame->m_pointer.givenBack())
                return frame;
    return nullptr;
}

TCrazyHostFrame *TCrazyHostFrame::TakeOver(QWidget *host, THostFrameOwner *owner)
{
    if (!host || !owner)
        return nullptr;
    if (TCrazyHostFrame *held = Of(host)) {
        if (held->m_owner == owner)
            return held;
        if (held->m_owner)
            return nullptr; // another bar holds it
        held->GiveBack();   // left by a destroyed bar, not yet given back
    }
    return new TCrazyHostFrame(host, owner);
}

TCrazyHostFrame::TCrazyHostFrame(QWidget *host, THostFrameOwner *owner)
    : QWidget(host)
    , m_host(host)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("CrazyHostFrame"));
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &TCrazyHostFrame::keepInReach);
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
    if (m_pointer.givenBack())
        return;
    m_pointer.giveBack();
    m_owner = nullptr;
    if (m_host)
        m_host->removeEventFilter(this);
    if (m_window)
        m_window->removeEventFilter(this);
    hide();
    restoreHost();
    deleteLater();
}

void TCrazyHostFrame::OwnerDestroyed()
{
    m_owner = nullptr;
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
    if (!m_host || m_pointer.givenBack())
        return;
    const int top = FrameWidth + (m_owner ? m_owner->HostCaptionHeight() : 0);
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
    if (!m_pointer.givenBack() && m_host && m_host->isVisible())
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
        if (!m_hostCursor)
            m_hostCursor = HostCursor{m_host->testAttribute(Qt::WA_SetCursor), m_host->cursor()};
        m_host->setCursor(cursorOf(hitCode));
    } else if (m_hostCursor) {
        if (m_hostCursor->set)
            m_host->setCursor(m_hostCursor->cursor);
        else
            m_host->unsetCursor();
        m_hostCursor.reset();
    }
}

void TCrazyHostFrame::CaptionDragged()
{
    // One press moves the window once: the drags that still arrive with the
    // button flagged once the move has begun belong to that press.
    if (!m_host || !m_pointer.mayStartMove())
        return;
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    TSysCommandEvent move(SC_DRAGMOVE);
    QCoreApplication::sendEvent(m_host, &move);
}

void TCrazyHostFrame::startMove()
{
    if (!m_host || !m_pointer.mayStartMove())
        return;
    // A drag read late, while its release already waits behind it, must not
    // start a move: it would run with no button held until the next click.
    if (ServerPointer::Left() == ServerPointer::LeftButton::Up) {
        m_pointer.released();
        return;
    }
    if (m_pointer.state() == TCaptionPointer::PressUnseen) {
        // The press came before we watched: the move starts from here.
        m_pressGlobal = m_lastGlobal;
        m_pressGeometry = m_host->geometry();
    }
    QWindow *window = m_host->windowHandle();
    const bool bySystem = window && window->startSystemMove();
    m_pointer.moveStarted(bySystem);
    // No window manager runs the move: follow the pointer, keeping the point
    // that was pressed under it.
    if (!bySystem)
        m_host->move(m_pressGeometry.topLeft() + m_lastGlobal - m_pressGlobal);
}

void TCrazyHostFrame::minimize()
{
    if (m_host)
        m_host->showMinimized();
}

bool TCrazyHostFrame::startResize(int hitCode)
{
    m_resizeEdges = edgesOf(hitCode);
    QWindow *window = m_host->windowHandle();
    m_pointer.resizeStarted(window && window->startSystemResize(m_resizeEdges));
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
    if (m_pointer.following()) {
        if (!(buttons & Qt::LeftButton))
            m_pointer.released(); // the release went elsewhere
        else if (m_pointer.state() == TCaptionPointer::FollowingMove)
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
        m_pointer.pressed();
        m_pressGlobal = m_lastGlobal = mouse->globalPosition().toPoint();
        m_pressGeometry = m_host->geometry();
        const int code = HitTest(mouse->position().toPoint());
        // The frame's edges belong to the window system, not to the host.
        if (edgesOf(code))
            return startResize(code);
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool resizing = m_pointer.state() == TCaptionPointer::FollowingResize;
        pointerMoved(mouse->globalPosition(), mouse->buttons(), mouse->position().toPoint());
        return resizing && m_pointer.state() == TCaptionPointer::FollowingResize;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            const bool resizing = m_pointer.state() == TCaptionPointer::FollowingResize;
            m_pointer.released();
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
    if (m_pointer.givenBack())
        return false;
    if (watched == m_window)
        return windowEvent(event);
    if (watched != m_host)
        return false;

    switch (event->type()) {
    case QEvent::Resize:
        fitToHost();
        break;
    case QEvent::Move:
        m_settle.start();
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
    if (m_owner)
        m_owner->HostEvent(event);
    if (event->type() == TSysCommandEvent::eventType()) {
        switch (static_cast<TSysCommandEvent *>(event)->Command) {
        case SC_MINIMIZE: minimize(); break;
        case SC_DRAGMOVE: startMove(); break;
        default: break; // the colour notification is no command
        }
    }
    return false;
}

// -- Keeping the window in reach ---------------------------------------------------

void TCrazyHostFrame::keepInReach()
{
    if (!m_host || m_pointer.givenBack() || !m_host->isVisible() || m_host->isMinimized())
        return;
    // A move still under way (the frame's own, or the window manager's with
    // the button held) is looked at once it has ended.
    if (m_pointer.following() || ServerPointer::Left() == ServerPointer::LeftButton::Held) {
        m_settle.start();
        return;
    }
    const QRect window = m_host->frameGeometry();
    const int captionHeight = FrameWidth + (m_owner ? m_owner->HostCaptionHeight() : 0);
    const QRect caption(window.topLeft(), QSize(window.width(), qMax(captionHeight, 2 * FrameWidth)));
    const QPoint to = ReachablePlace(caption, AvailableAreas());
    if (to != window.topLeft())
        m_host->move(m_host->pos() + to - window.topLeft());
}

QList<QRect> TCrazyHostFrame::AvailableAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return areas;
}

QPoint TCrazyHostFrame::ReachablePlace(const QRect &caption, const QList<QRect> &areas)
{
    // The screen the caption lies on most, else the nearest one.
    const QRect *best = nullptr;
    qint64 bestShare = -1;
    qint64 bestDistance = 0;
    for (const QRect &area : areas) {
        const QRect common = area.intersected(caption);
        const qint64 share = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        const QPoint d = area.center() - caption.center();
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (share > bestShare || (share == bestShare && share == 0 && distance < bestDistance)) {
            best = &area;
            bestShare = share;
            bestDistance = distance;
        }
    }
    if (!best)
        return caption.topLeft();
    const QRect &area = *best;
    // The whole caption's height on the screen, and enough of its width
    // (all of it for a window narrower than that).
    const int reach = qMin(CaptionReach, caption.width());
    const int top = std::max(area.top(), std::min(caption.top(), area.bottom() + 1 - caption.height()));
    const int left = std::max(area.left() - caption.width() + reach, std::min(caption.left(), area.right() + 1 - reach));
    return QPoint(left, top);
}

// -- Painting ---------------------------------------------------------------------

void TCrazyHostFrame::paintEvent(QPaintEvent *)
{
    if (!m_owner || !m_host)
        return;
    const THostFrameOwner::FrameColours colours = m_owner->HostFrameColours();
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
    const QColor color = colours.face;
    p.fillRect(QRect(0, 0, w, f), color);
    p.fillRect(QRect(0, h - f, w, f), color);
    p.fillRect(QRect(0, f, f, h - 2 * f), color);
    p.fillRect(QRect(w - f, f, f, h - 2 * f), color);

    // The frame line down the inner edges of the sides and along the bottom,
    // from the height of the bar's separator line.
    const int top = dev(m_owner->HostSeparatorTop());
    const QColor frame = colours.line;
    if (h - inner > top) {
        p.fillRect(QRect(inner, top, f - inner, h - inner - top), frame);
        p.fillRect(QRect(w - f, top, f - inner, h - inner - top), frame);
    }
    p.fillRect(QRect(inner, h - f, w - 2 * inner, f - inner), frame);

    // The outermost ring.
    const QColor shadow = colours.shadow;
    p.fillRect(QRect(0, 0, w, one), shadow);
    p.fillRect(QRect(0, h - one, w, one), shadow);
    p.fillRect(QRect(0, 0, one, h), shadow);
    p.fillRect(QRect(w - one, 0, one, h), shadow);
}
