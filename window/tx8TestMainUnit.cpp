#include "tx8TestMainUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QShortcut>
#include <QTime>

#include "Accessibility.h"
#include "DeviceSearch.h"
#include "FormLayout.h"
#include "LangStr.h"
#include "Language.h"
#include "LocaleTime.h"
#include "PortNames.h"
#include "tvx.h"
#include "tx8TestParamsUnit.h"

TMainForm *MainForm = nullptr;

namespace {

const QString PasswordMask = QStringLiteral("••••-••••");


QString yesNo(quint8 flags, quint8 mask)
{
    return (flags & mask) == mask ? LangStr(Texts::Yes) : LangStr(Texts::No);
}

} // namespace

// Holds one activity of the window for one handler, if the window is idle;
// the window is idle again however the handler ends. While it holds the
// window, the link waits for a network server with the window's patience:
// the window's events are handled, and a stop or a close gives the wait up.
// An activity that ends because the window closed lets the port go: the
// program is ending.
class TMainForm::ActivityScope
{
public:
    ActivityScope(TMainForm &form, Activity activity) : m_form(form), m_taken(form.ProceedBusy(activity))
    {
        if (!m_taken)
            return;
        m_form.m_link.setPatience([&form]() {
            QCoreApplication::processEvents();
            return form.StopRequested();
        });
    }
    ~ActivityScope()
    {
        if (!m_taken)
            return;
        m_form.m_link.setPatience(nullptr);
        if (m_form.m_activity == Activity::Closing)
            m_form.m_link.close();
        m_form.m_activity = Activity::Idle;
    }
    ActivityScope(const ActivityScope &) = delete;
    ActivityScope &operator=(const ActivityScope &) = delete;
    bool taken() const { return m_taken; }

private:
    TMainForm &m_form;
    const bool m_taken;
};

TMainForm::TMainForm(const QStringList &candidates, QWidget *parent)
    : QWidget(parent)
    , Connection(tvx::DefaultLink())
    , m_link(tvx::DefaultLink())
    , m_candidates(candidates.isEmpty() ? PortNames::candidates() : candidates)
{
    buildControls();
    Accessibility::DescribeMainForm(this);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TMainForm::StopSearch);
}

