#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include "CrazyToolBar.h"
#include "TLabeledEdit.h"
#include "TPngImageList.h"
#include "TRzPanel.h"
#include "TRzCheckList.h"
#include "TValueListEditor.h"
#include "Connection.h"
#include "DeviceSearch.h"
#include "NetworkPortFinder.h"
#include "PortList.h"
#include "DeviceLink.h"

class AttemptAhead;

// The main window: connection by hand or by automatic search, the device view
// and channel switching.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    // candidates: the port names to offer and probe; by default the system's.
    // The window talks to the device through the program's one link (tvx.h).
    explicit TMainForm(const QStringList &candidates = QStringList(), QWidget *parent = nullptr);

    // The controls, as laid out.
    QGroupBox *GroupBox2;
    QLabel *Label2;
    TRzCheckList *rclChanels;
    QLabel *Label1;
    QLabel *StaticText1;
    QComboBox *cbComPort;
    QCheckBox *cbNetwork; // the ports found on the network join the list
    QLabel *StaticText2;
    QComboBox *cbBaudRate;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    QGroupBox *GroupBox1;
    QLabel *Image1;
    TLabeledEdit *leStatus;
    TValueListEditor *ValueListEditor1;
    QPushButton *BitBtn3;
    TPngImageList pilModels;
    TRzPanel *RzPanel1;
    TCrazyToolBar *CrazyToolBar1;

    void FormCreate();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void InquiryPort();
    bool CheckConnect(const QString &lpComPort, const QString &lpBaud);
    void UpdateType();
    void UpdateStates();
    void rclChanelsChange(QObject *Sender, int Index, TCheckBoxState NewState);
    // The network control: on, the ports that ser2net servers announce join
    // the port list and the automatic search once they are found; off, they
    // leave it (but for the one selected). Off until the user (or
    // --discover) turns it on: the window never looks at the network by
    // itself.
    void cbNetworkClick(bool on);
    // What a discovery found, into the port list.
    void SetNetworkPorts(const PortDiscovery::Discovery &discovery);
    NetworkPortFinder &NetworkFinder() { return m_finder; }
    // The connected port hung up while the window waited for the user (the
    // adapter pulled, the device gone): the no-device view, at once and
    // without reading anything. Left to an activity in progress, which finds
    // out at its next exchange.
    void PortHungUp();
    // Brings the port list up to the local ports there are now.
    void RefreshLocalPorts();

    // The port list's entries, which the finders of ports (the local ports'
    // watcher, the network's discovery) feed; the port box shows them.
    PortList &Ports() { return m_ports; }
    // The rate of the first connection attempt, which FormCreate makes on the
    // first candidate.
    static constexpr qint32 FirstRate = 38400;
    // The first candidate, which FormCreate connects to when it is there.
    static QString FirstPort(const QStringList &candidates);
    // Where FormCreate finds its first attempt made already, when it was made
    // ahead on the port and at the rate it connects to (set before it; the
    // window otherwise makes it itself).
    void SetAttemptAhead(AttemptAhead *ahead) { m_ahead = ahead; }
    // Where the system's /dev and /sys are, for the port list: the
    // machine's own unless set before FormCreate (a test's own tree).
    void SetSystemRoot(const QString &root) { m_systemRoot = root; }
    // The port name (what is opened) of the port box's entry at row.
    QString PortAt(int row) const;

    // The picture index of pilModels for a channel count.
    static int ModelPicture(int channels);

    // Where the latest connection attempt went and what it found, over the
    // window's link.
    TConnection Connection;

    qintptr FHandl = -1;
    int oldCount = 0;

    // What the window is doing with the device. Each handler that talks to it
    // holds one activity from its start to its end. Connecting and searching
    // let the event loop run between their steps, and so does every wait for
    // a network server while an activity holds the window (the dialog and
    // the port's message boxes run a loop of their own); a handler reached
    // through that loop meanwhile takes no action, so that nothing else goes
    // to the line and no record is sent to a port that is only being tried.
    // An activity takes a change while it runs: a stop (the search alone), or
    // a close. A wait for a server ends at once; the search looks at a stop
    // between exchanges, so that it ends after the exchange in progress and
    // never in the middle of one.
    enum class Activity {
        Idle,
        Connecting, // "Подключиться", and the first attempt at start
        Searching,  // "Автоопределение"
        Stopping,   // the search, asked to stop
        Closing,    // any of the above, ending because the window closed: nothing more is sent, the port goes
        Switching,  // a channel tick
        Editing,    // the parameters dialog and the reading after it
    };
    Activity CurrentActivity() const { return m_activity; }

    // A connection attempt, a search or a channel switch holds the port.
    bool PortBusy() const;
    // The program itself writes the channel ticks, which the change handler
    // is to leave alone.
    bool SysChange() const;
    // A search runs. A second click on "Автоопределение" and Escape stop it.
    bool SearchRunning() const;
    void StopSearch();
    // The activity in progress is asked to end: a stopped search, or any
    // activity of a window that closes.
    bool StopRequested() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    class ActivityScope;
    // Takes the window for one activity if it is idle. It can only be found
    // busy by re-entry through a nested event loop while a handler holds it;
    // such a request is refused (false) rather than waited for.
    bool ProceedBusy(Activity activity);
    // CheckConnect with the attempt's reasons, for the search.
    DeviceSearch::Attempt Connect(const QString &lpComPort, const QString &lpBaud);
    // Shows the channel states the link read last: the date and time of the
    // reading, and each item's tick.
    void ShowStates();
    // The refresh found no device: the no-device view.
    void DeviceGone();
    void buildControls();
    void describeForReaders();
    void setStatus(const QString &text);

    DeviceLink &m_link;
    QStringList m_candidates;
    NetworkPortFinder m_finder;
    PortList m_ports;
    QString m_systemRoot;
    Activity m_activity = Activity::Idle;
    AttemptAhead *m_ahead = nullptr; // until the first attempt
};

extern TMainForm *MainForm;
