// The parameters dialog, driven as a user would, against the simulated device.

#include <QAccessible>
#include <QTimer>
#include <QTest>

#include <functional>

#include "WindowFixture.h"
#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"
#include "tx8TestParamsUnit.h"

using namespace tvx;

namespace {

// The list must fit PassWord, as std::copy writes every byte it is given. The empty braces zero
// the array first, so an empty list yields a record whose eight password bytes are 0; password()
// starts from that and copies its own bytes in.
TTVXParam record(quint8 flags, quint8 softTime, std::initializer_list<quint8> password)
{
    TTVXParam p{flags, softTime, {}};
    std::copy(password.begin(), password.end(), p.PassWord);
    return p;
}

// Sends one key click per character straight to the widget. The keys must be Latin-1, since
// toLatin1() turns other characters into 0. An empty string sends nothing, which the "unchanged"
// rows of password() rely on.
void typeInto(QWidget *w, const QString &keys)
{
    for (QChar c : keys)
        QTest::keyClick(w, c.toLatin1());
}

// Everything the accessibility interface tells of a widget and its children,
// as a screen reader or any other client of the session reads it.
QStringList accessibleTexts(QAccessibleInterface *node)
{
    // Walks the tree depth first, the node's own texts before those of its children. A null node
    // gives an empty list, so a child without an interface adds nothing and the recursion goes on
    // with its siblings.
    QStringList texts;
    if (!node)
        return texts;
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
        texts << node->text(kind);
    if (QAccessibleTextInterface *text = node->textInterface())
        texts << text->text(0, text->characterCount());
    if (QAccessibleValueInterface *value = node->valueInterface())
        texts << value->currentValue().toString();
    // Only a ticked box adds this prefix, so closedDialogHoldsNothingOfRecord() can search for
    // "checked:" to learn whether any tick is left.
    if (node->state().checked)
        texts << QStringLiteral("checked: ") + node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i)
        texts << accessibleTexts(node->child(i));
    return texts;
}

} // namespace

// Most tests run the dialog through execute(), which blocks until the dialog closes while a
// callback plays the user. The outcome is then checked in the caller's record, in the simulator's
// model and in the frames the simulator received. QtTest calls init() and cleanup() around each
// data row, so each row starts with new windows and a new device.
class TestParamsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void optionBoxesFollowFlags_data();
    void optionBoxesFollowFlags();
    void tickedBoxesRebuildFlags_data();
    void tickedBoxesRebuildFlags();
    void delayStepsByArrowButtonsOnly_data();
    void delayStepsByArrowButtonsOnly();
    void password_data();
    void password();
    void passwordFieldTakesOnlyDigits();
    void cancelLeavesRecordAndSendsNothing_data();
    void cancelLeavesRecordAndSendsNothing();
    void writeFrameCarriesRecord();
    void keysOnFocusedControl_data();
    void keysOnFocusedControl();
    void delayFieldIsInfoColouredAndUpDownShowsFocus();
    void failedWriteKeepsRecordAndViewIsReadBack();
    void titleIsModelCaptionAndPlaceIsKept();
    void closedDialogHoldsNothingOfRecord_data();
    void closedDialogHoldsNothingOfRecord();

private:
    // Runs Execute; act plays the user while the dialog is up and closes it.
    bool execute(TTVXParam &param, const std::function<void(TParamsForm *)> &act);
    // The write frames received since init() last cleared the simulator's record, in the order of
    // receivedFrames().
    QList<QByteArray> writes() const;

    std::unique_ptr<WindowFixture> m_fx;
    // Borrowed from m_fx and valid only between init() and cleanup(), which clears it before the
    // fixture goes.
    DeviceSimulator *m_sim = nullptr;
};

void TestParamsDialog::initTestCase()
{
    InitializeApplication();
}

void TestParamsDialog::init()
{
    // The order matters: the main window needs the path of a device that is already there, and
    // execute() later needs both the parameters form and the main form's Connection.
    m_fx = std::make_unique<WindowFixture>();
    m_sim = m_fx->addDevice(16);
    m_fx->createMain({m_sim->devicePath()});
    m_fx->params.reset(CreateParamsForm());
    ShowMainForm(m_fx->form.get());
    QVERIFY(QTest::qWaitForWindowExposed(m_fx->form.get()));
    // Must come last: it drops the frames exchanged while the main window came up, so the tests
    // count only the traffic they cause themselves.
    m_sim->clearReceived();
}

