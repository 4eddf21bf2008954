#pragma once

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
#include "DeviceSearch.h"
#include "tvx.h"

// The connection state that the main window and the parameters dialog share.
extern QString PortName;     // port of the latest connection attempt
extern qint32 PortBaud;      // its rate
extern quint32 PortParity;   // always 0: no parity
extern int DevChannels;      // channel count of the connected device, -1 for none
extern TTVXParam DevParams;  // the device's parameter record as last read or edited
extern bool DevParamsRead;   // DevParams was read from the device connected now

// The main window: connection by hand or by automatic search, the device view
// and channel switching.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    // candidates: the port names to offer and probe; by default the system's.
    explicit TMainForm(const QStringList &candidates = QStringList(), QWidget *parent = nullptr);

    // The controls, as laid out.
    QGroupBox *GroupBox2;
    QLabel *Label2;
    TRzCheckList *rclChanels;
    QLabel *Label1;
    QLabel *StaticText1;
    QComboBox *cbComPort;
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

    // The picture index of pilModels and the model caption for a channel count.
    static int ModelPicture(int channels);
    static QString ModelCaption(int channels);

    qintptr FHandl = -1;
    int oldCount = 0;
    bool SysChange = false;
    bool PortBusy = false;
    // Set while a handler runs its sequence of exchanges (connect, search,
    // parameters, channel switch). These let the event loop run between
    // their steps; a handler reached through that loop meanwhile takes no
    // action, so that nothing else goes to the line and no record is sent to
    // a port that is only being tried.
    bool SequenceBusy = false;

    // The automatic search in progress, and a request to end it. The search
    // looks at the request between exchanges, so that it ends after the
    // exchange in progress and never in the middle of one. A second click on
    // "Автоопределение", Escape, and closing the window make the request.
    bool SearchRunning = false;
    bool SearchStopRequested = false;
    void StopSearch();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Takes the port-busy flag. It can only be found set by re-entry through a
    // nested event loop while a holder keeps it; such a request is refused
    // (false) rather than waited for.
    bool ProceedBusy();
    // CheckConnect with the attempt's reasons, for the search.
    DeviceSearch::Attempt Connect(const QString &lpComPort, const QString &lpBaud);
    void buildControls();
    void setStatus(const QString &text);

    QStringList m_candidates;
    bool m_closing = false; // the window was closed during a search
};

extern TMainForm *MainForm;
