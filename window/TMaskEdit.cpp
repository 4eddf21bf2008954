/*
 * Keeps the text of a line edit in a fixed nine-character pattern by handling keys and composed
 * text itself. Digits from both sources go through typeDigit(), which overwrites one character,
 * while SetDigits() and ClearDigits() replace the whole text for the program. The flags are
 * written before setText(), so a slot on textChanged already sees the new state.
 */
#include "TMaskEdit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace {
const int SeparatorAt = 4;           // display position of the "-"
const int DisplayLength = 9;         // dddd-dddd
const QString UnsetText = QStringLiteral("____-____");

bool isDigitText(const QString &s)
{
    if (s.size() != TMaskEdit::DigitCount)
        return false;
    // Compared with '0' to '9' because QChar::isDigit() also accepts digits of other scripts.
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
} // namespace

TMaskEdit::TMaskEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setMaxLength(DisplayLength);
    setContextMenuPolicy(Qt::NoContextMenu); // no cut, paste or delete from a menu
    setDragEnabled(false);
    setAcceptDrops(false);
    SetDigits(QStringLiteral("00000000"));
}

void TMaskEdit::SetDigits(const QString &digits)
{
    if (!isDigitText(digits)) {
        ClearDigits();
        return;
    }
    m_unset = false;
    m_edited = false;
    // "12345678" becomes "1234-5678"; Digits() takes the character at index 4 out again.
    setText(digits.left(SeparatorAt) + QLatin1Char('-') + digits.mid(SeparatorAt));
    setCursorPosition(0);
}

void TMaskEdit::ClearDigits()
{
    m_unset = true;
    m_edited = false;
    setText(UnsetText);
    setCursorPosition(0);
}

QString TMaskEdit::Digits() const
{
    if (m_unset)
        return QString();
    QString shown = text();
    return shown.remove(SeparatorAt, 1);
}

void TMaskEdit::moveTo(int position)
{
    setCursorPosition(qBound(0, position, DisplayLength));
}

void TMaskEdit::typeDigit(QChar digit)
{
    // With a selection, the digit replaces only its first position and the rest stays as it was.
    int pos = hasSelectedText() ? selectionStart() : cursorPosition();
    if (pos == SeparatorAt)
        ++pos;
    // Position 9 is behind the last digit: typing there changes nothing.
    if (pos >= DisplayLength)
        return;
    // Typing 5 at the start of an unset field gives "5000-0000".
    QString shown = m_unset ? QStringLiteral("0000-0000") : text();
    shown[pos] = digit;
    m_unset = false;
    m_edited = true;
    setText(shown);
    // A digit typed at 3 moves the cursor to 4, the separator, and so on to 5.
    ++pos;
    if (pos == SeparatorAt)
        ++pos;
    moveTo(pos);
}

void TMaskEdit::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    if (typed.size() == 1 && typed[0] >= QLatin1Char('0') && typed[0] <= QLatin1Char('9')
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        typeDigit(typed[0]);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Backspace: {
        // Steps back over a position without emptying it.
        int pos = cursorPosition() - 1;
        // From 5 the step lands on 4 and goes on to 3; from 0 it gives -1, which moveTo() raises
        // to 0.
        if (pos == SeparatorAt)
            --pos;
        moveTo(pos);
        return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier)
            break;
        QLineEdit::keyPressEvent(event);
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        QLineEdit::keyPressEvent(event);
        return;
    default:
        break;
    }
    if (event == QKeySequence::Copy || event == QKeySequence::SelectAll) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Anything else would delete, paste or type something that is not a digit.
    event->accept();
}

void TMaskEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Composed text takes the same path as typed digits; the rest is dropped.
    for (QChar c : event->commitString())
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            typeDigit(c);
    event->accept();
}
