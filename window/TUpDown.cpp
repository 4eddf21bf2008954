/*
 * Clicks on either button go through step() to SetPosition(), the one place that clamps the
 * position, writes it to the edit and tells accessibility clients. The event handlers fit the
 * buttons to the widget and mark its focus.
 */
#include "TUpDown.h"

#include <QAccessible>
#include <QPainter>

TUpDown::TUpDown(QWidget *parent)
    : QWidget(parent)
    , m_up(new QToolButton(this))
    , m_down(new QToolButton(this))
{
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        // The focus stays on the control as a whole, which paintEvent() relies on when it asks
        // hasFocus().
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(6, 6));
    }
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setObjectName(QStringLiteral("down"));
    connect(m_up, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    setFocusPolicy(Qt::TabFocus);
    InstallAccessible();
}

void TUpDown::SetRange(int min, int max)
{
    m_min = min;
    // A max below min is raised to min, as qBound needs an ordered range: (5, 2) gives 5 to 5.
    m_max = qMax(min, max);
    SetPosition(m_position);
}

void TUpDown::SetPosition(int position)
{
    const int old = m_position;
    m_position = qBound(m_min, position, m_max);
    // Written even when the position stays put: at 100 of 100, a step up asks for 101, gets 100
    // and rewrites "100" over whatever the edit held.
    if (m_associate)
        m_associate->setText(QString::number(m_position));
    if (m_position != old) {
        QAccessibleValueChangeEvent changed(this, m_position);
        QAccessible::updateAccessibility(&changed);
    }
}

void TUpDown::step(int delta)
{
    SetPosition(m_position + delta);
}

void TUpDown::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The buttons leave a rim of FocusRim pixels free, where the focus shows.
    const QRect inner = rect().adjusted(FocusRim, FocusRim, -FocusRim, -FocusRim);
    const int half = inner.height() / 2;
    m_up->setGeometry(inner.x(), inner.y(), inner.width(), half);
    // The lower button takes the odd pixel: 19 high splits into 9 and 10.
    m_down->setGeometry(inner.x(), inner.y() + half, inner.width(), inner.height() - half);
}

void TUpDown::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!hasFocus())
        return;
    // Drawn by hand: some styles show a focus frame only after a Tab press,
    // and the arrows alone give no other sign of the focus.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Highlight));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TUpDown::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void TUpDown::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
