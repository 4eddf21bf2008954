/*
 * Paints the combo box with a label cut to the width of its edit field, and widens the list before
 * it opens. textRect() asks the style for that field, shownText() elides the current text to it,
 * and paintEvent() draws the result.
 */
#include "TPortBox.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

TPortBox::TPortBox(QWidget *parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &TPortBox::updateToolTip);
    // The entry shown may change its text while it stays chosen (its adapter
    // identified, or gone).
    connect(this, &QComboBox::currentTextChanged, this, &TPortBox::updateToolTip);
}

void TPortBox::updateToolTip()
{
    setToolTip(currentIndex() < 0 ? QString() : itemData(currentIndex(), Qt::ToolTipRole).toString());
}

QRect TPortBox::textRect() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

QString TPortBox::shownText() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, textRect().width());
}

void TPortBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only this copy of the style option gets the short text; the entry itself stays whole.
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TPortBox::showPopup()
{
    int widest = 0;
    const QFontMetrics metrics = view()->fontMetrics();
    for (int i = 0; i < count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(itemText(i)));
    // The item's margins and frame, and room for the scroll bar of a long list.
    const int margins = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view()) + 16
        + view()->verticalScrollBar()->sizeHint().width();
    // The minimum must stand before the base class lays out the popup. A box of 200 with a widest
    // entry of 260 and margins of 40 opens at 300.
    view()->setMinimumWidth(qMax(width(), widest + margins));
    QComboBox::showPopup();
}
