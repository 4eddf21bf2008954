// The user's port list (--ports / TX8_PORTS): what it accepts, what it
// refuses, and which list wins.
#include <QProcess>
#include <QtTest>

#include "PortNames.h"

// Checks the port list at two levels: directly, by calling the parser and the function that
// chooses between option, environment and built-in names, and from outside, by starting the built
// program and reading its exit code and output. The direct tests share one piece of state, the
// TX8_PORTS variable of this process. Those that depend on it set or clear it first and unset it
// at their end, so no test needs another to run before it. The program runs get their own copy of
// the environment instead.
class TestPortList : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void optionBeatsEnvironment();
    void environmentReplacesCandidates();
    void badEnvironmentIsReported();
    void commandLine_data();
    void commandLine();
};

void TestPortList::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("one name") << "ttyUSB0" << true << QStringList{"ttyUSB0"};
    // The blank after the first comma is trimmed, the absolute path stays whole, and the order is
    // kept.
    QTest::newRow("names and a by-id path")
        << "ttyAMA0, /dev/serial/by-id/usb-FTDI_FT232R-if00-port0,ttyV1" << true
        << QStringList{"ttyAMA0", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "ttyV1"};
    // Splitting at the commas gives five entries: three empty ones and ttyS1 twice. One name is
    // left.
    QTest::newRow("empty entries and duplicates drop") << ",ttyS1,,ttyS1," << true << QStringList{"ttyS1"};
    QTest::newRow("windows name") << "COM7" << true << QStringList{"COM7"};
    QTest::newRow("empty") << "" << false << QStringList();
    // Dropping empty entries must not turn into accepting a list that names nothing.
    QTest::newRow("only commas") << " , ," << false << QStringList();
    // A slash is accepted in an absolute path, as in the by-id row above, but not in a relative
    // one.
    QTest::newRow("relative path") << "serial/by-id/x" << false << QStringList();
    QTest::newRow("dot dot") << ".." << false << QStringList();
    QTest::newRow("hidden name") << ".ttyS0" << false << QStringList();
    QTest::newRow("space inside") << "tty S0" << false << QStringList();
    QTest::newRow("shell text") << "ttyS0;rm" << false << QStringList();
}

void TestPortList::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QStringList, names);
    // No row expects this value, so it shows both that success replaces the list rather than
    // adding to it and that a refusal leaves the caller's list alone.
    QStringList got{QStringLiteral("untouched")};
    QString error;
    QCOMPARE(PortNames::parseList(text, &got, &error), ok);
    if (ok) {
        QCOMPARE(got, names);
    } else {
        QCOMPARE(got, QStringList{QStringLiteral("untouched")});
        QVERIFY(!error.isEmpty());
    }
}

void TestPortList::optionBeatsEnvironment()
{
    // Both sources are valid but differ, so the result tells which one was read.
    qputenv(PortNames::PortsVariable, "ttyS3");
    QStringList names;
    QString error;
    QVERIFY(PortNames::runCandidates(true, QStringLiteral("ttyV2"), &names, &error));
    QCOMPARE(names, QStringList{QStringLiteral("ttyV2")});
    // An option given with empty text is an error of its own: it does not fall back to the
    // variable, which still holds ttyS3.
    QVERIFY(!PortNames::runCandidates(true, QString(), &names, &error));
    QVERIFY2(error.startsWith(QLatin1String("--ports")), qPrintable(error));
    qunsetenv(PortNames::PortsVariable);
}

void TestPortList::environmentReplacesCandidates()
{
    QStringList names;
    QString error;
    // Whoever runs the tests may have the variable set, which would hide the built-in list.
    qunsetenv(PortNames::PortsVariable);
    QVERIFY(PortNames::runCandidates(false, QString(), &names, &error));
    QCOMPARE(names, PortNames::candidates());
    qputenv(PortNames::PortsVariable, "ttyV0,ttyV1");
    QVERIFY(PortNames::runCandidates(false, QString(), &names, &error));
    // The outer parentheses keep the macro from taking the comma inside the braces as one between
    // its arguments.
    QCOMPARE(names, (QStringList{QStringLiteral("ttyV0"), QStringLiteral("ttyV1")}));
    qunsetenv(PortNames::PortsVariable);
}

