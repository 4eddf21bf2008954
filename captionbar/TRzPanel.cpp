/*
 * Paints a panel in layers, the fill, then the border lines, then the caption, and passes mouse
 * moves on as a signal. The settings are plain public fields that trigger no repaint, so call
 * update() after changing one on a visible panel.
 */
#include "TRzPanel.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

TRzPanel::TRzPanel(const QString &caption, QWidget *parent)
    : QWidget(parent)
    , m_caption(caption)
{
}

void TRzPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (Gradient) {
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, ColorToRGB(GradientColorStart));
        g.setColorAt(1, ColorToRGB(GradientColorStop));
        p.fillRect(rect(), g);
    } else if (!Transparent) {
        // Transparent counts only while Gradient is off.
        p.fillRect(rect(), palette().color(QPalette::Window));
    }
    p.setPen(ColorToRGB(BorderColor));
    // The last pixel lies at size minus one: a width of 100 gives r = 99.
    const int r = width() - 1;
    const int b = height() - 1;
    if (BorderSides & sdLeft)
        p.drawLine(0, 0, 0, b);
    if (BorderSides & sdTop)
        p.drawLine(0, 0, r, 0);
    if (BorderSides & sdRight)
        p.drawLine(r, 0, r, b);
    if (BorderSides & sdBottom)
        p.drawLine(0, b, r, b);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, m_caption);
}

void TRzPanel::mouseMoveEvent(QMouseEvent *event)
{
    emit OnMouseMove(this, event->buttons(), int(event->position().x()), int(event->position().y()));
    event->accept(); // handled here: the parent does not see it again
}
