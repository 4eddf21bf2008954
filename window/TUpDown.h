#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

// A pair of arrow buttons that steps a position between Min and Max, one step
// per click, without wrapping, and writes it in decimal into its associated
// edit. Only the buttons change it: the keyboard's arrow keys do not.
class TUpDown : public QWidget
{
    Q_OBJECT

public:
    explicit TUpDown(QWidget *parent = nullptr);

    void SetAssociate(QLineEdit *edit) { m_associate = edit; }
    QLineEdit *Associate() const { return m_associate; }
    void SetRange(int min, int max);
    int Min() const { return m_min; }
    int Max() const { return m_max; }
    int Position() const { return m_position; }
    void SetPosition(int position);

    QToolButton *UpButton() const { return m_up; }
    QToolButton *DownButton() const { return m_down; }

    // Pixels round the buttons where the focus frame is drawn.
    static const int FocusRim = 1;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void step(int delta);
    // Makes a screen reader find it as a spin button (TUpDownAccessible.cpp).
    void InstallAccessible();

    QToolButton *m_up;
    QToolButton *m_down;
    QPointer<QLineEdit> m_associate;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
};