void TestPortList::badEnvironmentIsReported()
{
    qputenv(PortNames::PortsVariable, "../etc/passwd");
    QStringList names;
    QString error;
    // A variable that is set but unusable fails the call instead of quietly giving the built-in
    // candidates. The message starts with the variable's name, as it does with the option's name
    // when that is at fault.
    QVERIFY(!PortNames::runCandidates(false, QString(), &names, &error));
    QVERIFY2(error.startsWith(QLatin1String("TX8_PORTS")), qPrintable(error));
    qunsetenv(PortNames::PortsVariable);
}

// The program itself, without a display: --help and --version print and
// end; a usage error (an unknown option, a bad list or language) ends it
// with 64 before the window system is reached, naming what was wrong.
void TestPortList::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("environment"); // TX8_PORTS, or empty for unset
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // a part of standard output (or error, on failure)

    // Output is compared after its ends are trimmed, so an expected text ending in a space, like
    // this one, matches only when more words follow it.
    QTest::newRow("help") << QStringList{"--help"} << QByteArray() << 0 << "Usage: ";
    QTest::newRow("help names the network ports") << QStringList{"--help"} << QByteArray() << 0
                                                  << "rfc2217://HOST:PORT (RFC 2217) or socket://HOST:PORT";
    QTest::newRow("network port without a port number") << QStringList{"--ports", "rfc2217://rack-7"}
                                                        << QByteArray() << 64 << "tx8Test: --ports: ";
    QTest::newRow("version") << QStringList{"--version"} << QByteArray() << 0 << "tx8Test " TX8_VERSION;
    QTest::newRow("empty list") << QStringList{"--ports", ""} << QByteArray() << 64
                                << "tx8Test: --ports: the port list is empty";
    QTest::newRow("bad environment") << QStringList() << QByteArray("ttyS0;x") << 64
                                     << "tx8Test: TX8_PORTS: ";
    // Both lists are bad, so the exit code alone proves nothing; the prefix shows that the option
    // was the one judged.
    QTest::newRow("option wins over a bad environment") << QStringList{"--ports", ","} << QByteArray("x/y")
                                                        << 64 << "tx8Test: --ports: ";
    QTest::newRow("help names --lang") << QStringList{"--help"} << QByteArray() << 0 << "--lang <ru|en>";
    QTest::newRow("unknown language") << QStringList{"--lang", "de"} << QByteArray() << 64
                                      << "tx8Test: --lang takes ru or en, not \"de\"";
    QTest::newRow("language in its long form") << QStringList{"--lang=en_US"} << QByteArray() << 64
                                               << "tx8Test: --lang takes ru or en";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << QByteArray() << 64
                                    << "tx8Test: Unknown option 'bogus'.";
    // The usage error outranks the help: 64, not 0.
    QTest::newRow("unknown option beside --help") << QStringList{"--help", "--bogus"} << QByteArray() << 64
                                                  << "tx8Test: Unknown option 'bogus'.";
    QTest::newRow("option without its value") << QStringList{"--lang"} << QByteArray() << 64
                                              << "tx8Test: Missing value after '--lang'.";
}

void TestPortList::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    // Starts from the full environment, so the program still finds what it needs to run. Without
    // the display variables and the platform choice, a run that reached the window system could
    // not pass by luck on a desktop.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QLatin1String(PortNames::PortsVariable));
    // The runner's own value is already removed, so an empty column really means unset.
    if (!environment.isEmpty())
        env.insert(QLatin1String(PortNames::PortsVariable), QString::fromUtf8(environment));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TX8TEST_PATH), arguments);
    // There is no time limit here; false also covers a program that could not be started.
    QVERIFY2(program.waitForFinished(-1), "tx8Test did not end");
    // Comes before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // The codes are equal by now, so the expected one picks the stream. A message printed to the
    // wrong stream fails the row.
    const QString text = QString::fromUtf8(exitCode == 0 ? program.readAllStandardOutput()
                                                         : program.readAllStandardError());
    // The help wraps its lines wherever the words fall.
    QVERIFY2(text.simplified().contains(output), qPrintable(text));
}

// Needs no display itself, since the window program runs as a separate process.
QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
