/*
 * Switches labels to plain text.
 */
#include "PlainText.h"

#include <QLabel>

namespace PlainText {

void Keep(QWidget *widget)
{
    if (!widget)
        return;
    if (auto *label = qobject_cast<QLabel *>(widget))
        label->setTextFormat(Qt::PlainText);
    // findChildren() searches all levels below widget but leaves out widget itself.
    for (QLabel *label : widget->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
}

} // namespace PlainText
