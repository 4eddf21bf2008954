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

#include <QMargins>
#include <QPointer>
#include <QWidget>

class QWindow;
class TCustomCrazyToolBar;

class TCrazyHostFrame : public QWidget
{
    Q_OBJECT

public:
    // Takes host over for bar. A host already held by another bar is not
    // taken over again: the result is then null.
    static TCrazyHostFrame *TakeOver(QWidget *host, TCustomCrazyToolBar *bar);
    // The takeover that holds host, if any.
    static TCrazyHostFrame *Of(const QWidget *host);

    // Gives the host its caption, frame, size and margins back; deletes this.
    void GiveBack();
    // The bar is going away, and its host perhaps with it: stop handing
    // events on now, and give the host back on its next event loop turn
    // (which never comes if the host is destroyed too).
    void BarDestroyed();

    QWidget *Host() const { return m_host; }
    TCustomCrazyToolBar *Bar() const { return m_bar; }

    // The bar's height changed: the contents margins follow it.
    void UpdateMargins();
    // Repaints the frame now.
    void PaintNow();

    // Hit-test code of a point in host coordinates: client, border, or (on a
    // sizeable host) one of the sizing edges and corners.
    int HitTest(const QPoint &pos) const;
    bool Sizeable() const;

    // Whether the current press may still start a move: one move per press.
    bool MayStartMove() const;
    // What the system does with the commands that reach the host.
    void StartMove();
    void Minimize();

    // Whether the frame follows the pointer itself (no window manager did).
    bool FollowingMove() const { return m_follow == FollowMove; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TCrazyHostFrame(QWidget *host, TCustomCrazyToolBar *bar);
    void watchWindow();
    void fitToHost();
    bool windowEvent(QEvent *event);
    void pointerMoved(const QPointF &global, Qt::MouseButtons buttons, const QPoint &pos);
    bool startResize(int hitCode);
    void followResize(const QPoint &global);
    void setHostCursor(int hitCode);
    void restoreHost();

    enum Follow { FollowNone, FollowMove, FollowResize };

    QPointer<QWidget> m_host;
    QPointer<TCustomCrazyToolBar> m_bar;
    QPointer<QWindow> m_window;

    // What the takeover changed, to be given back.
    QMargins m_savedMargins;
    bool m_savedFrameless = false;
    bool m_savedHover = false;
    bool m_savedCursorSet = false;
    QCursor m_savedCursor;
    bool m_cursorTaken = false;

    // The press that a move or resize starts from.
    bool m_armed = true;           // a left press not yet used by a move (the
                                   // first may have come before we watched)
    bool m_seesPresses = false;    // presses reach us through the host window
    QPoint m_pressGlobal;
    QRect m_pressGeometry;         // the host's geometry at the press
    QPoint m_lastGlobal;
    Follow m_follow = FollowNone;
    Qt::Edges m_resizeEdges;
    bool m_gone = false;           // given back; no more work
};
