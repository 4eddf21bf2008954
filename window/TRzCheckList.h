#pragma once

#include <QListWidget>

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// A list of ticked items. Its change event comes only from the user's own
// toggle (a click on an item's box, or Space on the selected item), after the
// tick changed; ticks that the program writes raise nothing.
class TRzCheckList : public QListWidget
{
    Q_OBJECT

public:
    explicit TRzCheckList(QWidget *parent = nullptr);

    void Clear();
    // Appends an enabled, unticked item; returns its index.
    int AddItem(const QString &text);
    int Count() const { return count(); }
    bool ItemChecked(int index) const;
    void SetItemChecked(int index, bool checked);

    static const int ItemHeight = 17;

signals:
    void OnChange(QObject *Sender, int Index, TCheckBoxState NewState);

private:
    void itemToggled(QListWidgetItem *item);

    bool m_programWrite = false;
};
