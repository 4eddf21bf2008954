#include "ModalReturn.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

class ModalReturn : public QObject
{
public:
    explicit ModalReturn(QWidget *mainWindow)
        : QObject(mainWindow)
        , m_main(mainWindow)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::WindowStateChange && type != QEvent::WindowActivate)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !m_main || !w->isWindow())
            return false;
        if (w == m_main) {
            if (type == QEvent::WindowActivate || (type == QEvent::WindowStateChange && !w->isMinimized()))
                later(&ModalReturn::bringBack);
        } else if (w->windowModality() != Qt::NonModal) {
            if (type == QEvent::Show)
                tie(w);
            else if (type == QEvent::WindowStateChange && w->isMinimized())
                later(m_main->isVisible() ? &ModalReturn::takeMainAlong : &ModalReturn::bringBack);
        }
        return false;
    }

private:
    // Before the modal window is mapped: the window manager reads the tie
    // only then. The tie is a hint to X11 window managers; elsewhere the
    // window system ties a modal window to the window it blocks by itself.
    void tie(QWidget *modal)
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        QWindow *window = modal->windowHandle();
        QWindow *main = m_main->windowHandle();
        if (window && main && m_main->isVisible() && !window->transientParent())
            window->setTransientParent(main);
    }

    // After the event: the window states are settled by then, and the window
    // system is not re-entered from its own notification.
    void later(void (ModalReturn::*step)())
    {
        QTimer::singleShot(0, this, step);
    }

    void takeMainAlong()
    {
        const QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isMinimized() && m_main->isVisible() && !m_main->isMinimized())
            m_main->showMinimized();
    }

    void bringBack()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_main || !modal->isMinimized() || (m_main->isVisible() && m_main->isMinimized()))
            return;
        modal->showNormal();
        modal->raise();
        modal->activateWindow();
    }

    QPointer<QWidget> m_main;
};

} // namespace

void KeepModalWindowsInReach(QWidget *mainWindow)
{
    qApp->installEventFilter(new ModalReturn(mainWindow));
}
