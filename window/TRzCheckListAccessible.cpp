// The channel check list as a screen reader finds it: one checkable item per
// row, whose toggle action is the list's own toggle, the same as a click on
// its box or Space.

#include "TRzCheckList.h"

#include <QAccessibleWidget>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QVector>

#include "Accessibility.h"

namespace {

// One row of the list, created by CheckListAccessible::child(). The persistent index follows its
// row when others are inserted or removed and turns invalid when the row goes; the QPointer covers
// the end of the list itself. Methods that read the row test isValid() first, as a reader may hold
// the item longer than either.
class CheckItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface, public Accessibility::Ours
{
public:
    CheckItemAccessible(TRzCheckList *list, int row)
        : m_list(list)
        , m_index(list->model()->index(row, 0))
    {
    }

    bool isValid() const override { return m_list && m_index.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_index.data(Qt::DisplayRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // visualRect() is relative to the viewport, while a reader expects screen coordinates.
        QRect r = m_list->visualRect(m_index);
        r.translate(m_list->viewport()->mapToGlobal(QPoint(0, 0)));
        return r;
    }

    QAccessible::Role role() const override { return QAccessible::CheckBox; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const Qt::ItemFlags flags = m_index.flags();
        // Either the item's own flag or a disabled list makes the row disabled.
        s.disabled = !(flags & Qt::ItemIsEnabled) || !m_list->isEnabled();
        s.focusable = true;
        s.focused = m_list->hasFocus() && m_list->currentIndex() == m_index;
        s.selectable = flags & Qt::ItemIsSelectable;
        s.selected = m_list->selectionModel() && m_list->selectionModel()->isSelected(m_index);
        s.checkable = flags & Qt::ItemIsUserCheckable;
        // A partially checked row is reported as not checked.
        s.checked = m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const QRect shown = m_list->visualRect(m_index);
        s.invisible = !m_list->isVisible();
        // A row scrolled out of view lies outside the viewport's rectangle: in an unscrolled
        // viewport 170 high, row 12 of 17-pixel rows starts at 204.
        s.offscreen = !m_list->viewport()->rect().intersects(shown);
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is a second base class at another address, and a
        // void pointer can no longer be adjusted by the caller.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString &action) override
    {
        // The row number is taken now but the tick flips in a later pass of the event loop, so
        // this returns before the state has changed.
        if (action == toggleAction() && isValid())
            m_list->ToggleLater(m_index.row());
    }
    QStringList keyBindingsForAction(const QString &action) const override
    {
        return action == toggleAction() ? QStringList{QStringLiteral("Space")} : QStringList();
    }

    const TRzCheckList *list() const { return m_list; }
    int row() const { return m_index.row(); }

private:
    QPointer<TRzCheckList> m_list;
    QPersistentModelIndex m_index;
};

// Makes row items on demand and remembers them by id, not by pointer: the accessibility cache owns
// the interfaces, and looking up the id of a deleted one gives null. A child's index is its row
// number in the list.
class CheckListAccessible : public QAccessibleWidget, public Accessibility::Ours
{
public:
    explicit CheckListAccessible(TRzCheckList *list)
        : QAccessibleWidget(list, QAccessible::List)
    {
    }

    TRzCheckList *list() const { return static_cast<TRzCheckList *>(widget()); }

    int childCount() const override { return list()->count(); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= list()->count())
            return nullptr;
        // New slots hold 0, which means that no item was made for the row yet. Asking for index 3
        // of 16 rows makes all 16 slots at once.
        if (index >= m_items.size())
            m_items.resize(list()->count());
        QAccessible::Id &id = m_items[index];
        if (auto *known = static_cast<CheckItemAccessible *>(id ? QAccessible::accessibleInterface(id) : nullptr)) {
            // The row is compared too, since a persistent index moves with its row: once row 0 is
            // removed, the item in slot 3 reports row 2 and is replaced by a new one.
            if (known->isValid() && known->row() == index)
                return known;
            // The list was emptied and filled again since: the old item is
            // gone, whatever a reader still holds of it.
            QAccessible::deleteAccessibleInterface(id);
        }
        auto *item = new CheckItemAccessible(list(), index);
        id = QAccessible::registerAccessibleInterface(item);
        return item;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The interface passed in may be of another class or belong to another list; both give -1.
        const auto *item = dynamic_cast<const CheckItemAccessible *>(child);
        return item && item->isValid() && item->list() == list() ? item->row() : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // A point below the last row has no valid index and so no child.
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        // Without a current row this passes -1, for which child() returns null.
        return list()->hasFocus() ? child(list()->currentRow()) : nullptr;
    }

private:
    mutable QVector<QAccessible::Id> m_items;
};

// Qt offers the factory objects of other classes too, and null leaves those to the other
// factories. The cast to TRzCheckList rests on the class name test.
QAccessibleInterface *checkListFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TRzCheckList") && object && object->isWidgetType())
        return new CheckListAccessible(static_cast<TRzCheckList *>(object));
    return nullptr;
}

} // namespace

// Runs in the constructor of each list, so InstallFactory() is given the same function again for a
// second list.
void TRzCheckList::InstallAccessible()
{
    Accessibility::InstallFactory(checkListFactory);
    Accessibility::ReplaceDefault(this);
}
