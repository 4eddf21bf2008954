#pragma once

#include <QComboBox>

// The port box: a drop-down list whose entries may be long (a port with its
// adapter's name and serial number, a network URL with a user and host).
// The box shortens the chosen entry in the middle, where two ports of one
// server or two adapters of one kind differ least at the ends; the tooltip
// shows it whole, and the open list is as wide as its longest entry.
class TPortBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TPortBox(QWidget *parent = nullptr);

    void showPopup() override;
    // The text the box shows for its entry now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateToolTip();
    QRect textRect() const;
};
