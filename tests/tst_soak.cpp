// A long, seeded run of the real main window against a simulated device that
// misbehaves at random: channel switches, refreshes, parameter writes and
// searches. After every step the window shows what the device has, or the
// no-device view, and the device never gets a record nobody confirmed.

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <QTest>

#include "SimFixture.h"
#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"
#include "tx8TestParamsUnit.h"

using namespace tvx;

namespace {

const int Steps = 3000;
const quint32 RandomStart = 20261215; // the generator's start value: every run is the same run

} // namespace

// soak() drives the run. Each step ages or injects a fault, performs one user action on the real
// widgets, then has checkView() compare the window with the simulator's model. Random choices all
// come from m_rng, so adding, removing or reordering a draw changes every later step.
class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void soak();

private:
    void checkView(int step);
    void switchChannel();
    void refresh();
    void editParameters();
    void search();
    void injectFault();

    QRandomGenerator m_rng{RandomStart};
    // Declared before the windows, so it is destroyed after them.
    std::unique_ptr<DeviceSimulator> m_sim;
    std::unique_ptr<TMainForm> m_form;
    std::unique_ptr<TParamsForm> m_params;
    QList<QByteArray> m_confirmed; // records the user confirmed in the dialog
    int m_faultSteps = 0;          // steps the current fault still lasts

    // Used for the closing summary only; no check depends on these numbers. They count actions
    // attempted, whether or not the device answered.
    struct Counts
    {
        int switches = 0, refreshes = 0, searches = 0, confirmed = 0, cancelled = 0, faults = 0;
        int connectedViews = 0, noDeviceViews = 0;
        qint64 longestStepMs = 0;
    } m_counts;
};

void TestSoak::initTestCase()
{
    InitializeApplication();
}

void TestSoak::injectFault()
{
    // Mostly a well-behaved device; now and then one of its failures, for a
    // few steps, sometimes only on one command.
    struct Choice
    {
        SimFault fault;
        int weight;
    };
    const Choice choices[] = {
        {SimFault::BadCrc, 3},     {SimFault::BadLength, 2},    {SimFault::BadStart, 2},
        {SimFault::SplitReply, 2}, {SimFault::Trickle, 1},      {SimFault::TrailingByte, 2},
        {SimFault::BadStatus, 2},  {SimFault::RefuseSwitches, 3}, {SimFault::Silence, 1},
        {SimFault::PayloadLength, 1},
    };
    int total = 0;
    for (const Choice &c : choices)
        total += c.weight;
    // A weighted draw: each weight is subtracted until pick falls inside one. The weights add up
    // to 19, so pick is 0 to 18; a pick of 4 passes BadCrc (3), leaves 1, and lands in BadLength
    // (2).
    int pick = int(m_rng.bounded(total));
    SimFault fault = SimFault::None;
    for (const Choice &c : choices) {
        if (pick < c.weight) {
            fault = c.fault;
            break;
        }
        pick -= c.weight;
    }
    const quint8 commands[] = {0, 0, CmdReadChannels, CmdReadParams, CmdWriteParams, CmdChannelOn, CmdChannelOff};
    // sizeof gives the number of entries only because each is one byte. Two of the seven draws
    // give 0 instead of a command.
    quint8 only = commands[m_rng.bounded(int(sizeof commands))];
    // A wrong-length parameter record only: a channel map of another length
    // is a different device, not a fault of this one.
    if (fault == SimFault::PayloadLength)
        only = CmdReadParams;
    m_sim->edit([&](DeviceModel &m) { m.setFault(fault, 9, only); });
    // Lasts 1 to 4 steps, counting the one that injects it.
    m_faultSteps = 1 + int(m_rng.bounded(4));
    ++m_counts.faults;
}

void TestSoak::switchChannel()
{
    const int count = m_form->rclChanels->Count();
    // With no device in view there is no row to switch, so the step becomes a refresh.
    if (count == 0)
        return refresh();
    const int row = int(m_rng.bounded(count));
    // The space key acts on the current row, so the row must be chosen first.
    m_form->rclChanels->setCurrentRow(row);
    QTest::keyClick(m_form->rclChanels, Qt::Key_Space);
    ++m_counts.switches;
}

