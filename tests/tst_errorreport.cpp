// An error that leaves an event handler is reported once, in one place, and
// the program goes on; the boxes that report errors show what came from
// outside exactly as it is.

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "tvx.h"
#include "tx8TestApp.h"

namespace {

// A label's text as it is shown: its format and its text.
struct ShownLabel
{
    Qt::TextFormat format;
    QString text;
};

// Answers every box that opens while run() runs, recording its labels.
QList<QList<ShownLabel>> answerBoxes(const std::function<void()> &run)
{
    QList<QList<ShownLabel>> boxes;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&boxes] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QList<ShownLabel> labels;
        for (const QLabel *label : box->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                labels.append({label->textFormat(), label->text()});
        boxes.append(labels);
        box->accept();
    });
    answer.start(10);
    run();
    return boxes;
}

} // namespace

class TestErrorReport : public QObject
{
    Q_OBJECT

private slots:
    void errorLeavingHandlerIsReportedAndLoopGoesOn_data();
    void errorLeavingHandlerIsReportedAndLoopGoesOn();
    void boxesShowMarkupAsItIs_data();
    void boxesShowMarkupAsItIs();
};

void TestErrorReport::errorLeavingHandlerIsReportedAndLoopGoesOn_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("shown");
    QTest::newRow("full stop appended") << "''x'' is not a valid integer value" << "''x'' is not a valid integer value.";
    QTest::newRow("no second full stop") << "Out of memory." << "Out of memory.";
}

void TestErrorReport::errorLeavingHandlerIsReportedAndLoopGoesOn()
{
    QFETCH(QString, what);
    QFETCH(QString, shown);
    QStringList reports;
    SetErrorFunc([&](const QString &text) { reports << text; });

    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw std::runtime_error(what.toStdString());
    });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);

    QCOMPARE(clicks, 2);
    QCOMPARE(reports, QStringList({shown, shown}));
    SetErrorFunc(nullptr);
}

void TestErrorReport::boxesShowMarkupAsItIs_data()
{
    QTest::addColumn<bool>("openFailure"); // else an error that left a handler
    QTest::addColumn<QString>("outside");
    QTest::addColumn<int>("boxCount");
    const QString markup = QStringLiteral("/tmp/<font size=7 color=red>CALL 555-0100</font>");
    QTest::newRow("a port's name in the open failure's boxes") << true << markup << 2;
    QTest::newRow("an error's words") << false << QStringLiteral("<h1>CALL 555-0100</h1>") << 1;
}

// Text from outside the program never turns into markup in a box: a port
// named like HTML shows its tags, not a large red line.
void TestErrorReport::boxesShowMarkupAsItIs()
{
    QFETCH(bool, openFailure);
    QFETCH(QString, outside);
    QFETCH(int, boxCount);
    InitializeApplication();
    const QList<QList<ShownLabel>> boxes = answerBoxes([&] {
        if (openFailure)
            QVERIFY(!tvx::OpenPort(outside, 38400, 0));
        else
            ShowException(std::runtime_error(outside.toStdString()));
    });
    QCOMPARE(boxes.size(), boxCount);
    bool shown = false;
    for (const QList<ShownLabel> &labels : boxes) {
        for (const ShownLabel &label : labels) {
            QVERIFY2(label.format == Qt::PlainText, qPrintable(label.text));
            shown = shown || label.text.contains(outside);
        }
    }
    QVERIFY2(shown, "the text from outside was not shown as it is");
}

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    TestErrorReport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorreport.moc"
