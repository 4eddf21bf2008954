#include "TRzCheckList.h"

TRzCheckList::TRzCheckList(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemChanged, this, &TRzCheckList::itemToggled);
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
    m_programWrite = true;
    it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_programWrite = false;
}

void TRzCheckList::itemToggled(QListWidgetItem *item)
{
    if (m_programWrite)
        return;
    const TCheckBoxState state = item->checkState() == Qt::Checked ? cbChecked
        : item->checkState() == Qt::PartiallyChecked                ? cbGrayed
                                                                    : cbUnchecked;
    emit OnChange(this, row(item), state);
}