void TestParamsDialog::cleanup()
{
    m_sim = nullptr;
    m_fx.reset();
}

void TestParamsDialog::cleanupTestCase()
{
}

bool TestParamsDialog::execute(TTVXParam &param, const std::function<void(TParamsForm *)> &act)
{
    // Execute does not return until the dialog closes, so the user's part is queued first; the
    // zero timer fires once the dialog's own event loop runs.
    QTimer::singleShot(0, this, [this, act] {
        QVERIFY(m_fx->params->isVisible());
        act(m_fx->params.get());
        // A failing QVERIFY or QCOMPARE inside act returns from act alone and leaves the dialog
        // open. Rejecting it lets Execute return, and the test can go on to report.
        if (m_fx->params->isVisible()) // the act failed half-way: do not hang
            m_fx->params->reject();
    });
    return m_fx->params->Execute(param, m_fx->form->Connection);
}

QList<QByteArray> TestParamsDialog::writes() const
{
    // The command is the third byte of a frame, as in E2 0D 41. The cast to quint8 keeps a byte of
    // 0x80 or more from comparing as a negative char.
    QList<QByteArray> found;
    for (const QByteArray &frame : m_sim->receivedFrames())
        if (quint8(frame[2]) == CmdWriteParams)
            found << frame;
    return found;
}

void TestParamsDialog::optionBoxesFollowFlags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QList<bool>>("ticks");
    QTest::addColumn<int>("stored");
    // 0x05 has bits 0 and 2 set. Bit 0 is the first box and bit 2 the fourth, while the third box
    // stands for bit 3, so the ticks do not follow the bit order.
    QTest::newRow("0x05") << 0x05 << QList<bool>({true, false, false, true}) << 0x05;
    QTest::newRow("0x08") << 0x08 << QList<bool>({false, false, true, false}) << 0x08;
    // The upper four bits have no box and are lost on confirming: 0xF3 ticks the first two boxes
    // and comes back as 0x03.
    QTest::newRow("0xF3") << 0xF3 << QList<bool>({true, true, false, false}) << 0x03;
}

void TestParamsDialog::optionBoxesFollowFlags()
{
    QFETCH(int, flags);
    QFETCH(QList<bool>, ticks);
    QFETCH(int, stored);
    TTVXParam param = record(quint8(flags), 20, {1, 2, 3, 4, 5, 6, 7, 8});
    QList<bool> shown;
    QStringList captions;
    // The boxes are read while the dialog is up, since it is emptied on closing. Return then
    // confirms without touching a box, so the stored flags are those rebuilt from the ticks as
    // shown.
    const bool ok = execute(param, [&](TParamsForm *f) {
        for (QCheckBox *box : {f->CheckBox1, f->CheckBox2, f->CheckBox3, f->CheckBox4}) {
            shown << box->isChecked();
            captions << box->text();
        }
        QTest::keyClick(f, Qt::Key_Return);
    });
    QVERIFY(ok);
    QCOMPARE(shown, ticks);
    QCOMPARE(captions, QStringList({"Звуковой сигнал при нажатии", "Управление с локальной клавиатуры",
                                    "Восстанавливать значения каналов при включении",
                                    "«Мягкая» коммутация каналов"}));
    QCOMPARE(int(param.Flags), stored);
    QCOMPARE(int(m_sim->model().params().Flags), stored);
}

void TestParamsDialog::tickedBoxesRebuildFlags_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("stored");
    // The boxes are numbered from 1 and the record starts with flags 0x00, so the stored value is
    // exactly the bit that one box contributes.
    QTest::newRow("first") << 1 << 0x01;
    QTest::newRow("second") << 2 << 0x02;
    QTest::newRow("third is bit 3") << 3 << 0x08;
    QTest::newRow("fourth is bit 2") << 4 << 0x04;
}

