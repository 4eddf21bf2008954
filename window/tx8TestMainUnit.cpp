#include "tx8TestMainUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QDate>
#include <QShortcut>
#include <QTime>

#include <optional>
#include <utility>

#include "Accessibility.h"
#include "AnnouncedPort.h"
#include "AttemptAhead.h"
#include "DeviceSearch.h"
#include "FormLayout.h"
#include "LangStr.h"
#include "Language.h"
#include "LocaleTime.h"
#include "PortIdentity.h"
#include "PortNames.h"
#include "PortWatcher.h"
#include "TPortBox.h"
#include "StatusAnnouncer.h"
#include "tvx.h"
#include "tx8TestParamsUnit.h"

TMainForm *MainForm = nullptr;

namespace {

const QString PasswordMask = QStringLiteral("••••-••••");


// What is known of a port found on the network, shown over its entry. Every
// word of it came from the network: escaped, so that it shows as the plain
// text it is and never as markup.
QString networkPortToolTip(const PortDiscovery::AnnouncedPort &port)
{
    QStringList lines = {QStringLiteral("<b>%1</b>").arg(port.name.toHtmlEscaped()), port.url.toHtmlEscaped(),
                         port.host.toHtmlEscaped()};
    for (const auto &field : port.fields)
        lines << QStringLiteral("%1: %2").arg(field.first.toHtmlEscaped(), field.second.toHtmlEscaped());
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

QString yesNo(quint8 flags, quint8 mask)
{
    return (flags & mask) == mask ? LangStr(Texts::Yes) : LangStr(Texts::No);
}

// What a screen reader speaks, in a context of its own in the catalogue.
struct ReaderWords
{
    Q_DECLARE_TR_FUNCTIONS(Accessibility)
};

// A label's text until the first reading replaced its laid-out placeholder.
bool readYet(const QString &shown, const QString &placeholder)
{
    return !shown.isEmpty() && shown != placeholder;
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
    describeForReaders();
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TMainForm::StopSearch);
    // Handled on the next turn of the event loop, out of the line's own
    // notice, so that the window may do anything with the link there.
    const QPointer<TMainForm> form(this);
    m_link.setLostFunc([form] {
        if (form)
            QMetaObject::invokeMethod(form, &TMainForm::PortHungUp, Qt::QueuedConnection);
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
    cbComPort = new TPortBox(this);
    cbComPort->setModel(&m_ports);
    Place(cbComPort, "cbComPort", 242, 135, 145, 21);
    cbNetwork = new QCheckBox(tr("искать в сети"), this);
    Place(cbNetwork, "cbNetwork", 280, 118, 107, 17);
    cbNetwork->setToolTip(tr("Порты, которые серверы ser2net объявляют в локальной сети (mDNS), "
                             "добавляются в список портов и в автоопределение"));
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
    setTabOrder(cbComPort, cbNetwork);
    setTabOrder(cbNetwork, cbBaudRate);
    setTabOrder(cbBaudRate, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, leStatus);
    setTabOrder(leStatus, ValueListEditor1);
    setTabOrder(ValueListEditor1, BitBtn3);

    connect(BitBtn1, &QPushButton::clicked, this, &TMainForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TMainForm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TMainForm::BitBtn3Click);
    connect(rclChanels, &TRzCheckList::OnChange, this, &TMainForm::rclChanelsChange);
    connect(cbNetwork, &QCheckBox::toggled, this, &TMainForm::cbNetworkClick);
    connect(&m_finder, &NetworkPortFinder::found, this, &TMainForm::SetNetworkPorts);
    connect(cbComPort, &QComboBox::currentIndexChanged, this, [this](int row) { m_ports.setSelected(PortAt(row)); });
    connect(&m_ports, &PortList::selectionMoved, cbComPort, &QComboBox::setCurrentIndex);
}

QString TMainForm::FirstPort(const QStringList &candidates)
{
    return (candidates.isEmpty() ? PortNames::candidates() : candidates).value(0);
}

QString TMainForm::PortAt(int row) const
{
    return cbComPort->itemData(row, PortList::NameRole).toString();
}

void TMainForm::RefreshLocalPorts()
{
    m_ports.setLocalPorts(PortIdentity::present(m_candidates, m_systemRoot));
}

// Names, roles and texts for a screen reader where the kit's own say too
// little; nothing here changes what the window shows.
void TMainForm::describeForReaders()
{
    using Accessibility::Describe;
    using Accessibility::Fixed;
    // The window's caption stays as it is laid out; a reader names the window
    // by what it is.
    Describe(this, QAccessible::Window, Fixed(ReaderWords::tr("tx8Test — настройка коммутатора Mirvex Tarnix")));

    Describe(CrazyToolBar1, QAccessible::ToolBar, Fixed(ReaderWords::tr("Заголовок окна")));
    TRzPanel *panel = RzPanel1;
    Describe(panel, QAccessible::StaticText, [panel] { return panel->Caption(); });
    // The frame that the caption bar paints round the window is no control.
    if (QWidget *frame = CrazyToolBar1->FramePainter())
        Accessibility::HideChild(this, frame);

    QGroupBox *model = GroupBox1;
    Describe(model, QAccessible::Grouping, [model] {
        return model->title().isEmpty() ? ReaderWords::tr("Модель устройства")
                                        : ReaderWords::tr("Модель устройства: %1").arg(model->title());
    });
    Describe(Image1, QAccessible::Graphic, Fixed(ReaderWords::tr("Изображение модели")));

    // The kit's list boxes give a reader their choice only as their name,
    // which a reader leaves out once the box has a label: the label then
    // says the choice as well ("Порт: COM3").
    const std::pair<QLabel *, QComboBox *> labelled[] = {{StaticText1, cbComPort}, {StaticText2, cbBaudRate}};
    for (const auto &[label, box] : labelled) {
        label->setBuddy(box);
        Describe(label, QAccessible::StaticText,
                 [label = label, box = box] { return label->text() + QLatin1Char(' ') + box->currentText(); });
    }
    ValueListEditor1->setAccessibleName(ReaderWords::tr("Параметры устройства"));

    // The channel group shows the date of the last reading as its caption,
    // and the label in it the time: a reader hears what they mean.
    QGroupBox *channels = GroupBox2;
    QLabel *time = Label2;
    const QString datePlaceholder = channels->title();
    const QString timePlaceholder = time->text();
    Describe(channels, QAccessible::Grouping, Fixed(ReaderWords::tr("Каналы")), [=] {
        if (!readYet(channels->title(), datePlaceholder))
            return ReaderWords::tr("Состояние каналов ещё не прочитано");
        return ReaderWords::tr("Состояние прочитано %1 %2").arg(channels->title(), time->text());
    });
    Describe(time, QAccessible::StaticText, [=] {
        if (!readYet(time->text(), timePlaceholder))
            return ReaderWords::tr("Время последнего чтения: нет");
        return ReaderWords::tr("Время последнего чтения: %1").arg(time->text());
    });
    rclChanels->setAccessibleName(ReaderWords::tr("Каналы"));

    new StatusAnnouncer(this, leStatus);
    Accessibility::TellFocusOnActivation(this);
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
    cbBaudRate->setCurrentIndex(cbBaudRate->findText(QString::number(FirstRate), Qt::MatchFixedString));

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

    const QStringList ports = m_ports.names();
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

void TMainForm::cbNetworkClick(bool on)
{
    if (on) {
        cbNetwork->setToolTip(tr("Поиск портов в сети…"));
        m_finder.find();
        return;
    }
    SetNetworkPorts(PortDiscovery::Discovery());
}

void TMainForm::SetNetworkPorts(const PortDiscovery::Discovery &discovery)
{
    // A discovery that ends after the control was turned off brings nothing.
    // The list keeps the one selected of those that leave.
    const bool on = cbNetwork->isChecked();
    QList<PortList::Port> found;
    if (!on) {
        m_ports.setFound(QStringLiteral("network"), found);
        return;
    }

    QStringList unusable;
    QStringList urls;
    for (const PortDiscovery::AnnouncedPort &port : discovery.ports) {
        if (!port.usable()) {
            unusable << tr("%1: нельзя открыть (%2)").arg(port.name.toHtmlEscaped(), port.stack.toHtmlEscaped());
            continue;
        }
        if (urls.contains(port.url))
            continue;
        urls << port.url;
        PortList::Port entry;
        entry.name = port.url;
        entry.toolTip = networkPortToolTip(port);
        found << entry;
    }
    m_ports.setFound(QStringLiteral("network"), found);
    QString summary = discovery.outcome == PortDiscovery::Discovery::Outcome::Done
        ? tr("Портов найдено в сети: %1").arg(urls.size())
        : tr("Служба mDNS (avahi-daemon) недоступна: %1").arg(discovery.error.toHtmlEscaped());
    if (!unusable.isEmpty())
        summary += QStringLiteral("<br>") + unusable.join(QStringLiteral("<br>"));
    cbNetwork->setToolTip(QStringLiteral("<p style='white-space:pre'>") + summary + QStringLiteral("</p>"));
}

void TMainForm::InquiryPort()
{
    // Every candidate, and the ports that joined the list beside them (the
    // local ports that came, the ports found on the network), are tried.
    QStringList probe = m_candidates;
    for (const QString &name : m_ports.names())
        if (!probe.contains(name))
            probe << name;
    m_ports.setCandidates(DeviceSearch::openablePorts(m_link, probe));
}

bool TMainForm::CheckConnect(const QString &lpComPort, const QString &lpBaud)
{
    return Connect(lpComPort, lpBaud).found();
}

DeviceSearch::Attempt TMainForm::Connect(const QString &lpComPort, const QString &lpBaud)
{
    Connection.BeginAttempt(lpComPort, lpBaud.toInt());
    std::optional<DeviceSearch::Attempt> ahead;
    if (AttemptAhead *made = std::exchange(m_ahead, nullptr))
        ahead = made->take(m_link, Connection.PortName, Connection.PortBaud);
    const DeviceSearch::Attempt attempt = ahead
        ? *ahead
        : DeviceSearch::attempt(m_link, PortNames::addressOf(Connection.PortName), Connection.PortBaud);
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
    cbComPort->setCurrentIndex(cbComPort->findData(Connection.PortName, PortList::NameRole, Qt::MatchFixedString));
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

    // The model's picture is decoded while the exchanges below wait.
    pilModels.Prefetch(ModelPicture(channels));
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

void TMainForm::PortHungUp()
{
    if (m_activity != Activity::Idle || !Connection.Connected() || m_link.present())
        return;
    // Nothing of a device that is not there: not its model, nor the time of
    // its last reading.
    GroupBox1->setTitle(QString());
    GroupBox2->setTitle(QString());
    Label2->clear();
    DeviceGone();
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
