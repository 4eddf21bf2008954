// An error that leaves an event handler is reported once, in one place, and
// the program goes on.

#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include "tx8TestApp.h"

class TestErrorReport : public QObject
{
    Q_OBJECT

private slots:
    void errorLeavingHandlerIsReportedAndLoopGoesOn_data();
    void errorLeavingHandlerIsReportedAndLoopGoesOn();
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

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    TestErrorReport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorreport.moc"
