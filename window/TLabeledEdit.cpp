/*
 * Puts the label back above the edit after a move or a resize.
 */
#include "TLabeledEdit.h"

TLabeledEdit::TLabeledEdit(const QString &label, QWidget *parent)
    : QLineEdit(parent)
    , m_label(new QLabel(label, parent))
{
    setReadOnly(true);
    setFrame(false);
    m_label->setBuddy(this);
}

void TLabeledEdit::moveEvent(QMoveEvent *event)
{
    QLineEdit::moveEvent(event);
    placeLabel();
}

void TLabeledEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeLabel();
}

void TLabeledEdit::placeLabel()
{
    if (!m_label)
        return;
    const int h = m_label->sizeHint().height();
    // Both have the same parent, hence one coordinate system: y 50 and height 15 put the label at
    // 32.
    m_label->setGeometry(x(), y() - h - LabelSpacing, width(), h);
}
