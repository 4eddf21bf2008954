// tx8ctl's bash completion, driven through a real bash with the completion
// file of the source tree: the words readline would hand over, the replies
// it would insert. And the port names offered, from a fake by-id folder.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "Completion.h"
#include "SimFixture.h"

namespace {

const QString BashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");

// The words of a line as readline splits them for COMP_WORDS with its
// default word breaks: at spaces, and around every run of "=" or ":".
QStringList readlineWords(const QString &line)
{
    QStringList words;
    for (const QString &part : line.split(QLatin1Char(' '))) {
        QString word;
        bool inBreak = false;
        for (QChar ch : part) {
            const bool isBreak = ch == QLatin1Char('=') || ch == QLatin1Char(':');
            if (isBreak != inBreak && !word.isEmpty()) {
                words.append(word);
                word.clear();
            }
            inBreak = isBreak;
            word += ch;
        }
        if (!word.isEmpty() || part.isEmpty())
            words.append(word);
    }
    return words;
}

} // namespace

class TestCompletion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bashCompletes_data();
    void bashCompletes();
    void portsOfferedExistAndComeBeforeByIdNames();

private:
    QStringList bashReplies(const QString &line);

    PrivateRuntimeDir m_runtime;
    QTemporaryDir m_files;
};

void TestCompletion::initTestCase()
{
    if (!QFile::exists(BashCompletion))
        QSKIP("bash-completion is not installed");
    QVERIFY(m_files.isValid());
    // Two of the four virtual ports exist: only those are offered.
    QFile target(m_files.filePath(QStringLiteral("pty")));
    QVERIFY(target.open(QIODevice::WriteOnly));
    for (const char *name : {"ttyV0", "ttyV3"})
        QVERIFY(QFile::link(target.fileName(), m_runtime.path() + QLatin1Char('/') + QLatin1String(name)));
    QFile file(m_files.filePath(QStringLiteral("password.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// What bash offers for the last word of line (the program's name first),
// as readline would insert it in place of the word it split off.
QStringList TestCompletion::bashReplies(const QString &line)
{
    const QStringList words = readlineWords(QStringLiteral(TX8CTL_PATH) + QLatin1Char(' ') + line);
    const QString script = QStringLiteral(
        "source %1 && source %2 || exit 9\n"
        "COMP_LINE=$1; COMP_POINT=${#COMP_LINE}; shift\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_tx8ctl tx8ctl \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
        .arg(BashCompletion, QStringLiteral(TX8_COMPLETION_FILE));
    QProcess bash;
    bash.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), script, QStringLiteral("bash"),
                                                   QStringLiteral(TX8CTL_PATH) + QLatin1Char(' ') + line}
                                           + words);
    if (!bash.waitForFinished(60000) || bash.exitCode() != 0)
        return {QStringLiteral("bash failed: ") + QString::fromUtf8(bash.readAllStandardError())};
    QStringList replies = QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'));
    replies.removeAll(QString());
    return replies;
}

void TestCompletion::bashCompletes_data()
{
    QTest::addColumn<QString>("line");      // after "tx8ctl ", the cursor at its end
    QTest::addColumn<QStringList>("has");   // among the replies
    QTest::addColumn<QStringList>("lacks"); // not among them
    QTest::addColumn<QString>("becomes");   // the line after Tab, when one reply fits
    using L = QStringList;

    QTest::newRow("commands and options") << "" << L{"search", "status", "on", "set", "params", "trust", "--port"}
                                          << L{"--sound", "--all", "--interval", "--yes"} << QString();
    QTest::newRow("set N=o: the value, not the word again")
        << "set 3=o" << L{"on", "off"} << L{"3=on", "3=3=on", "3=off"} << QString();
    QTest::newRow("set N=of") << "set 3=of" << L{"off"} << L() << "set 3=off";
    QTest::newRow("set, second setting") << "set 1=on 12=on" << L{"on"} << L() << "set 1=on 12=on";
    QTest::newRow("--port: the virtual ports there are") << "--port ttyV" << L{"ttyV0", "ttyV3"}
                                                         << L{"ttyV1", "ttyV2"} << QString();
    QTest::newRow("--port=, one virtual port") << "--port=ttyV3" << L{"ttyV3"} << L() << "--port=ttyV3";
    QTest::newRow("--port: paths too") << "--port " + m_files.path() + "/pt" << L() << L() << "--port " + m_files.path() + "/pty";
    QTest::newRow("--baud") << "--baud 11" << L{"115200"} << L() << "--baud 115200";
    QTest::newRow("params s") << "params s" << L{"set"} << L() << "params set";
    QTest::newRow("params set: its options") << "params set --so" << L{"--sound", "--soft"} << L() << QString();
    QTest::newRow("--sound o") << "params set --sound of" << L{"off"} << L() << "params set --sound off";
    QTest::newRow("--password-file: a path") << "params set --password-file " + m_files.path() + "/pass"
                                             << L() << L() << "params set --password-file " + m_files.path() + "/password.txt";
    QTest::newRow("an option is given once") << "--json status --js" << L() << L{"--json"} << QString();
    QTest::newRow("trust takes --yes only") << "trust --" << L{"--yes"} << L{"--port", "--json"} << "trust --yes";
    QTest::newRow("watch's own option") << "watch --in" << L{"--interval"} << L() << "watch --interval";
    QTest::newRow("search's own option") << "search --a" << L{"--all"} << L() << "search --all";
    QTest::newRow("not another command's") << "on --a" << L() << L{"--all"} << QString();
    QTest::newRow("after an unknown command") << "frob --j" << L() << L{"--json"} << QString();
}

void TestCompletion::bashCompletes()
{
    QFETCH(QString, line);
    QFETCH(QStringList, has);
    QFETCH(QStringList, lacks);
    QFETCH(QString, becomes);

    const QStringList replies = bashReplies(line);
    const QString shown = replies.join(QLatin1Char('|'));
    for (const QString &w : has)
        QVERIFY2(replies.contains(w), qPrintable(w + QStringLiteral(" not in ") + shown));
    for (const QString &w : lacks)
        QVERIFY2(!replies.contains(w), qPrintable(w + QStringLiteral(" in ") + shown));
    if (becomes.isEmpty())
        return;
    QCOMPARE(replies.size(), 1);
    // The reply takes the place of the word readline split off last.
    const QString last = readlineWords(line).constLast();
    QCOMPARE(line.left(line.size() - last.size()) + replies.first(), becomes);
}

void TestCompletion::portsOfferedExistAndComeBeforeByIdNames()
{
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    // udev's links, dangling here: a name is offered without being followed.
    const QStringList names = {QStringLiteral("usb-Maker_Adapter_B2-if00-port0"),
                               QStringLiteral("usb-Maker_Adapter_A1-if00-port0")};
    for (const QString &name : names)
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB9"), byId.filePath(name)));
    const PortPlaces places{byId.path()};
    const QStringList offers = portOffers(places);
    const QStringList tail = offers.mid(offers.indexOf(QStringLiteral("ttyV3")) + 1);
    QVERIFY2(offers.contains(QStringLiteral("ttyV0")), qPrintable(offers.join(QLatin1Char(' '))));
    QCOMPARE(tail, (QStringList{byId.filePath(names[1]), byId.filePath(names[0])}));
    QVERIFY(!offers.contains(QStringLiteral("ttyV1")));

    const Completion c = ::complete({QStringLiteral("tx8ctl"), QStringLiteral("--port"), byId.path() + QStringLiteral("/usb-Maker_Adapter_A")}, 2, places);
    QCOMPARE(c.words, QStringList{byId.filePath(names[1])});
    QVERIFY(c.files);
}

QTEST_GUILESS_MAIN(TestCompletion)
#include "tst_completion.moc"