void TestParamsDialog::tickedBoxesRebuildFlags()
{
    QFETCH(int, box);
    QFETCH(int, stored);
    TTVXParam param = record(0x00, 20, {1, 2, 3, 4, 5, 6, 7, 8});
    QVERIFY(execute(param, [&](TParamsForm *f) {
        QCheckBox *boxes[] = {f->CheckBox1, f->CheckBox2, f->CheckBox3, f->CheckBox4};
        // Clicks near the left edge, on the box itself. The default is the widget's centre, which
        // can lie to the right of a short caption, where a QCheckBox ignores the click.
        QTest::mouseClick(boxes[box - 1], Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    }));
    QCOMPARE(int(m_sim->model().params().Flags), stored);
}

void TestParamsDialog::delayStepsByArrowButtonsOnly_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("ups");
    QTest::addColumn<int>("downs");
    QTest::addColumn<int>("stored");
    QTest::newRow("three up from 10") << 10 << 3 << 0 << 13;
    // The delay is a single byte in the record, so a step past either end must stop there: 255
    // plus 1 would otherwise wrap to 0, and 0 minus 1 to 255.
    QTest::newRow("up stops at 255") << 255 << 2 << 0 << 255;
    QTest::newRow("down stops at 0") << 0 << 0 << 2 << 0;
    QTest::newRow("down from 255") << 255 << 0 << 1 << 254;
}

void TestParamsDialog::delayStepsByArrowButtonsOnly()
{
    QFETCH(int, start);
    QFETCH(int, ups);
    QFETCH(int, downs);
    QFETCH(int, stored);
    TTVXParam param = record(0x05, quint8(start), {1, 2, 3, 4, 5, 6, 7, 8});
    QString shownAtStart;
    QVERIFY(execute(param, [&](TParamsForm *f) {
        shownAtStart = f->Edit1->text();
        // The keyboard's arrows and typing change nothing.
        f->UpDown1->setFocus();
        QTest::keyClick(f->UpDown1, Qt::Key_Up);
        QTest::keyClick(f->Edit1, Qt::Key_Down);
        QTest::keyClick(f->Edit1, '7');
        for (int i = 0; i < ups; ++i)
            QTest::mouseClick(f->UpDown1->UpButton(), Qt::LeftButton);
        for (int i = 0; i < downs; ++i)
            QTest::mouseClick(f->UpDown1->DownButton(), Qt::LeftButton);
        // On a mismatch this leaves the callback before OK is clicked; execute() then rejects the
        // dialog and the outer QVERIFY fails as well.
        QCOMPARE(f->Edit1->text(), QString::number(stored));
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    }));
    QCOMPARE(shownAtStart, QString::number(start));
    QCOMPARE(int(m_sim->model().params().SoftTime), stored);
}

void TestParamsDialog::password_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("stored");

    const QByteArray digits = bytes("0102030405060708");
    QTest::newRow("digits 1 to 8, unchanged") << digits << "" << "1234-5678" << digits;
    // Eight zeros are a password like any other and must show as digits, not as an empty field.
    QTest::newRow("eight zeros, unchanged") << bytes("0000000000000000") << "" << "0000-0000" << bytes("0000000000000000");
    QTest::newRow("zeros inside, unchanged") << bytes("0900000900000009") << "" << "9009-0009" << bytes("0900000900000009");
    // Each digit is stored as its own value in one byte, so a typed 9 becomes 09 and not the
    // character code 39.
    QTest::newRow("typed over") << digits << "90817263" << "9081-7263" << bytes("0900080107020603");
    QTest::newRow("typed zeros") << digits << "00000000" << "0000-0000" << bytes("0000000000000000");
    // Typing replaces digits in place and does not insert: 90 over 12345678 gives 90345678, with
    // the last six kept.
    QTest::newRow("first two typed") << digits << "90" << "9034-5678" << bytes("0900030405060708");
    const QByteArray foreign = bytes("0C030405060708FF");
    // 0C and FF are not decimal digits, so the field shows eight blanks, even for the six bytes
    // that are. Left alone, the password goes back byte for byte.
    QTest::newRow("byte above 9, unchanged") << foreign << "" << "____-____" << foreign;
    // One typed digit replaces the whole unshowable password: the 5 takes the first place and the
    // seven blanks become 0, so none of the old bytes survive.
    QTest::newRow("byte above 9, new one typed") << foreign << "5" << "5000-0000" << bytes("0500000000000000");
}

