/*
 * Lets chosen widgets show a screen reader their own role, name, description and list of children.
 * What callers register is kept in two tables keyed by the widget's address. Qt asks the factory
 * for a widget's interface, and the factory builds a DescribedWidget only if the widget has an
 * entry in the description table. That interface looks up hidden and extra children at each query,
 * so they can be registered before or after Describe, but show only on a widget that is also
 * described.
 */
#include "Accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QVector>

#include <algorithm>

namespace Accessibility {

namespace {

// The role and texts that a control shows a screen reader instead of the
// kit's defaults.
struct Description
{
    QAccessible::Role role;
    TextFunc name;
    TextFunc description;
};

// What a described window shows a reader beyond its child widgets.
struct Children
{
    QVector<QPointer<QObject>> hidden;
    std::function<QAccessibleInterface *()> extra;
};

QHash<const QObject *, Description> &descriptions()
{
    static QHash<const QObject *, Description> table;
    return table;
}

QHash<const QObject *, Children> &children()
{
    static QHash<const QObject *, Children> table;
    return table;
}

// Forgets what is kept for the widget once it is gone.
void forgetOnDestroy(QWidget *widget)
{
    // The tables are keyed by bare address, so an entry left behind would pass to a later widget
    // allocated at the same place. The lambda uses the pointer only as a key.
    QObject::connect(widget, &QObject::destroyed, [widget] {
        descriptions().remove(widget);
        children().remove(widget);
    });
}

// A described control: its own role and texts, the rest as any widget. It can
// carry one more child that is no widget (the status announcements).
class DescribedWidget : public QAccessibleWidget, public Ours
{
public:
    DescribedWidget(QWidget *w, const Description &d)
        : QAccessibleWidget(w, d.role)
        , m_description(d)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The function runs at each query, so a text may change over time. An empty function falls
        // through to the kit's own text.
        if (t == QAccessible::Name && m_description.name)
            return m_description.name();
        if (t == QAccessible::Description && m_description.description)
            return m_description.description();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface *child(int index) const override { return shownChildren().value(index); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return int(shownChildren().indexOf(const_cast<QAccessibleInterface *>(child)));
    }

    // A label tells which field it names, as the kit's own labels do.
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto found = QAccessibleWidget::relations(match);
        const auto *label = qobject_cast<const QLabel *>(widget());
        if (label && label->buddy() && (match & QAccessible::Labelled))
            found.append({QAccessible::queryAccessibleInterface(label->buddy()), QAccessible::Relation(QAccessible::Labelled)});
        return found;
    }

private:
    // Count, lookup and index all go through this list, so they agree once children are left out.
    // With children A, B, C, B hidden and an extra X, the list is A, C, X: the count is 3 and
    // index 1 gives C.
    QVector<QAccessibleInterface *> shownChildren() const
    {
        const Children extra = children().value(object());
        QVector<QAccessibleInterface *> shown;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
            QAccessibleInterface *c = QAccessibleWidget::child(i);
            if (c && !extra.hidden.contains(c->object()))
                shown.append(c);
        }
        if (QAccessibleInterface *c = extra.extra ? extra.extra() : nullptr)
            shown.append(c);
        return shown;
    }

    Description m_description;
};

QAccessibleInterface *describedFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const auto described = descriptions().constFind(object);
    // Null leaves the widget to the other factories and Qt's defaults.
    if (described == descriptions().constEnd())
        return nullptr;
    return new DescribedWidget(static_cast<QWidget *>(object), *described);
}

class FocusOnActivation : public QObject
{
public:
    explicit FocusOnActivation(QWidget *window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Queued, so that tell runs after the activation has been handled and reads the focus as
        // it is then.
        if (watched == m_window && event->type() == QEvent::WindowActivate && QAccessible::isActive())
            QMetaObject::invokeMethod(this, &FocusOnActivation::tell, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    void tell()
    {
        QWidget *focus = m_window->focusWidget();
        if (!focus || !m_window->isActiveWindow())
            return;
        QAccessibleEvent focused(focus, QAccessible::Focus);
        // In an item view the event names the current item, with its row as the child index: row 3
        // goes out as child 3. Without a current item it names the view itself.
        if (auto *view = qobject_cast<QAbstractItemView *>(focus); view && view->currentIndex().isValid())
            focused.setChild(view->currentIndex().row());
        QAccessible::updateAccessibility(&focused);
    }

    QWidget *m_window;
};

} // namespace

void InstallFactory(QAccessible::InterfaceFactory factory)
{
    static QVector<QAccessible::InterfaceFactory> installed;
    if (installed.contains(factory))
        return;
    QAccessible::installFactory(factory);
    installed.append(factory);
}

// Qt caches one interface per object, so one made before the factory knew the widget would stay in
// use. Deleting it makes the next query ask the factories again.
void ReplaceDefault(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && !dynamic_cast<Ours *>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void Describe(QWidget *widget, QAccessible::Role role, TextFunc name, TextFunc description)
{
    InstallFactory(describedFactory);
    // An entry in either table means the cleanup is already connected.
    if (!descriptions().contains(widget) && !children().contains(widget))
        forgetOnDestroy(widget);
    descriptions().insert(widget, Description{role, std::move(name), std::move(description)});
    // Comes last: the query inside may build the interface at once, and needs both factory and
    // entry in place.
    ReplaceDefault(widget);
}

TextFunc Fixed(const QString &text)
{
    return [text] { return text; };
}

void HideChild(QWidget *window, QWidget *child)
{
    if (!descriptions().contains(window) && !children().contains(window))
        forgetOnDestroy(window);
    children()[window].hidden.append(child);
}

// A later call replaces the earlier function. It may return null while there is nothing to add.
void SetExtraChild(QWidget *window, std::function<QAccessibleInterface *()> child)
{
    if (!descriptions().contains(window) && !children().contains(window))
        forgetOnDestroy(window);
    children()[window].extra = std::move(child);
}

void TellFocusOnActivation(QWidget *window)
{
    // The window owns the filter as its parent. Each call adds another one, so a second call would
    // announce the focus twice.
    new FocusOnActivation(window);
}

} // namespace Accessibility
