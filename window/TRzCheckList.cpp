#include "TRzCheckList.h"

#include <QAccessible>

TRzCheckList::TRzCheckList(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemChanged, this, &TRzCheckList::itemToggled);
    InstallAccessible();
}

void TRzCheckList::Clear()
{
    m_programWrite = true;
    clear();
    m_programWrite = false;
}

int TRzCheckList::AddItem(const QString &text)
{
    auto *item = new QListWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    // A size hint counts only when both sides are valid; the list stretches
    // the item to its own width anyway.
    item->setSizeHint(QSize(0, ItemHeight));
    m_programWrite = true;
    addItem(item);
    m_programWrite = false;
    return count() - 1;
}

bool TRzCheckList::ItemChecked(int index) const
{
    const QListWidgetItem *it = item(index);
    return it && it->checkState() == Qt::Checked;
}

void TRzCheckList::SetItemChecked(int index, bool checked)
{
    QListWidgetItem *it = item(index);
    if (!it)
        return;
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    if (it->checkState() == state)
        return;
    m_programWrite = true;
    it->setCheckState(state);
    m_programWrite = false;
    // Inside a user's toggle the tick is told once its handler is done.
    if (!m_inChange)
        reportChecked(index);
}

void TRzCheckList::ToggleLater(int index)
{
    QMetaObject::invokeMethod(this, [this, index] { toggle(index); }, Qt::QueuedConnection);
}

void TRzCheckList::toggle(int index)
{
    QListWidgetItem *it = item(index);
    if (!it || !(it->flags() & Qt::ItemIsEnabled) || !isEnabled())
        return;
    setCurrentRow(index);
    it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TRzCheckList::itemToggled(QListWidgetItem *item)
{
    if (m_programWrite)
        return;
    const TCheckBoxState state = item->checkState() == Qt::Checked ? cbChecked
        : item->checkState() == Qt::PartiallyChecked                ? cbGrayed
                                                                    : cbUnchecked;
    const int index = row(item);
    const bool nested = m_inChange;
    m_inChange = true;
    emit OnChange(this, index, state);
    m_inChange = nested;
    // The handler has had its say (it may have put the tick back): the tick
    // now shows what it confirmed.
    if (!nested)
        reportChecked(index);
}

void TRzCheckList::focusInEvent(QFocusEvent *event)
{
    QListWidget::focusInEvent(event);
    // The kit tells a screen reader of the list taking the focus, but not of
    // the item that has it then, unless the current item changes: without
    // this a reader does not know which item Space would toggle. Told once
    // the events of the moment are out, after those of a window becoming
    // active, which would otherwise put the reader back on the list.
    if (!QAccessible::isActive())
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!hasFocus() || currentRow() < 0)
                return;
            QAccessibleEvent focused(this, QAccessible::Focus);
            focused.setChild(currentRow());
            QAccessible::updateAccessibility(&focused);
        },
        Qt::QueuedConnection);
}

void TRzCheckList::reportChecked(int index)
{
    if (!QAccessible::isActive() || index < 0 || index >= count())
        return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}
