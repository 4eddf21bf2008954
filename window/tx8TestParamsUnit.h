#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "Connection.h"
#include "TMaskEdit.h"
#include "TUpDown.h"
#include "tvx.h"

// The parameters dialog: the device's four options, its switching delay and
// its manual-control password. Execute shows it for a record of a connection's
// device and writes the record to the device when the user confirms.
class TParamsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TParamsForm(QWidget *parent = nullptr);

    QCheckBox *CheckBox1; // Flags bit 0
    QCheckBox *CheckBox2; // Flags bit 1
    QCheckBox *CheckBox3; // Flags bit 3
    QCheckBox *CheckBox4; // Flags bit 2
    QLabel *Label1;
    QLabel *Label2;
    QLineEdit *Edit1;
    TMaskEdit *MaskEdit1;
    TUpDown *UpDown1;
    QPushButton *BitBtn1; // OK
    QPushButton *BitBtn2; // Cancel

    // The window that the dialog is centred over the first time it shows;
    // later it shows where the user left it.
    void PlaceOver(const QWidget *window);

    // Shows the dialog for param, titled with the model of the connection's
    // device. True when the user confirmed and the device took the record;
    // param then holds what was written. Otherwise param is left exactly as
    // it was.
    bool Execute(TTVXParam &param, const TConnection &connection);

private:
    void forgetRecord();

    QPointer<const QWidget> m_over;
    bool m_placed = false; // shown once already: keep its place from then on
};

extern TParamsForm *ParamsForm;
