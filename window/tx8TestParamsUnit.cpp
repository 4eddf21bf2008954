#include "tx8TestParamsUnit.h"

#include <QCoreApplication>

#include "FormLayout.h"
#include "LangStr.h"

TParamsForm *ParamsForm = nullptr;

namespace {

// What a screen reader speaks, in a context of its own in the catalogue.
struct ReaderWords
{
    Q_DECLARE_TR_FUNCTIONS(Accessibility)
};

// The boxes in screen order with their bits: the third box is bit 3 and the
// fourth bit 2, as the device documents them.
const quint8 BoxMasks[4] = {tvx::FlagClickSound, tvx::FlagLocalKeyboard, tvx::FlagRestoreOnPowerUp,
                            tvx::FlagSoftSwitching};

// Style sheets name only some palette roles (no tool-tip colours), so the
// background goes in as the colour itself.
void flatBevel(QWidget *w, QPalette::ColorRole background)
{
    w->setStyleSheet(QStringLiteral("border: 1px solid palette(mid); background: %1;")
                         .arg(w->palette().color(background).name()));
}

} // namespace

TParamsForm::TParamsForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ParamsForm"));
    setWindowTitle(QStringLiteral("ParamsForm"));
    setFixedSize(370, 226);

    CheckBox1 = new QCheckBox(QStringLiteral("CheckBox1"), this);
    Place(CheckBox1, "CheckBox1", 8, 8, 349, 17);
    CheckBox2 = new QCheckBox(QStringLiteral("CheckBox1"), this);
    Place(CheckBox2, "CheckBox2", 8, 36, 349, 17);
    CheckBox3 = new QCheckBox(QStringLiteral("CheckBox1"), this);
    Place(CheckBox3, "CheckBox3", 8, 64, 349, 17);
    CheckBox4 = new QCheckBox(QStringLiteral("CheckBox1"), this);
    Place(CheckBox4, "CheckBox4", 8, 92, 349, 17);

    for (QLabel **label : {&Label1, &Label2}) {
        *label = new QLabel(QStringLiteral("Label1"), this);
        (*label)->setWordWrap(true);
        (*label)->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    }
    Place(Label1, "Label1", 8, 120, 169, 29);
    Place(Label2, "Label2", 188, 120, 169, 29);

    Edit1 = new QLineEdit(QStringLiteral("0"), this);
    Place(Edit1, "Edit1", 188, 155, 157, 21);
    Edit1->setReadOnly(true);
    flatBevel(Edit1, QPalette::ToolTipBase);

    MaskEdit1 = new TMaskEdit(this);
    Place(MaskEdit1, "MaskEdit1", 8, 155, 169, 21);
    flatBevel(MaskEdit1, QPalette::Base);

    UpDown1 = new TUpDown(this);
    Place(UpDown1, "UpDown1", 345, 155, 16, 21);
    UpDown1->SetAssociate(Edit1);
    UpDown1->SetRange(0, 255);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    Place(BitBtn1, "BitBtn1", 287, 193, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    Place(BitBtn2, "BitBtn2", 199, 193, 75, 25);
    // A focused button takes Enter; OK is the default only while no other
    // button has the focus.
    BitBtn2->setAutoDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, CheckBox3);
    setTabOrder(CheckBox3, CheckBox4);
    setTabOrder(CheckBox4, Edit1);
    setTabOrder(Edit1, MaskEdit1);
    setTabOrder(MaskEdit1, UpDown1);
    setTabOrder(UpDown1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    // For a screen reader: what the dialog is for, and which label names
    // which field.
    setAccessibleDescription(ReaderWords::tr("Параметры устройства"));
    Label1->setBuddy(MaskEdit1);
    Label2->setBuddy(Edit1);
}

void TParamsForm::PlaceOver(const QWidget *window)
{
    m_over = window;
}

bool TParamsForm::Execute(TTVXParam &param, const TConnection &connection)
{
    QCheckBox *const boxes[4] = {CheckBox1, CheckBox2, CheckBox3, CheckBox4};
    const TextKey captions[4] = {Texts::ClkSound1, Texts::LocalMode1, Texts::Persist1, Texts::SoftControl1};
    for (int i = 0; i < 4; ++i) {
        boxes[i]->setText(LangStr(captions[i]));
        boxes[i]->setChecked((param.Flags & BoxMasks[i]) == BoxMasks[i]);
    }

    // A password byte above 9 has no one-digit form: the field then starts
    // unset, and unless the user types a new password the bytes go back as
    // they came.
    const QString digits = tvx::PasswordDigits(param);
    Label1->setText(LangStr(Texts::ChanelsPasswd));
    Label2->setText(LangStr(Texts::ChanelSoftTime));
    MaskEdit1->SetDigits(digits);

    Edit1->setText(QString::number(param.SoftTime));
    UpDown1->SetPosition(param.SoftTime);

    setWindowTitle(connection.ModelCaption());
    if (!m_placed && m_over) {
        QRect frame = frameGeometry();
        frame.moveCenter(m_over->frameGeometry().center());
        move(frame.topLeft());
    }
    m_placed = true;
    CheckBox1->setFocus();

    const bool confirmed = exec() == QDialog::Accepted;
    TTVXParam edited = param;
    edited.Flags = 0;
    for (int i = 0; i < 4; ++i)
        if (boxes[i]->isChecked())
            edited.Flags |= BoxMasks[i];
    edited.SoftTime = quint8(UpDown1->Position());
    if (MaskEdit1->Edited())
        tvx::SetPasswordDigits(edited, MaskEdit1->Digits());
    forgetRecord();
    if (!confirmed)
        return false;

    // The caller's record changes only when the device took it, so that it
    // never holds values the device does not have.
    if (connection.Link.writeParams(edited) != DeviceLink::Outcome::Done)
        return false;
    param = edited;
    return true;
}

// The hidden dialog lives on, and the accessibility bus shows hidden windows
// to every client of the session: once closed, its fields hold nothing of
// the device's record, the password least of all. Execute fills them again.
void TParamsForm::forgetRecord()
{
    for (QCheckBox *box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        box->setChecked(false);
    UpDown1->SetPosition(0); // and the delay field with it
    MaskEdit1->ClearDigits();
}
