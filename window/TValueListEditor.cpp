/*
 * Keeps key and value pairs as table rows in the order their keys were first set; a lookup by key
 * scans the rows from the top.
 */
#include "TValueListEditor.h"

#include <QHeaderView>

TValueListEditor::TValueListEditor(QWidget *parent)
    : QTableWidget(0, 2, parent)
{
    setHorizontalHeaderLabels({tr("Параметр"), tr("Значение")});
    setColumnWidth(0, 295);
    setColumnWidth(1, 113);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of walking its cells.
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setWordWrap(false);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
}

void TValueListEditor::ClearRows()
{
    // Removes the rows only: the columns and their headings stay, which clear() would not leave.
    setRowCount(0);
}

void TValueListEditor::SetValue(const QString &Key, const QString &Value)
{
    for (int row = 0; row < rowCount(); ++row) {
        // The parameter Key hides the method of that name, hence this->.
        if (this->Key(row) == Key) {
            item(row, 1)->setText(Value);
            return;
        }
    }
    // Taken before the insertion, the count is the new row's index: 3 rows give row 3.
    const int row = rowCount();
    insertRow(row);
    setItem(row, 0, new QTableWidgetItem(Key));
    setItem(row, 1, new QTableWidgetItem(Value));
}

QString TValueListEditor::Key(int row) const
{
    const QTableWidgetItem *it = item(row, 0);
    // A row out of range has no item and reads as an empty string.
    return it ? it->text() : QString();
}

QString TValueListEditor::Value(int row) const
{
    const QTableWidgetItem *it = item(row, 1);
    return it ? it->text() : QString();
}
