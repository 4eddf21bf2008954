/*
 * Feeds the status edit's text to screen readers through one accessible object that has no widget
 * behind it. Each text change arrives in statusChanged(), which either speaks at once or arms the
 * single-shot timer; the window's show event arms the same timer for text that was waiting. Both
 * ways end in speakPending(), which copies the text to m_spoken, restarts m_clock and raises the
 * events. notice() makes the accessible object on first use and the destructor removes it.
 */
#include "StatusAnnouncer.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include "Accessibility.h"

namespace {

// Holds the announcer through a QPointer because a reader may keep this interface longer: once the
// announcer is gone, isValid() is false and the answers are empty.
class NoticeAccessible : public QAccessibleInterface, public Accessibility::Ours
{
public:
    explicit NoticeAccessible(StatusAnnouncer *announcer) : m_announcer(announcer) {}

    bool isValid() const override { return m_announcer; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_announcer ? m_announcer->Window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_announcer ? QAccessible::queryAccessibleInterface(m_announcer->Window()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && m_announcer ? m_announcer->Spoken() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return m_announcer ? m_announcer->StatusRect() : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }

private:
    QPointer<StatusAnnouncer> m_announcer;
};

} // namespace

StatusAnnouncer::StatusAnnouncer(QWidget *window, QLineEdit *status)
    : QObject(window)
    , m_window(window)
    , m_status(status)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StatusAnnouncer::speakPending);
    connect(status, &QLineEdit::textChanged, this, &StatusAnnouncer::statusChanged);
    window->installEventFilter(this);
    Accessibility::SetExtraChild(window, [this] { return notice(); });
    // Text set before the connection above raised no signal here, so it is marked as waiting for
    // the window's show event.
    m_pending = !status->text().isEmpty();
}

StatusAnnouncer::~StatusAnnouncer()
{
    // With no QObject behind it, the interface is not dropped from Qt's cache by an object's
    // destruction, so it is deleted here by its id.
    if (m_notice)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_notice));
}

QAccessibleInterface *StatusAnnouncer::notice()
{
    if (!m_notice) {
        m_notice = new NoticeAccessible(this);
        QAccessible::registerAccessibleInterface(m_notice);
    }
    return m_notice;
}

QRect StatusAnnouncer::StatusRect() const
{
    return m_status ? QRect(m_status->mapToGlobal(QPoint(0, 0)), m_status->size()) : QRect();
}

QString StatusAnnouncer::Spoken() const
{
    return m_spoken.isEmpty() && m_status ? m_status->text() : m_spoken;
}

bool StatusAnnouncer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Show && m_pending && !m_timer.isActive())
        m_timer.start(StartupAnnouncementDelayMs);
    return QObject::eventFilter(watched, event);
}

void StatusAnnouncer::statusChanged()
{
    m_pending = true;
    // While the timer runs nothing more is needed: speakPending() reads the text when it fires, so
    // several changes end in one announcement.
    if (!m_window->isVisible() || m_timer.isActive())
        return;
    // An unstarted clock counts as a full gap. With the last announcement 300 ms ago, the timer
    // gets the remaining 700 ms.
    const qint64 since = m_clock.isValid() ? m_clock.elapsed() : AnnouncementGapMs;
    if (since >= AnnouncementGapMs)
        speakPending();
    else
        m_timer.start(int(AnnouncementGapMs - since));
}

void StatusAnnouncer::speakPending()
{
    if (!m_pending || !m_status)
        return;
    if (QApplication::activeModalWidget()) {
        // A message box is up (a port that did not open): a notification
        // would cut its reading short. Spoken once it is closed, by then with
        // the status that came of it.
        m_timer.start(AnnouncementGapMs);
        return;
    }
    m_pending = false;
    m_spoken = m_status->text();
    m_clock.start();
    if (!QAccessible::isActive())
        return;
    // A reader that asks for the name while handling either event gets Spoken(), so m_spoken must
    // be set before both.
    QAccessibleEvent named(notice(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent shown(notice(), QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
