#pragma once

#include <QTableWidget>

// A read-only two-column table of named values ("Параметр", "Значение"),
// selected by whole rows.
class TValueListEditor : public QTableWidget
{
    Q_OBJECT

public:
    explicit TValueListEditor(QWidget *parent = nullptr);

    void ClearRows();
    // Sets the value of the row whose key is Key, appending the row if absent.
    void SetValue(const QString &Key, const QString &Value);
    int RowCount() const { return rowCount(); }
    QString Key(int row) const;
    QString Value(int row) const;
};
