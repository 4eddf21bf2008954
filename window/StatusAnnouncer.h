#pragma once

// The status line's changes, spoken without moving the focus: a notification
// that is no widget and shows nothing, a child of the window. Each change of
// the status line is shown to a reader as this notification appearing with
// the new text. Texts that follow each other faster than AnnouncementGapMs
// are gathered: the last one is spoken once the gap has passed. Changes made
// while the window is still hidden are spoken a while after it shows, and
// none while a modal window is up.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

class QAccessibleInterface;
class QLineEdit;
class QWidget;

class StatusAnnouncer : public QObject
{
public:
    // How long the status line's last spoken text stays before the next one
    // is spoken: the texts of a search follow each other faster than speech.
    static constexpr int AnnouncementGapMs = 1000;
    // What the first connection attempt found, before the window showed, is
    // spoken this long after it shows: a reader first speaks the window and
    // the control with the focus, and a notification would cut that short.
    static constexpr int StartupAnnouncementDelayMs = 5000;

    // Announces the status line's changes as a child of the window; it lives
    // as long as the window.
    StatusAnnouncer(QWidget *window, QLineEdit *status);
    ~StatusAnnouncer() override;

    QWidget *Window() const { return m_window; }
    QRect StatusRect() const;
    // Until it first speaks, the notification holds the status line's text.
    QString Spoken() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The notification, made when a reader first asks for it.
    QAccessibleInterface *notice();
    void statusChanged();
    void speakPending();

    QWidget *m_window;
    QPointer<QLineEdit> m_status;
    QAccessibleInterface *m_notice = nullptr;
    QTimer m_timer;
    QElapsedTimer m_clock; // since the last announcement
    QString m_spoken;
    bool m_pending = false;
};