void TMainForm::buildControls()
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("MainForm"));
    setFixedSize(619, 549);

    GroupBox2 = new QGroupBox(QStringLiteral("GroupBox2"), this);
    Place(GroupBox2, "GroupBox2", 432, 55, 178, 481);
    Label2 = new QLabel(QStringLiteral("Label2"), GroupBox2);
    Place(Label2, "Label2", 8, 18, 162, 13);
    rclChanels = new TRzCheckList(GroupBox2);
    Place(rclChanels, "rclChanels", 8, 37, 162, 436);

    Label1 = new QLabel(tr("Внимание! Перед настройкой убедитесь, что устройство включено и "
                           "подключено к компьютеру"),
                        this);
    // Laid out 210 wide, the label would reach under the channel group and
    // take the clicks meant for its first items. It ends 8 px before the
    // group, so that the end of a line keeps clear of the reading's date
    // in the group's title (the English lines run nearly full width).
    Place(Label1, "Label1", 242, 55, 432 - 8 - 242, 57);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);

    StaticText1 = new QLabel(tr("Порт:"), this);
    Place(StaticText1, "StaticText1", 242, 118, 33, 17);
    cbComPort = new QComboBox(this);
    Place(cbComPort, "cbComPort", 242, 135, 145, 21);
    StaticText2 = new QLabel(tr("Скорость:"), this);
    Place(StaticText2, "StaticText2", 242, 166, 56, 17);
    cbBaudRate = new QComboBox(this);
    Place(cbBaudRate, "cbBaudRate", 242, 183, 145, 21);
    for (const qint32 rate : tvx::LineRates())
        cbBaudRate->addItem(QString::number(rate));
    cbBaudRate->setCurrentIndex(0);

    BitBtn1 = new QPushButton(tr("Подключиться"), this);
    Place(BitBtn1, "BitBtn1", 242, 222, 145, 25);
    BitBtn2 = new QPushButton(tr("Автоопределение"), this);
    Place(BitBtn2, "BitBtn2", 242, 259, 145, 25);

    GroupBox1 = new QGroupBox(this);
    Place(GroupBox1, "GroupBox1", 8, 55, 217, 229);
    Image1 = new QLabel(GroupBox1);
    Place(Image1, "Image1", 8, 21, 200, 200);
    Image1->setAlignment(Qt::AlignCenter);

    leStatus = new TLabeledEdit(tr("Статус устройства"), this);
    Place(leStatus, "leStatus", 8, 314, 412, 21);
    QPalette face = leStatus->palette();
    face.setColor(QPalette::Base, palette().color(QPalette::Button));
    leStatus->setPalette(face);

    ValueListEditor1 = new TValueListEditor(this);
    Place(ValueListEditor1, "ValueListEditor1", 8, 341, 412, 164);
    ValueListEditor1->setPalette(face);

    BitBtn3 = new QPushButton(tr("Изменить параметры устройства"), this);
    Place(BitBtn3, "BitBtn3", 8, 511, 412, 25);
    // A focused button takes Enter, as in every window of the program.
    for (QPushButton *button : {BitBtn1, BitBtn2, BitBtn3})
        button->setAutoDefault(true);

    for (int i = 0; i < 6; ++i)
        pilModels.Add(QStringLiteral(":/models/model%1.png").arg(i));

    RzPanel1 = new TRzPanel(QStringLiteral("MIRVEX TARNIX8"), this);
    Place(RzPanel1, "RzPanel1", 0, 0, 145, 28);
    RzPanel1->setFont(bold);
    RzPanel1->BorderSides = TRzPanel::sdLeft | TRzPanel::sdTop | TRzPanel::sdRight;
    RzPanel1->Gradient = true;
    RzPanel1->GradientColorStart = clGradientInactiveCaption;
    RzPanel1->GradientColorStop = clGradientActiveCaption;

    // The caption bar comes last: it takes the window over, caption and frame.
    setProperty("BorderStyle", QStringLiteral("bsDialog"));
    // The controls stand in client coordinates: inside the bar's frame.
    const QPoint clientOrigin(TCustomCrazyToolBar::FrameWidth, TCustomCrazyToolBar::FrameWidth);
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        child->move(child->pos() + clientOrigin);
    CrazyToolBar1 = new TCrazyToolBar(this);
    CrazyToolBar1->setObjectName(QStringLiteral("CrazyToolBar1"));
    CrazyToolBar1->SetColor(clGradientActiveCaption);

    setTabOrder(rclChanels, cbComPort);
    setTabOrder(cbComPort, cbBaudRate);
    setTabOrder(cbBaudRate, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, leStatus);
    setTabOrder(leStatus, ValueListEditor1);
    setTabOrder(ValueListEditor1, BitBtn3);

    connect(BitBtn1, &QPushButton::clicked, this, &TMainForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TMainForm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TMainForm::BitBtn3Click);
    connect(rclChanels, &TRzCheckList::OnChange, this, &TMainForm::rclChanelsChange);
}

void TMainForm::setStatus(const QString &text)
{
    leStatus->setText(text);
}

void TMainForm::FormCreate()
{
    CrazyToolBar1->SetMenuControl(RzPanel1);
    connect(RzPanel1, &TRzPanel::OnMouseMove, CrazyToolBar1, &TCustomCrazyToolBar::PanelMouseMove);

    Connection.PortBaud = 115200;
    Connection.PortName = m_candidates.value(0);

    cbComPort->clear();
    cbComPort->addItems(m_candidates);

    cbComPort->setCurrentIndex(cbComPort->findText(m_candidates.value(0), Qt::MatchFixedString));
    cbBaudRate->setCurrentIndex(cbBaudRate->findText(QStringLiteral("38400"), Qt::MatchFixedString));

    BitBtn1Click();
    UpdateStates();
}

