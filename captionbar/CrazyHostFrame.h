#pragma once

// The takeover of a host window by a caption bar. While a bar holds its host,
// this object lives on the host as a child widget and:
// - removes the system caption and frame and grows the window by the frame,
//   so that the client area keeps its size;
// - shrinks the host's contents rectangle by the frame and the bar, so that
//   layouts and children added later stay clear of both;
// - paints the 4-pixel frame above the host's own painting, in device pixels;
// - watches the host's events without taking any away from the host or from
//   filters installed before it, and hands each to the bar first;
// - carries out what a window system does with a caption: the interactive
//   move (one per press), resizing by the frame's edges and corners, and
//   minimising; where there is no window manager to do the move or the
//   resize, it follows the pointer itself.
// Releasing it (GiveBack) returns everything it changed.
//
// It knows the bar only as the owner of the frame (THostFrameOwner).

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "CaptionPointer.h"
#include "HostFrameOwner.h"

class QWindow;

class TCrazyHostFrame : public QWidget
{
    Q_OBJECT

public:
    // The frame's width on every side, in logical pixels.
    static const int Width = 4;

    // Takes host over for owner. A host already held by another owner is
    // not taken over again: the result is then null.
    static TCrazyHostFrame *TakeOver(QWidget *host, THostFrameOwner *owner);
    // The takeover that holds host, if any.
    static TCrazyHostFrame *Of(const QWidget *host);

    // Gives the host its caption, frame, size and margins back; deletes this.
    void GiveBack();
    // The owner is going away, and its host perhaps with it: stop handing
    // events on now, and give the host back on its next event loop turn
    // (which never comes if the host is destroyed too).
    void OwnerDestroyed();

    QWidget *Host() const { return m_host; }

    // The bar's height changed: the contents margins follow it.
    void UpdateMargins();
    // Repaints the frame now.
    void PaintNow();

    // Hit-test code of a point in host coordinates: client, border, or (on a
    // sizeable host) one of the sizing edges and corners.
    int HitTest(const QPoint &pos) const;
    bool Sizeable() const;

    // A drag of the caption with the left button: the first of a press
    // sends the host the command to move (SC_DRAGMOVE), which the frame then
    // carries out; the rest of that press's drags do nothing.
    void CaptionDragged();

    TCaptionPointer::State PointerState() const { return m_pointer.state(); }

    // Where a window whose caption (the frame's top and the bar, in screen
    // coordinates) is at caption goes so that the user can take hold of it
    // again: the whole caption's height and at least 120 pixels of its width
    // (all of it when narrower) on the screen it lies on most, or on the
    // nearest one. areas are the screens' available areas.
    static QPoint ReachablePlace(const QRect &caption, const QList<QRect> &areas);
    static QList<QRect> AvailableAreas();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TCrazyHostFrame(QWidget *host, THostFrameOwner *owner);
    void watchWindow();
    void fitToHost();
    bool windowEvent(QEvent *event);
    void pointerMoved(const QPointF &global, Qt::MouseButtons buttons, const QPoint &pos);
    // What the system does with the commands that reach the host.
    void startMove();
    void minimize();
    bool startResize(int hitCode);
    void followResize(const QPoint &global);
    void setHostCursor(int hitCode);
    // Once a move has settled, brings a window that went out of reach back.
    void keepInReach();
    void restoreHost();

    QPointer<QWidget> m_host;
    THostFrameOwner *m_owner; // null once it has gone (OwnerDestroyed)
    QPointer<QWindow> m_window;

    // What the takeover changed, to be given back.
    QMargins m_savedMargins;
    bool m_savedFrameless = false;
    bool m_savedHover = false;
    // The host's own cursor while a sizing cursor stands in for it.
    struct HostCursor
    {
        bool set = false;
        QCursor cursor;
    };
    std::optional<HostCursor> m_hostCursor;

    TCaptionPointer m_pointer;
    // The press that a move or resize starts from.
    QPoint m_pressGlobal;
    QRect m_pressGeometry; // the host's geometry at the press
    QPoint m_lastGlobal;
    Qt::Edges m_resizeEdges;
    QTimer m_settle; // from the host's last move to keepInReach()
};