void TestParamsDialog::password()
{
    QFETCH(QByteArray, password);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QByteArray, stored);
    TTVXParam param = record(0x05, 20, {});
    memcpy(param.PassWord, password.constData(), 8);
    QString shownAtStart;
    QString shownAtEnd;
    QVERIFY(execute(param, [&](TParamsForm *f) {
        shownAtStart = f->MaskEdit1->text();
        f->MaskEdit1->setFocus();
        // The digits are typed over from the first position, so the cursor must be there whatever
        // the focus change did to it.
        f->MaskEdit1->setCursorPosition(0);
        typeInto(f->MaskEdit1, typed);
        shownAtEnd = f->MaskEdit1->text();
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    }));
    // Rows that type nothing check what the dialog shows on opening; the others check the field
    // after the last key.
    if (typed.isEmpty())
        QCOMPARE(shownAtStart, shown);
    else
        QCOMPARE(shownAtEnd, shown);
    const TTVXParam device = m_sim->model().params();
    // The first two bytes of the record are the flags and the delay, so mid(2) leaves the eight
    // password bytes. Hex makes a mismatch readable in the test log.
    QCOMPARE(recordBytes(device).mid(2).toHex(' '), stored.toHex(' '));
    QCOMPARE(recordBytes(param), recordBytes(device));
}

void TestParamsDialog::passwordFieldTakesOnlyDigits()
{
    // Works on the form that init() made without opening it: QTest sends the keys to the widget
    // directly, and no record or device takes part.
    TMaskEdit *edit = m_fx->params->MaskEdit1;
    edit->SetDigits(QStringLiteral("12345678"));
    edit->setCursorPosition(0);
    QTest::keyClick(edit, 'a');
    QTest::keyClick(edit, Qt::Key_Delete);
    // From the end, position 8, two Backspaces move the cursor to position 6 and delete nothing.
    // Cut, paste and the dash leave it there, so the 0 typed later replaces the 7.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(edit, '-');
    QCOMPARE(edit->text(), QStringLiteral("1234-5678"));
    // Keys that leave all the digits as they were must not count as an edit.
    QVERIFY(!edit->Edited());
    // Backspace stepped back over two positions: the next digit lands on the seventh.
    QTest::keyClick(edit, '0');
    QCOMPARE(edit->Digits(), QStringLiteral("12345608"));
    // Typing past the last position changes nothing.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, '9');
    QCOMPARE(edit->Digits(), QStringLiteral("12345608"));
}

void TestParamsDialog::cancelLeavesRecordAndSendsNothing_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close command") << 2;
}

void TestParamsDialog::cancelLeavesRecordAndSendsNothing()
{
    QFETCH(int, how);
    TTVXParam param = record(0x05, 20, {1, 2, 3, 4, 5, 6, 7, 8});
    const TTVXParam before = param;
    const bool ok = execute(param, [&](TParamsForm *f) {
        // Flags, delay and password are all changed before cancelling, so a form that wrote any of
        // them into the caller's record during editing would fail the comparison below.
        QTest::mouseClick(f->CheckBox2, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        QTest::mouseClick(f->UpDown1->UpButton(), Qt::LeftButton);
        f->MaskEdit1->setFocus();
        typeInto(f->MaskEdit1, QStringLiteral("9999"));
        if (how == 0)
            QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
        else if (how == 1)
            QTest::keyClick(f, Qt::Key_Escape);
        else
            f->close();
    });
    QVERIFY(!ok);
    QCOMPARE(recordBytes(param), recordBytes(before));
    QVERIFY(writes().isEmpty());
}

void TestParamsDialog::keysOnFocusedControl_data()
{
    QTest::addColumn<QString>("focus"); // object name of the focused control
    QTest::addColumn<int>("key");
    // Stands for three outcomes at once: what Execute returns, whether one write frame is sent,
    // and whether the record takes the new flags.
    QTest::addColumn<bool>("written");
    QTest::newRow("Enter on Cancel") << "BitBtn2" << int(Qt::Key_Return) << false;
    QTest::newRow("keypad Enter on Cancel") << "BitBtn2" << int(Qt::Key_Enter) << false;
    QTest::newRow("Space on Cancel") << "BitBtn2" << int(Qt::Key_Space) << false;
    QTest::newRow("Escape on Cancel") << "BitBtn2" << int(Qt::Key_Escape) << false;
    QTest::newRow("Enter on OK") << "BitBtn1" << int(Qt::Key_Return) << true;
    QTest::newRow("Space on OK") << "BitBtn1" << int(Qt::Key_Space) << true;
    QTest::newRow("Escape on OK") << "BitBtn1" << int(Qt::Key_Escape) << false;
    QTest::newRow("Enter on a box: OK is the default") << "CheckBox2" << int(Qt::Key_Return) << true;
    QTest::newRow("Enter on the up-down: OK is the default") << "UpDown1" << int(Qt::Key_Return) << true;
    QTest::newRow("Escape on a box") << "CheckBox2" << int(Qt::Key_Escape) << false;
}

// A focused button takes Enter and Space; OK is the default only while no
// other button has the focus; Escape always cancels.
void TestParamsDialog::keysOnFocusedControl()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, written);
    TTVXParam param = record(0x00, 20, {1, 2, 3, 4, 5, 6, 7, 8});
    const bool ok = execute(param, [&](TParamsForm *f) {
        f->activateWindow();
        // QApplication::focusWidget() is null while no window of the program is active, and the
        // Tab loop below sends its keys to that widget.
        QVERIFY(QTest::qWaitForWindowActive(f));
        // Gives the form something to write: the flags go from 0x00 to 0x01, so the record itself
        // tells a confirmed dialog from a cancelled one.
        QTest::mouseClick(f->CheckBox1, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        auto *target = f->findChild<QWidget *>(focus);
        QVERIFY(target);
        // Reach the control by Tab from the first box, as a user does.
        f->CheckBox1->setFocus(Qt::TabFocusReason);
        // The limit of nine steps ends the loop if Tab never reaches the target; the comparison
        // after it then fails.
        for (int i = 0; i < 9 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key));
    });
    QCOMPARE(ok, written);
    QCOMPARE(writes().size(), written ? 1 : 0);
    QCOMPARE(param.Flags, quint8(written ? 0x01 : 0x00));
}

