/*
 * Paints a flat button and answers its tool-tip events. The highlight goes down before the glyph,
 * so that a subclass draws on top of it.
 */
#include "TRzToolButton.h"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QToolTip>

TRzToolButton::TRzToolButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Makes Qt repaint when the mouse enters or leaves, which paintEvent needs because it reads
    // underMouse().
    setAttribute(Qt::WA_Hover);
}

QRect TRzToolButton::GlyphRect() const
{
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    const QSize size = GlyphSize();
    // A 16 by 16 glyph in a 25 by 25 button starts at 2 + (21 - 16) / 2 = 4.
    return QRect(inner.topLeft() + QPoint((inner.width() - size.width()) / 2, (inner.height() - size.height()) / 2),
                 size);
}

void TRzToolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool hot = underMouse() && isEnabled();
    if (hot || isDown()) {
        QLinearGradient g(0, 0, 0, height());
        const QColor start = ColorToRGB(SelectionColorStart);
        const QColor stop = ColorToRGB(SelectionColorStop);
        // Pressing swaps the two colours, so the gradient runs the other way.
        g.setColorAt(0, isDown() ? stop : start);
        g.setColorAt(1, isDown() ? start : stop);
        p.fillRect(rect(), g);
        p.setPen(ColorToRGB(SelectionFrameColor));
        // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the
        // -1.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    DrawGlyph(p, GlyphRect());
}

bool TRzToolButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        if (m_showHint && !m_hint.isEmpty())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), m_hint, this);
        else
            QToolTip::hideText();
        // Handled even without a hint, so the base class's own tool-tip handling does not run.
        return true;
    }
    return QAbstractButton::event(event);
}