void TMainForm::BitBtn1Click()
{
    // A click that waited while a search or another attempt processed
    // events would start a connection attempt nested inside it.
    const ActivityScope connecting(*this, Activity::Connecting);
    if (!connecting.taken())
        return;
    setStatus(tr("Попытка подключения"));
    QCoreApplication::processEvents();
    const QString rate = cbBaudRate->itemText(cbBaudRate->currentIndex());
    const QString port = cbComPort->itemText(cbComPort->currentIndex());
    CheckConnect(port, rate);
    if (StopRequested())
        Connection.DeviceFound = false; // the window is closing: nothing more is sent
    UpdateType();
}

void TMainForm::BitBtn2Click()
{
    if (SearchRunning()) {
        StopSearch(); // the second click on the button stops the search
        return;
    }
    const ActivityScope searching(*this, Activity::Searching);
    if (!searching.taken())
        return;
    // The button looks the same while the search runs; its tip tells how to end it.
    BitBtn2->setToolTip(tr("Щёлкните ещё раз или нажмите Esc, чтобы остановить поиск"));
    setStatus(tr("Попытка подключения"));
    InquiryPort();
    QCoreApplication::processEvents();

    QStringList ports;
    for (int p = 0; p < cbComPort->count(); ++p)
        ports << cbComPort->itemText(p);
    QList<qint32> rates;
    for (int r = 0; r < cbBaudRate->count(); ++r)
        rates << cbBaudRate->itemText(r).toInt();
    DeviceSearch::Hooks hooks;
    hooks.stopRequested = [this]() { return StopRequested(); };
    hooks.before = [this](const QString &port, qint32 baud) {
        setStatus(tr("Проверка %1 %2").arg(port, QString::number(baud)));
        QCoreApplication::processEvents();
    };
    hooks.attempt = [this](const QString &port, qint32 baud) { return Connect(port, QString::number(baud)); };
    DeviceSearch::run(m_link, ports, rates, hooks);

    BitBtn2->setToolTip(QString());
    // A stopped search ends as one that found nothing, and sends nothing
    // more: even a device that answered the last exchange is let go.
    if (StopRequested())
        Connection.DeviceFound = false;
    UpdateType();
}

void TMainForm::StopSearch()
{
    if (m_activity == Activity::Searching)
        m_activity = Activity::Stopping;
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The dialog's own loop ends with the dialog; every other activity is
    // asked to end now, and lets the port go.
    if (PortBusy())
        m_activity = Activity::Closing;
    QWidget::closeEvent(event);
}

bool TMainForm::SearchRunning() const
{
    return m_activity == Activity::Searching || m_activity == Activity::Stopping;
}

bool TMainForm::StopRequested() const
{
    return m_activity == Activity::Stopping || m_activity == Activity::Closing;
}

bool TMainForm::PortBusy() const
{
    return m_activity != Activity::Idle && m_activity != Activity::Editing;
}

bool TMainForm::SysChange() const
{
    return rclChanels->ProgramWriting();
}

void TMainForm::BitBtn3Click()
{
    const ActivityScope editing(*this, Activity::Editing);
    if (!editing.taken())
        return;
    if (ParamsForm && Connection.DevParamsRead)
        ParamsForm->Execute(Connection.DevParams, Connection);
    UpdateType(); // read back from the device, whatever the dialog did
}

void TMainForm::InquiryPort()
{
    cbComPort->clear();
    cbComPort->addItems(DeviceSearch::openablePorts(m_link, m_candidates));
}

bool TMainForm::CheckConnect(const QString &lpComPort, const QString &lpBaud)
{
    return Connect(lpComPort, lpBaud).found();
}

DeviceSearch::Attempt TMainForm::Connect(const QString &lpComPort, const QString &lpBaud)
{
    Connection.BeginAttempt(lpComPort, lpBaud.toInt());
    const DeviceSearch::Attempt attempt =
        DeviceSearch::attempt(m_link, PortNames::addressOf(Connection.PortName), Connection.PortBaud);
    Connection.DeviceFound = attempt.found();
    return attempt;
}

bool TMainForm::ProceedBusy(Activity activity)
{
    if (m_activity != Activity::Idle)
        return false;
    m_activity = activity;
    return true;
}

int TMainForm::ModelPicture(int channels)
{
    const int model = tvx::ModelNumber(channels);
    return model != 0 ? model : 5; // the close-up of a key panel: no model of ours
}

