#include "tx8TestMainUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QDate>
#include <QShortcut>
#include <QTime>

#include "Accessibility.h"
#include "DeviceSearch.h"
#include "FormLayout.h"
#include "LangStr.h"
#include "Language.h"
#include "Line.h"
#include "LocaleTime.h"
#include "PortIdentity.h"
#include "PortNames.h"
#include "PortWatcher.h"
#include "TPortBox.h"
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
// the window is idle again however the handler ends.
class TMainForm::ActivityScope
{
public:
    ActivityScope(TMainForm &form, Activity activity) : m_form(form), m_taken(form.ProceedBusy(activity)) {}
    ~ActivityScope()
    {
        if (m_taken)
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
    , m_candidates(candidates.isEmpty() ? PortNames::candidates() : candidates)
{
    buildControls();
    Accessibility::DescribeMainForm(this);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TMainForm::StopSearch);
    // Handled on the next turn of the event loop, out of the line's own
    // notice, so that the window may do anything with the link there.
    const QPointer<TMainForm> form(this);
    tvx::SetLostFunc([form] {
        if (form)
            QMetaObject::invokeMethod(form, &TMainForm::DeviceGone, Qt::QueuedConnection);
    });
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
    // take the clicks meant for its first items: it ends 4 px before it.
    Place(Label1, "Label1", 242, 55, 432 - 4 - 242, 57);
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
    cbComPort = new TPortBox(this);
    cbComPort->setModel(&m_ports);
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
    connect(cbComPort, &QComboBox::currentIndexChanged, this, [this](int row) { m_ports.setSelected(PortAt(row)); });
    connect(&m_ports, &PortList::selectionMoved, cbComPort, &QComboBox::setCurrentIndex);
}

QString TMainForm::PortAt(int row) const
{
    return cbComPort->itemData(row, PortList::NameRole).toString();
}

void TMainForm::RefreshLocalPorts()
{
    m_ports.setLocalPorts(PortIdentity::present(m_candidates, m_systemRoot));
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

    // The candidates, each port that exists with what identifies it, and
    // after them the other serial ports there are. A list the user gave is
    // that user's: only ports that come while the program runs join it.
    if (m_candidates == PortNames::candidates()) {
        m_ports.setCandidates(m_candidates);
        RefreshLocalPorts();
    } else {
        RefreshLocalPorts();
        m_ports.setCandidates(m_candidates);
    }
    // From here on the list follows the ports as they come and go.
    auto *watcher = new PortWatcher(m_systemRoot, this);
    connect(watcher, &PortWatcher::portsChanged, this, &TMainForm::RefreshLocalPorts);

    cbComPort->setCurrentIndex(cbComPort->findData(m_candidates.value(0), PortList::NameRole, Qt::MatchFixedString));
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
    const QString port = PortAt(cbComPort->currentIndex());
    CheckConnect(port, rate);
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
    // A server that takes seconds to answer (or never does) must not hold
    // the stop and the close button: while a network line waits for it, the
    // window's events are handled, and a stop gives the wait up.
    Line::setPatience([this]() {
        QCoreApplication::processEvents();
        return SearchStopRequested();
    });
    setStatus(tr("Попытка подключения"));
    InquiryPort();
    QCoreApplication::processEvents();

    const QStringList ports = m_ports.names();
    QList<qint32> rates;
    for (int r = 0; r < cbBaudRate->count(); ++r)
        rates << cbBaudRate->itemText(r).toInt();
    DeviceSearch::Hooks hooks;
    hooks.stopRequested = [this]() { return SearchStopRequested(); };
    hooks.before = [this](const QString &port, qint32 baud) {
        setStatus(tr("Проверка %1 %2").arg(port, QString::number(baud)));
        QCoreApplication::processEvents();
    };
    hooks.attempt = [this](const QString &port, qint32 baud) { return Connect(port, QString::number(baud)); };
    DeviceSearch::run(ports, rates, hooks);
    Line::setPatience(nullptr);

    BitBtn2->setToolTip(QString());
    if (SearchStopRequested()) {
        // A stopped search ends as one that found nothing, and sends nothing
        // more: even a device that answered the last exchange is let go.
        Connection.DevChannels = -1;
        if (m_activity == Activity::Closing)
            tvx::ClosePort(); // the program is ending: free the port now
    }
    UpdateType();
}

void TMainForm::StopSearch()
{
    if (m_activity == Activity::Searching)
        m_activity = Activity::Stopping;
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (SearchRunning())
        m_activity = Activity::Closing; // a stop that also lets the port go
    QWidget::closeEvent(event);
}

bool TMainForm::SearchRunning() const
{
    return m_activity == Activity::Searching || SearchStopRequested();
}

bool TMainForm::SearchStopRequested() const
{
    return m_activity == Activity::Stopping || m_activity == Activity::Closing;
}

bool TMainForm::PortBusy() const
{
    return m_activity == Activity::Connecting || m_activity == Activity::Switching || SearchRunning();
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
    // Every candidate, and the ports that joined the list beside them.
    QStringList probe = m_candidates;
    for (const QString &name : m_ports.names())
        if (!probe.contains(name))
            probe << name;
    m_ports.setCandidates(DeviceSearch::openablePorts(probe));
}

bool TMainForm::CheckConnect(const QString &lpComPort, const QString &lpBaud)
{
    return Connect(lpComPort, lpBaud).found();
}

DeviceSearch::Attempt TMainForm::Connect(const QString &lpComPort, const QString &lpBaud)
{
    Connection.BeginAttempt(lpComPort, lpBaud.toInt());
    const DeviceSearch::Attempt attempt = DeviceSearch::attempt(Connection.PortName, Connection.PortBaud);
    Connection.DevChannels = attempt.found() ? tvx::ChannelCount : -1;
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
    cbComPort->setCurrentIndex(cbComPort->findData(Connection.PortName, PortList::NameRole, Qt::MatchFixedString));
    cbBaudRate->setCurrentIndex(cbBaudRate->findText(QString::number(Connection.PortBaud), Qt::MatchFixedString));

    if (oldCount != Connection.DevChannels)
        rclChanels->Clear();
    ValueListEditor1->ClearRows();

    if (Connection.DevChannels < 0) {
        setStatus(LangStr(Texts::NoExists));
        BitBtn3->setEnabled(false);
        Image1->setPixmap(pilModels.value(0));
        oldCount = Connection.DevChannels;
        return;
    }

    setStatus(LangStr(Texts::ChanelsReady));
    ValueListEditor1->SetValue(LangStr(Texts::ChanelsCount), QString::number(Connection.DevChannels));
    const bool paramsRead = tvx::ReadParams(Connection.DevParams);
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
    if (oldCount != Connection.DevChannels) {
        oldCount = Connection.DevChannels;
        for (int i = 1; i <= Connection.DevChannels; ++i)
            rclChanels->AddItem(tr("Канал %1").arg(i));
    }
    UpdateStates();
    if (!Connection.Connected())
        return; // the refresh found the device gone and showed the no-device view
    GroupBox1->setTitle(Connection.ModelCaption());
    Image1->setPixmap(pilModels.value(ModelPicture(Connection.DevChannels)));
}

void TMainForm::UpdateStates()
{
    if (!tvx::ReadChannels()) {
        Connection.DevChannels = -1;
        UpdateType();
        return;
    }
    const QLocale locale = Language::TimeLocale();
    GroupBox2->setTitle(ShortDateText(locale, QDate::currentDate()));
    Label2->setText(TimeWithSecondsText(locale, QTime::currentTime()));
    // Ticks written here raise no change event.
    for (int i = 0; i < Connection.DevChannels; ++i)
        rclChanels->SetItemChecked(i, tvx::GetChannel(i));
}

void TMainForm::DeviceGone()
{
    if (m_activity != Activity::Idle || !Connection.Connected() || tvx::LinePresent())
        return;
    Connection.DevChannels = -1;
    // Nothing of a device that is not there: not its model, nor the time of
    // its last reading.
    GroupBox1->setTitle(QString());
    GroupBox2->setTitle(QString());
    Label2->clear();
    UpdateType();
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
        rclChanels->SetItemChecked(Index, tvx::GetChannel(Index));
        return;
    }
    tvx::SetChannel(Index, NewState == cbChecked);
    UpdateStates();
}
