#pragma once

#include <QWidget>

#include "KitTypes.h"

// A panel with a centred caption, a vertical gradient and a choice of border
// sides; it reports mouse moves (with the buttons held) through OnMouseMove.
class TRzPanel : public QWidget
{
    Q_OBJECT

public:
    enum Side { sdLeft = 1, sdTop = 2, sdRight = 4, sdBottom = 8 };

    explicit TRzPanel(const QString &caption, QWidget *parent = nullptr);
    QString Caption() const { return m_caption; }

    int BorderSides = 0; // Side flags
    bool Gradient = false;
    bool Transparent = false;
    TColor GradientColorStart = clGradientInactiveCaption;
    TColor GradientColorStop = clGradientActiveCaption;
    TColor BorderColor = clBtnShadow;

signals:
    void OnMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QString m_caption;
};