void TMainForm::UpdateType()
{
    cbComPort->setCurrentIndex(cbComPort->findText(Connection.PortName, Qt::MatchFixedString));
    cbBaudRate->setCurrentIndex(cbBaudRate->findText(QString::number(Connection.PortBaud), Qt::MatchFixedString));

    const int channels = Connection.DevChannels();
    if (oldCount != channels)
        rclChanels->Clear();
    ValueListEditor1->ClearRows();

    if (channels < 0) {
        setStatus(LangStr(Texts::NoExists));
        BitBtn3->setEnabled(false);
        Image1->setPixmap(pilModels.value(0));
        oldCount = channels;
        return;
    }

    setStatus(LangStr(Texts::ChanelsReady));
    ValueListEditor1->SetValue(LangStr(Texts::ChanelsCount), QString::number(channels));
    const bool paramsRead = m_link.readParams(Connection.DevParams) == DeviceLink::Outcome::Done;
    if (paramsRead)
        Connection.DevParamsRead = true;
    // The dialog writes back the record it shows: it opens only on a record
    // read from the device connected now.
    BitBtn3->setEnabled(Connection.DevParamsRead);
    if (paramsRead) {
        const TTVXParam &params = Connection.DevParams;
        ValueListEditor1->SetValue(LangStr(Texts::ChanelsPasswd), PasswordMask);
        ValueListEditor1->SetValue(LangStr(Texts::ChanelSoftTime), QString::number(params.SoftTime));
        ValueListEditor1->SetValue(LangStr(Texts::ClkSound), yesNo(params.Flags, tvx::FlagClickSound));
        ValueListEditor1->SetValue(LangStr(Texts::LocalMode), yesNo(params.Flags, tvx::FlagLocalKeyboard));
        ValueListEditor1->SetValue(LangStr(Texts::SoftControl), yesNo(params.Flags, tvx::FlagSoftSwitching));
        ValueListEditor1->SetValue(LangStr(Texts::Persist), yesNo(params.Flags, tvx::FlagRestoreOnPowerUp));
    }
    if (oldCount != channels) {
        oldCount = channels;
        for (int i = 1; i <= channels; ++i)
            rclChanels->AddItem(tr("Канал %1").arg(i));
    }
    UpdateStates();
    if (!Connection.Connected())
        return; // the refresh found the device gone and showed the no-device view
    GroupBox1->setTitle(Connection.ModelCaption());
    Image1->setPixmap(pilModels.value(ModelPicture(channels)));
}

void TMainForm::UpdateStates()
{
    if (m_link.readChannels() != DeviceLink::Outcome::Done) {
        DeviceGone();
        return;
    }
    ShowStates();
}

void TMainForm::DeviceGone()
{
    Connection.DeviceFound = false;
    UpdateType();
}

void TMainForm::ShowStates()
{
    const QLocale locale = Language::TimeLocale();
    GroupBox2->setTitle(ShortDateText(locale, QDate::currentDate()));
    Label2->setText(TimeWithSecondsText(locale, QTime::currentTime()));
    // The connected device's channels, whatever count this reading reported:
    // a channel it no longer reports reads as off. Ticks written here raise
    // no change event.
    for (int i = 0; i < Connection.DevChannels(); ++i)
        rclChanels->SetItemChecked(i, m_link.channel(i));
}

void TMainForm::rclChanelsChange(QObject *Sender, int Index, TCheckBoxState NewState)
{
    Q_UNUSED(Sender);
    if (SysChange())
        return;
    const ActivityScope switching(*this, Activity::Switching);
    if (!switching.taken()) {
        // Refused while another exchange holds the port: the tick goes back
        // to the state the device was last seen in.
        rclChanels->SetItemChecked(Index, m_link.channel(Index));
        return;
    }
    // The switch, then the reading of every channel, which the ticks show:
    // a channel the device did not switch gets its old tick back.
    if (m_link.switchAndConfirm(Index, NewState == cbChecked).readBack != DeviceLink::Outcome::Done)
        DeviceGone();
    else
        ShowStates();
}
