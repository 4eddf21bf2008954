#pragma once

#include <QLineEdit>

// The password field: eight positions, each holding exactly one decimal digit
// (0 included), shown as "dddd-dddd"; the "-" is not part of the digits.
// Typing a digit overwrites the position under the cursor and moves on;
// nothing can empty a position or put anything but a digit into it.
//
// A field can also hold no digits at all ("unset"), for a value that has no
// honest eight-digit form; it then shows "____-____" until the user types,
// which fills the other positions with 0.
class TMaskEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TMaskEdit(QWidget *parent = nullptr);

    // Shows eight digits; anything else leaves the field unset. Clears Edited.
    void SetDigits(const QString &digits);
    void ClearDigits();
    // The eight digits, or an empty string while unset.
    QString Digits() const;
    bool IsUnset() const { return m_unset; }
    // True once the user has typed into the field since it was last set.
    bool Edited() const { return m_edited; }

    static const int DigitCount = 8;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void typeDigit(QChar digit);
    void moveTo(int position);

    bool m_unset = false;
    bool m_edited = false;
};