void TestSoak::refresh()
{
    m_form->cbComPort->setCurrentIndex(0);
    // The rate is taken from the simulator because search() may have changed it since the last
    // connection.
    m_form->cbBaudRate->setCurrentIndex(m_form->cbBaudRate->findText(QString::number(m_sim->model().baud())));
    QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
    ++m_counts.refreshes;
}

void TestSoak::search()
{
    // The device comes back at another rate; the user searches for it.
    const qint32 rates[] = {115200, 57600, 38400, 19200};
    m_sim->edit([&](DeviceModel &m) { m.setBaud(rates[m_rng.bounded(4)]); });
    QTest::mouseClick(m_form->BitBtn2, Qt::LeftButton);
    ++m_counts.searches;
}

void TestSoak::editParameters()
{
    if (!m_form->BitBtn3->isEnabled())
        return refresh();
    const bool confirm = m_rng.bounded(10) < 7;
    const quint32 plan = m_rng.generate();
    // Queued before the click on BitBtn3, so that it runs from the event loop while the dialog is
    // open. Both random values are drawn beforehand and captured by value, since the locals may
    // not be relied on later. The bits of plan: 0 to 3 pick check boxes, 4 and 5 the number of
    // delay clicks, 6 their direction, 7 whether to type a password, and those from 8 up its
    // digits. For example, 0x95 toggles the first and third boxes, clicks down once and types
    // eight zeros.
    QTimer::singleShot(0, this, [this, confirm, plan] {
        TParamsForm *f = m_params.get();
        QCheckBox *boxes[] = {f->CheckBox1, f->CheckBox2, f->CheckBox3, f->CheckBox4};
        for (int i = 0; i < 4; ++i)
            if (plan & (1u << i))
                QTest::mouseClick(boxes[i], Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        for (quint32 i = 0; i < ((plan >> 4) & 3); ++i)
            QTest::mouseClick((plan & 0x40) ? f->UpDown1->UpButton() : f->UpDown1->DownButton(), Qt::LeftButton);
        if (plan & 0x80) {
            f->MaskEdit1->setFocus();
            f->MaskEdit1->setCursorPosition(0);
            // Each digit comes from plan shifted two bits further, so neighbouring digits share
            // bits and are not independent.
            for (int k = 0; k < 8; ++k)
                QTest::keyClick(f->MaskEdit1, char('0' + ((plan >> (8 + 2 * k)) % 10)));
        }
        if (confirm) {
            // What the user confirms: the boxes, the delay, and the password
            // as typed, or as it came when left alone.
            TTVXParam record = m_form->Connection.DevParams;
            // The flag bits do not follow the box numbers: CheckBox3 is 0x08 and CheckBox4 is
            // 0x04. Boxes 1 and 3 checked give 0x09.
            record.Flags = (f->CheckBox1->isChecked() ? 0x01 : 0) | (f->CheckBox2->isChecked() ? 0x02 : 0)
                | (f->CheckBox3->isChecked() ? 0x08 : 0) | (f->CheckBox4->isChecked() ? 0x04 : 0);
            record.SoftTime = quint8(f->UpDown1->Position());
            // The password is stored as digit values, so '7' becomes 7, not its character code.
            // Without an edit, the bytes copied from DevParams stay.
            if (f->MaskEdit1->Edited())
                for (int k = 0; k < 8; ++k)
                    record.PassWord[k] = quint8(f->MaskEdit1->Digits()[k].unicode() - '0');
            m_confirmed << recordBytes(record);
            QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        } else {
            // Nothing joins m_confirmed here, so a write of a record never confirmed before would
            // fail checkView().
            QTest::keyClick(f, Qt::Key_Escape);
        }
    });
    QTest::mouseClick(m_form->BitBtn3, Qt::LeftButton);
    ++(confirm ? m_counts.confirmed : m_counts.cancelled);
}

void TestSoak::checkView(int step)
{
    const QString where = QStringLiteral("step %1").arg(step);
    QVERIFY2(!m_form->PortBusy(), qPrintable(where));
    // A negative channel count means no device is connected.
    if (m_form->Connection.DevChannels() >= 0) {
        ++m_counts.connectedViews;
        const DeviceModel device = m_sim->model();
        QVERIFY2(m_form->rclChanels->Count() == m_form->Connection.DevChannels(), qPrintable(where));
        QVERIFY2(m_form->Connection.DevChannels() == qMin(device.channels(), MaxChannels), qPrintable(where));
        for (int i = 0; i < m_form->Connection.DevChannels(); ++i)
            QVERIFY2(m_form->rclChanels->ItemChecked(i) == device.channelState(i),
                     qPrintable(where + QStringLiteral(", channel %1").arg(i + 1)));
        // The dialog is offered only on a record read from this connection.
        QVERIFY2(m_form->BitBtn3->isEnabled() == m_form->Connection.DevParamsRead, qPrintable(where));
    } else {
        ++m_counts.noDeviceViews;
        QVERIFY2(m_form->rclChanels->Count() == 0, qPrintable(where));
        QVERIFY2(m_form->ValueListEditor1->RowCount() == 0, qPrintable(where));
        QVERIFY2(!m_form->BitBtn3->isEnabled(), qPrintable(where));
        QVERIFY2(m_form->Image1->pixmap().toImage() == m_form->pilModels[0].toImage(), qPrintable(where));
    }
    // Every received frame is checked again each step: byte 2 is the command, and the ten bytes
    // from 3 are the record. A write passes if it matches any record confirmed so far, not just
    // the latest.
    for (const QByteArray &frame : m_sim->receivedFrames())
        if (quint8(frame[2]) == CmdWriteParams)
            QVERIFY2(m_confirmed.contains(frame.mid(3, 10)), qPrintable(where + QStringLiteral(": unconfirmed write")));
}

void TestSoak::soak()
{
    PrivateRuntimeDir runtime;
    MessageLog log;
    m_sim = startSimulator(16, 115200);
    // Channels 0, 3, 6, 9, 12 and 15 start on, so the first view already has both states to show.
    m_sim->edit([](DeviceModel &m) {
        for (int i = 0; i < 16; i += 3)
            m.setChannelState(i, true);
    });
    m_form.reset(CreateMainForm({m_sim->devicePath()}));
    m_params.reset(CreateParamsForm());
    ShowMainForm(m_form.get());
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // A first connection without faults, so that the random steps start from a known view.
    refresh();
    QCOMPARE(m_form->Connection.DevChannels(), 16);

    for (int step = 0; step < Steps; ++step) {
        // The count drops before the action, so a fault set for one step affects that step and is
        // cleared at the start of the next. A new fault is drawn only when none is active.
        if (m_faultSteps > 0 && --m_faultSteps == 0)
            m_sim->edit([](DeviceModel &m) { m.setFault(SimFault::None); });
        if (m_faultSteps == 0 && m_rng.bounded(100) < 8)
            injectFault();

        QElapsedTimer clock;
        clock.start();
        // Out of 1000: 600 switches, 250 refreshes, 145 edits and 5 searches, or about 15 searches
        // in 3000 steps.
        const quint32 action = m_rng.bounded(1000);
        if (action < 600)
            switchChannel();
        else if (action < 850)
            refresh();
        else if (action < 995)
            editParameters();
        else
            search();
        m_counts.longestStepMs = qMax(m_counts.longestStepMs, clock.elapsed());

        checkView(step);
        // A failed QVERIFY2 returns only from checkView(), so the loop has to stop itself.
        if (QTest::currentTestFailed())
            return;
    }
    // No step may have raised a message, even while a fault was active.
    QVERIFY2(log.messages.isEmpty(), qPrintable(log.messages.join(QLatin1Char('|'))));
    qInfo("soak: %d steps from %u: %d switches, %d refreshes, %d searches, %d writes confirmed, %d cancelled; "
          "%d faults injected; %d device views, %d no-device views; %d frames received; longest step %lld ms",
          Steps, RandomStart, m_counts.switches, m_counts.refreshes, m_counts.searches, m_counts.confirmed,
          m_counts.cancelled, m_counts.faults, m_counts.connectedViews, m_counts.noDeviceViews,
          int(m_sim->receivedFrames().size()), m_counts.longestStepMs);
    // The windows go before the port is closed, and the global pointers are cleared so that they
    // do not point at deleted forms.
    m_params.reset();
    ParamsForm = nullptr;
    m_form.reset();
    MainForm = nullptr;
    ClosePort();
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
