#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

// A read-only, flat edit with its label standing just above it; the label
// follows the edit wherever it is placed.
class TLabeledEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TLabeledEdit(const QString &label, QWidget *parent);
    QLabel *EditLabel() const { return m_label; }

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeLabel();

    QPointer<QLabel> m_label;
    static const int LabelSpacing = 3;
};