void TestParamsDialog::delayFieldIsInfoColouredAndUpDownShowsFocus()
{
    TTVXParam param = record(0x00, 7, {1, 2, 3, 4, 5, 6, 7, 8});
    execute(param, [&](TParamsForm *f) {
        // A pixel right of the text, inside the bevel.
        const QImage field = f->Edit1->grab().toImage();
        QCOMPARE(field.pixelColor(field.width() - 6, field.height() / 2),
                 f->palette().color(QPalette::ToolTipBase));

        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        f->CheckBox1->setFocus(Qt::TabFocusReason);
        // Taken with the focus on another control of the same active window, so the focus is what
        // differs between the two pictures.
        const QImage unfocused = f->UpDown1->grab().toImage();
        f->UpDown1->setFocus(Qt::TabFocusReason);
        QVERIFY(f->UpDown1->hasFocus());
        QVERIFY(f->UpDown1->grab().toImage() != unfocused);
        f->reject();
    });
}

void TestParamsDialog::writeFrameCarriesRecord()
{
    // 0x0A is bits 1 and 3, both of which have a box, so the flags pass through the form
    // unchanged. The password alternates the lowest and the highest digit.
    TTVXParam param = record(0x0A, 100, {0, 9, 0, 9, 0, 9, 0, 9});
    QVERIFY(execute(param, [](TParamsForm *f) { QTest::keyClick(f, Qt::Key_Return); }));
    const QList<QByteArray> sent = writes();
    QCOMPARE(sent.size(), 1);
    // Three leading bytes, the ten bytes of the record and one check byte make 14.
    QCOMPARE(sent[0].size(), 14);
    QCOMPARE(sent[0].left(3), bytes("E20D41"));
    QCOMPARE(sent[0].mid(3, 10), recordBytes(param));
    // The check leaves out the first byte and takes in the check byte at the end; over an intact
    // frame it comes to 0.
    QCOMPARE(CalcCRC(sent[0].mid(1)), quint8(0));
}

