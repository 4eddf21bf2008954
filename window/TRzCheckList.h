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
    // Toggles an item as the user does, once the event loop next runs: it
    // becomes the selected item and its tick flips, which raises the change
    // event, exactly as Space on it does. For a screen reader's toggle
    // action, which must not wait for the device.
    void ToggleLater(int index);
    // The program itself writes ticks now: they raise no change event.
    bool ProgramWriting() const { return m_programWrite; }

    static const int ItemHeight = 17;

signals:
    void OnChange(QObject *Sender, int Index, TCheckBoxState NewState);

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    void itemToggled(QListWidgetItem *item);
    void toggle(int index);
    // Tells a screen reader that an item's tick changed.
    void reportChecked(int index);
    // Makes a screen reader find the list as a list of check boxes
    // (TRzCheckListAccessible.cpp).
    void InstallAccessible();

    bool m_programWrite = false;
    bool m_inChange = false; // the change event's handler runs
};