void TestParamsDialog::failedWriteKeepsRecordAndViewIsReadBack()
{
    // Makes the simulator answer the write command with a bad status, so the frame arrives but the
    // write counts as failed.
    m_sim->edit([](DeviceModel &m) { m.setFault(SimFault::BadStatus, 0, CmdWriteParams); });
    const TTVXParam device = m_sim->model().params();
    // The dialog takes its record from the Connection here, so it must start out equal to the
    // device's for the later comparisons to mean anything.
    m_fx->form->Connection.DevParams = device;
    // The main window opens the dialog itself in this test, so execute() is not used. The timer
    // has to be set before the click on BitBtn3, which returns only after the dialog has closed.
    QTimer::singleShot(0, this, [this] {
        QTest::mouseClick(m_fx->params->CheckBox2, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        QTest::mouseClick(m_fx->params->UpDown1->UpButton(), Qt::LeftButton);
        QTest::mouseClick(m_fx->params->BitBtn1, Qt::LeftButton);
    });
    QTest::mouseClick(m_fx->form->BitBtn3, Qt::LeftButton);

    QCOMPARE(writes().size(), 1);
    QCOMPARE(recordBytes(m_fx->form->Connection.DevParams), recordBytes(device));
    const QList<QByteArray> frames = m_sim->receivedFrames();
    // The read request must follow the failed write. indexOf() finds the first match, so a read
    // sent before the write fails the check, and so does a missing one, which gives -1.
    QVERIFY(frames.indexOf(bytes("E2034092")) > frames.indexOf(writes().value(0)));
    // The view shows the delay the device still holds, not the one stepped up in the dialog.
    QCOMPARE(m_fx->form->ValueListEditor1->Value(2), QString::number(device.SoftTime));
    QCOMPARE(m_fx->form->ValueListEditor1->Value(4), QStringLiteral("Нет"));
}

void TestParamsDialog::titleIsModelCaptionAndPlaceIsKept()
{
    TTVXParam param = record(0x05, 20, {1, 2, 3, 4, 5, 6, 7, 8});
    QString title;
    QPoint firstCentre;
    QVERIFY(!execute(param, [&](TParamsForm *f) {
        title = f->windowTitle();
        firstCentre = f->frameGeometry().center();
        f->move(f->pos() + QPoint(30, 20));
        f->reject();
    }));
    QCOMPARE(title, QStringLiteral("Mirvex Tarnix16"));
    // Centred over the main window (the window frame may shift it a little).
    QVERIFY((firstCentre - m_fx->form->frameGeometry().center()).manhattanLength() <= 8);
    // Read back from the hidden form instead of computed from the offset, as the window system may
    // place a window slightly differently from what move() asked for.
    const QPoint moved = m_fx->params->pos();
    QPoint second;
    execute(param, [&](TParamsForm *f) {
        second = f->pos();
        f->reject();
    });
    QCOMPARE(second, moved);
}

void TestParamsDialog::closedDialogHoldsNothingOfRecord_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("Cancel") << false;
    QTest::newRow("OK") << true;
}

// The closed dialog is only hidden, and hidden windows stay readable through
// the accessibility bus: no field may still hold the record.
void TestParamsDialog::closedDialogHoldsNothingOfRecord()
{
    QFETCH(bool, confirm);
    // 0x0F ticks all four boxes, so each of them could leave a "checked:" text behind.
    TTVXParam param = record(0x0F, 173, {1, 2, 3, 4, 5, 6, 7, 8});
    QStringList open;
    QCOMPARE(execute(param, [&](TParamsForm *f) {
        // The texts are gathered before the click, because closing the dialog clears them.
        open = accessibleTexts(QAccessible::queryAccessibleInterface(f));
        QTest::mouseClick(confirm ? f->BitBtn1 : f->BitBtn2, Qt::LeftButton);
    }), confirm);
    // The fixture reads as the record while the dialog is up ...
    QVERIFY2(open.join(QLatin1Char('|')).contains(QStringLiteral("1234-5678")), qPrintable(open.join('|')));
    QVERIFY(open.contains(QStringLiteral("173")));

    TParamsForm *f = m_fx->params.get();
    QVERIFY(!f->isVisible());
    const QString closed = accessibleTexts(QAccessible::queryAccessibleInterface(f)).join(QLatin1Char('|'));
    // The two halves of the password are searched for separately, so a partly cleared field is
    // found as well.
    for (const char *secret : {"1234", "5678", "173", "checked:"})
        QVERIFY2(!closed.contains(QLatin1String(secret)), qPrintable(secret + QStringLiteral(" in ") + closed));
    QCOMPARE(f->MaskEdit1->Digits(), QString());
    // An undo step kept by the field could bring the cleared digits back.
    QVERIFY(!f->MaskEdit1->isUndoAvailable());

    // ... and opened again, it shows the record it is given, where it was.
    const QPoint place = f->pos();
    QString shown;
    QPoint shownAt;
    // The same record is passed in again: confirming it unchanged left it as it was, so both rows
    // expect the same text.
    execute(param, [&](TParamsForm *f) {
        shown = f->MaskEdit1->text() + QLatin1Char(' ') + f->Edit1->text();
        shownAt = f->pos();
        f->reject();
    });
    QCOMPARE(shown, QStringLiteral("1234-5678 173"));
    QCOMPARE(shownAt, place);
}

// The dialogs are widgets and need a full QApplication, which QTEST_MAIN creates when the widgets
// module is in use.
QTEST_MAIN(TestParamsDialog)
#include "tst_paramsdialog.moc"
