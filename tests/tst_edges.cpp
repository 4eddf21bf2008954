// The device link at its edges, in-process: lock files of other programs in
// every usual form, holders the /proc scan must see, character devices that
// are not terminals, the simulator's choice of terminal, a line that hangs
// up under an open port, and the frame log's
// password mask against echoes, stray bytes and replies that come in pieces.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "CpuTime.h"
#include "FrameTrace.h"
#include "TraceBytes.h"
#include "Line.h"
#include "SerialLine.h"
#include "SimFixture.h"
#include "HolderProcess.h"
#include "ProcessTable.h"
#include "TerminalGuard.h"
#include "WatchedNode.h"

namespace {

const char *const LockFolder = "/run/lock";

// A lock file this test planted for a terminal of its own; removed on scope
// exit, and only while it still holds what was written.
class PlantedLock
{
public:
    PlantedLock(const QString &path, const QByteArray &contents, int ageSeconds = 0)
        : m_path(path), m_contents(contents)
    {
        QFile file(path);
        m_planted = file.open(QIODevice::NewOnly | QIODevice::WriteOnly) && file.write(contents) == contents.size();
        file.close();
        if (m_planted && ageSeconds > 0)
            setAge(ageSeconds);
    }
    ~PlantedLock()
    {
        if (m_planted && stillOurs())
            QFile::remove(m_path);
    }
    bool planted() const { return m_planted; }
    bool stillOurs() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) && file.readAll() == m_contents;
    }

private:
    void setAge(int seconds)
    {
        QFile file(m_path);
        if (file.open(QIODevice::ReadWrite)) {
            const QDateTime then = QDateTime::currentDateTime().addSecs(-seconds);
            file.setFileTime(then, QFileDevice::FileModificationTime);
            file.setFileTime(then, QFileDevice::FileAccessTime);
        }
    }
    QString m_path;
    QByteArray m_contents;
    bool m_planted = false;
};

// The name a lock of the terminal has in each usual form.
QString lockName(const QString &naming, const QString &devicePath)
{
    struct stat st = {};
    ::stat(QFile::encodeName(devicePath).constData(), &st);
    if (naming == QLatin1String("qt")) // /dev/pts/5 -> LCK..pts_5
        return QStringLiteral("LCK..") + devicePath.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    if (naming == QLatin1String("base")) // minicom, picocom: LCK..5
        return QStringLiteral("LCK..") + QFileInfo(devicePath).fileName();
    return QString::asprintf("LCK.%03u.%03u", major(st.st_rdev), minor(st.st_rdev)); // lockdev
}

QString traceLine(bool outgoing, quint8 command, const QByteArray &bytes)
{
    return FrameTrace::formatLine(QTime(12, 0), 38400, outgoing, command, bytes);
}

QByteArray recordFrame(quint8 commandOrStatus, const TTVXParam &p)
{
    return tvx::BuildFrame(commandOrStatus, recordBytes(p));
}

// A record with any flags, a delay that is often the start byte, and any
// digits.
TTVXParam randomRecord(QRandomGenerator &random)
{
    TTVXParam p;
    p.Flags = quint8(random.bounded(256));
    p.SoftTime = random.bounded(4) == 0 ? quint8(tvx::FrameStart) : quint8(random.bounded(256));
    for (quint8 &digit : p.PassWord)
        digit = quint8(random.bounded(10));
    return p;
}

// A pseudo-terminal of the test's own. The test holds the master side, as a
// device (or the simulator) would; closing it hangs the line up, as an
// unplugged adapter does.
class OwnTerminal
{
public:
    OwnTerminal()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0
            || ptsname_r(m_master, m_name, sizeof m_name) != 0)
            qFatal("no pseudo-terminal");
    }
    ~OwnTerminal() { hangUp(); }
    QString path() const { return QString::fromLocal8Bit(m_name); }
    void hangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    char m_name[64] = {};
};

// Whether the lock file exists and names this process as its holder (the
// first line of every form of lock file that we write or read is the id).
bool lockNamesThisProcess(const QString &lockFile)
{
    QFile file(lockFile);
    return file.open(QIODevice::ReadOnly) && file.readLine().trimmed().toLongLong() == qint64(::getpid());
}

} // namespace

class TestEdges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void lockFilesOfOtherPrograms_data();
    void lockFilesOfOtherPrograms();
    void simulatorPassesOverLockedTerminal();

    void holdersInEveryThread_data();
    void holdersInEveryThread();
    void lookAheadAnswersOneOpenSoonAfter_data();
    void lookAheadAnswersOneOpenSoonAfter();
    void searchRemembersOnlyFreeTerminals_data();
    void searchRemembersOnlyFreeTerminals();

    void onlyTerminalsAreOpened_data();
    void onlyTerminalsAreOpened();
    void nonTerminalIsNeverOpened();

    void hungUpLineIsClosedOnce_data();
    void hungUpLineIsClosedOnce();

    void traceMasksByContent_data();
    void traceMasksByContent();
    void traceNeverShowsPasswordDigits();
    void traceMaskFollowsRecordAcrossReads_data();
    void traceMaskFollowsRecordAcrossReads();
    void traceAcrossReadsNeverShowsPasswordDigits();
    void traceOfRecordThatPausesHidesItsRest();

private:
    PrivateRuntimeDir m_runtime;
    QProcess m_liveHolder;
    qint64 m_livePid = 0;
    qint64 m_gonePid = 0;
};

void TestEdges::initTestCase()
{
    m_liveHolder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(m_liveHolder.waitForStarted());
    m_livePid = m_liveHolder.processId();
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    QVERIFY(gone.waitForStarted());
    m_gonePid = gone.processId();
    QVERIFY(gone.waitForFinished());
}

void TestEdges::cleanupTestCase()
{
    m_liveHolder.kill();
    m_liveHolder.waitForFinished();
}

void TestEdges::lockFilesOfOtherPrograms_data()
{
    QTest::addColumn<QString>("naming");   // qt, base (minicom, picocom) or numbers (lockdev)
    QTest::addColumn<QString>("format");   // ascii10, qt, qt-other-host, text, empty
    QTest::addColumn<bool>("holderAlive");
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("opens");

    QTest::newRow("ten digits, live") << "qt" << "ascii10" << true << 0 << false;
    QTest::newRow("ten digits, live, a minute old") << "qt" << "ascii10" << true << 60 << false;
    QTest::newRow("ten digits, gone") << "qt" << "ascii10" << false << 0 << true;
    QTest::newRow("minicom name, live") << "base" << "ascii10" << true << 0 << false;
    QTest::newRow("minicom name, gone") << "base" << "ascii10" << false << 0 << true;
    QTest::newRow("lockdev numbers, live") << "numbers" << "ascii10" << true << 0 << false;
    QTest::newRow("lockdev numbers, gone") << "numbers" << "ascii10" << false << 0 << true;
    QTest::newRow("Qt's, live") << "qt" << "qt" << true << 0 << false;
    QTest::newRow("Qt's, gone") << "qt" << "qt" << false << 0 << true;
    QTest::newRow("Qt's of another host") << "qt" << "qt-other-host" << false << 0 << false;
    QTest::newRow("unparsable") << "qt" << "text" << false << 60 << false;
    QTest::newRow("empty") << "qt" << "empty" << false << 60 << false;
}

// Another program's lock keeps the port held while its holder lives, in any
// form; only the lock of a holder that is gone is cleared, and the port then
// opens. A held port's lock is left exactly as it was.
void TestEdges::lockFilesOfOtherPrograms()
{
    QFETCH(QString, naming);
    QFETCH(QString, format);
    QFETCH(bool, holderAlive);
    QFETCH(int, ageSeconds);
    QFETCH(bool, opens);
    if (::access(LockFolder, W_OK) != 0)
        QSKIP("the lock folder is not writable here");

    auto sim = startSimulator();
    const qint64 pid = holderAlive ? m_livePid : m_gonePid;
    QByteArray contents;
    if (format == QLatin1String("ascii10"))
        contents = QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    else if (format == QLatin1String("qt"))
        contents = QByteArray::number(pid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    else if (format == QLatin1String("qt-other-host"))
        contents = QByteArray::number(pid) + "\nsleep\nnot-this-host.example\n";
    else if (format == QLatin1String("text"))
        contents = "in use by the bench rig\n";
    const QString lockPath = QLatin1String(LockFolder) + QLatin1Char('/') + lockName(naming, sim->devicePath());
    PlantedLock lock(lockPath, contents, ageSeconds);
    if (!lock.planted())
        QSKIP("a lock of this terminal's name exists already");

    SerialLine line;
    QCOMPARE(line.open(sim->devicePath()), opens);
    if (!opens) {
        QCOMPARE(line.openFailure(), OpenFailure::Held);
        QVERIFY2(lock.stillOurs(), "the lock of a holder that may be alive was touched");
        return;
    }
    QVERIFY2(!lock.stillOurs(), "the stale lock was left in place");
    line.close();
    QVERIFY(!QFileInfo::exists(lockPath));
}

// A terminal number that carries a lock of a live process is passed over: the
// simulator's terminal must be one that the programs can open.
void TestEdges::simulatorPassesOverLockedTerminal()
{
    if (::access(LockFolder, W_OK) != 0)
        QSKIP("the lock folder is not writable here");
    // Find the number the next terminal gets, and lock it as a live program
    // would (this process is live).
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    char name[128];
    QCOMPARE(::ptsname_r(master, name, sizeof name), 0);
    const QString next = QString::fromLocal8Bit(name);
    const QByteArray contents =
        QByteArray::number(qint64(::getpid())) + "\ntst_edges\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    std::unique_ptr<DeviceSimulator> sim;
    {
        // The lock is planted while the terminal is still ours, and goes as
        // soon as the simulator has chosen, so that no other program is ever
        // kept out of a terminal it was given.
        PlantedLock lock(QLatin1String(LockFolder) + QLatin1Char('/') + lockName(QStringLiteral("qt"), next),
                         contents);
        ::close(master);
        if (!lock.planted())
            QSKIP("a lock of that terminal's name exists already");
        sim = startSimulator();
        QVERIFY(lock.stillOurs());
    }
    QVERIFY2(sim->devicePath() != next, qPrintable(next));
    SerialLine line;
    QVERIFY(line.open(sim->devicePath()));
}

void TestEdges::holdersInEveryThread_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("main thread") << "plain";
    QTest::newRow("thread with its own file table") << "own-table";
    QTest::newRow("first thread has exited") << "leader-gone";
    QTest::newRow("main thread, other threads sharing its table") << "threads";
    QTest::newRow("session leader") << "leader";
    QTest::newRow("descriptor far past the others") << "high-fd";
    QTest::newRow("among hundreds of processes") << "among-many";
}

// Another process that holds the terminal is seen whichever of its threads
// holds it, at whichever descriptor, whatever its place among the machine's
// processes and its session, and the port is not opened.
void TestEdges::holdersInEveryThread()
{
    QFETCH(QString, mode);
    auto sim = startSimulator();
    HolderProcess holder;
    QVERIFY2(holder.start(sim->devicePath(), mode), qPrintable(holder.error()));

    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(sim->devicePath()).constData(), &st), 0);
    QVERIFY(ProcessTable().holdsOpen(st.st_rdev));
    SerialLine line;
    QVERIFY(!line.open(sim->devicePath()));
    QCOMPARE(line.openFailure(), OpenFailure::Held);

    holder.stop();
    QVERIFY(!ProcessTable().holdsOpen(st.st_rdev));
}

void TestEdges::lookAheadAnswersOneOpenSoonAfter_data()
{
    QTest::addColumn<bool>("holderFirst"); // the holder is there before the look
    QTest::addColumn<bool>("openBetween"); // an open takes the look's answer before the holder comes
    QTest::addColumn<int>("waitMs");       // between the look and the holder's coming
    QTest::newRow("holder before the look") << true << false << 0;
    QTest::newRow("holder after the answer was taken") << false << true << 0;
    QTest::newRow("holder after the answer went stale") << false << false << 1100;
}

// The look started ahead of an open serves that one open, soon after it:
// any later open looks again and sees a holder that came since.
void TestEdges::lookAheadAnswersOneOpenSoonAfter()
{
    QFETCH(bool, holderFirst);
    QFETCH(bool, openBetween);
    QFETCH(int, waitMs);
    auto sim = startSimulator();
    HolderProcess holder;
    if (holderFirst)
        QVERIFY2(holder.start(sim->devicePath()), qPrintable(holder.error()));
    TerminalGuard::checkAhead(sim->devicePath());
    if (openBetween)
        QVERIFY(!TerminalGuard::isInUse(sim->devicePath()));
    QTest::qWait(waitMs);
    if (!holderFirst)
        QVERIFY2(holder.start(sim->devicePath()), qPrintable(holder.error()));
    QVERIFY(TerminalGuard::isInUse(sim->devicePath()));
}

void TestEdges::searchRemembersOnlyFreeTerminals_data()
{
    QTest::addColumn<bool>("holderFirst"); // before the first search, or between the two
    QTest::newRow("held before the search: refused at every rate") << true;
    QTest::newRow("held after a search: the next search sees it") << false;
}

// A search looks once at a terminal it finds free, not at each rate; a
// terminal in use, and every terminal in the next search, is looked at again.
void TestEdges::searchRemembersOnlyFreeTerminals()
{
    QFETCH(bool, holderFirst);
    auto sim = startSimulator();
    HolderProcess holder;
    if (holderFirst)
        QVERIFY2(holder.start(sim->devicePath()), qPrintable(holder.error()));
    {
        const TerminalGuard::SearchLooksOnce search;
        for (int rate = 0; rate < 3; ++rate)
            QCOMPARE(TerminalGuard::isInUse(sim->devicePath()), holderFirst);
    }
    if (!holderFirst)
        QVERIFY2(holder.start(sim->devicePath()), qPrintable(holder.error()));
    const TerminalGuard::SearchLooksOnce next;
    QVERIFY(TerminalGuard::isInUse(sim->devicePath()));
}

void TestEdges::onlyTerminalsAreOpened_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("/dev/null") << "/dev/null";
    QTest::newRow("/dev/zero") << "/dev/zero";
    QTest::newRow("/dev/full") << "/dev/full";
}

// A character device that is not a terminal is no port: it is refused as
// such (not as missing or held, and not with an error from trying it).
void TestEdges::onlyTerminalsAreOpened()
{
    QFETCH(QString, path);
    if (!QFileInfo::exists(path))
        QSKIP("no such device here");
    SerialLine line;
    QVERIFY(!line.open(path));
    QCOMPARE(line.openFailure(), OpenFailure::NotSerial);
}

// Not even opened: a device node of our own (the numbers of /dev/zero) is
// watched for opens while the link is asked to open it.
void TestEdges::nonTerminalIsNeverOpened()
{
    const WatchedNode watched;
    if (!watched.isReady())
        QSKIP("cannot make a device node here (not root)");
    const QString node = watched.path();

    SerialLine line;
    QVERIFY(!line.open(node));
    QCOMPARE(line.openFailure(), OpenFailure::NotSerial);
    MessageLog log;
    QVERIFY(!tvx::OpenPort(node, 38400, 0));
    QCOMPARE(log.messages.value(0), QStringLiteral("Ошибка при открытии порта (CreateFile)"));

    QVERIFY2(!watched.wasOpened(), "the device was opened");
}

void TestEdges::hungUpLineIsClosedOnce_data()
{
    QTest::addColumn<QString>("noticedBy");
    QTest::newRow("the event loop, as in the window") << "event loop";
    QTest::newRow("the next exchange") << "exchange";
    QTest::newRow("a look while idle, as in watch") << "look";
}

// The other end of the open port goes away. The line is noticed as hung up,
// closed once with its lock and exclusive hold, and never read in a loop;
// the next open of the port (once it is back) works as before.
void TestEdges::hungUpLineIsClosedOnce()
{
    QFETCH(QString, noticedBy);
    auto terminal = std::make_unique<OwnTerminal>();
    const QString path = terminal->path();
    const QString lockFile = QLatin1String(LockFolder) + QLatin1Char('/') + lockName(QStringLiteral("qt"), path);
    QVERIFY(tvx::OpenPort(path, 38400, 0));
    QVERIFY(tvx::DefaultLink().present());
    QVERIFY(tvx::DefaultLink().lostReason().isEmpty());
    const bool locked = QFileInfo::exists(lockFile); // where the lock folder is ours to write

    terminal->hangUp();
    if (noticedBy == QLatin1String("event loop")) {
        // Qt's read notifier sees the hung-up line at once; a second of the
        // event loop shows whether it keeps reading it.
        const CpuSpent spent = runEventLoop(1000);
        QVERIFY2(spent.farBelowACore(20 * 1000000LL), qPrintable(spent.text()));
    } else if (noticedBy == QLatin1String("exchange")) {
        QVERIFY(!tvx::ReadChannels());
    } else {
        QVERIFY(!tvx::DefaultLink().present());
    }

    QVERIFY(tvx::hPort());
    QVERIFY2(!tvx::hPort()->isOpen(), "the hung-up line is still open");
    QVERIFY(!tvx::DefaultLink().present());
    QVERIFY2(tvx::DefaultLink().lostReason().contains(QLatin1String("hung up")), qPrintable(tvx::DefaultLink().lostReason()));
    // The terminal's number is free again once it hung up: another program
    // on this machine may already hold a terminal of that name, and its lock.
    QVERIFY2(!locked || !lockNamesThisProcess(lockFile), "the lock file was left behind");
    QVERIFY(!tvx::ReadChannels()); // no port to use until it is opened again

    terminal = std::make_unique<OwnTerminal>();
    QVERIFY(tvx::OpenPort(terminal->path(), 38400, 0));
    QVERIFY(tvx::DefaultLink().present());
    QVERIFY(tvx::DefaultLink().lostReason().isEmpty());
    tvx::ClosePort();
}

void TestEdges::traceMasksByContent_data()
{
    const TTVXParam p{0x05, 20, {1, 2, 3, 4, 5, 6, 7, 8}};
    const QByteArray readReply = recordFrame(0x00, p);
    const QByteArray writeRequest = recordFrame(tvx::CmdWriteParams, p);
    const QByteArray readRequest = bytes("E2034092");
    const QByteArray done = bytes("E20300D4");
    const QString masked = QStringLiteral(" ** ** ** ** ** ** ** ** **");
    QByteArray broken = readReply;
    broken[broken.size() - 1] = char(broken.back() ^ 0x01);

    QTest::addColumn<bool>("outgoing");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");

    QTest::newRow("write request") << true << int(tvx::CmdWriteParams) << writeRequest
                                   << QString("E2 0D 41 05 14" + masked);
    QTest::newRow("echoed write, then its reply")
        << false << int(tvx::CmdWriteParams) << writeRequest + done << QString("E2 0D 41 05 14" + masked + " E2 03 00 D4");
    QTest::newRow("echoed read, then the record")
        << false << int(tvx::CmdReadParams) << readRequest + readReply << QString("E2 03 40 92 E2 0D 00 05 14" + masked);
    QTest::newRow("stray byte before the record")
        << false << int(tvx::CmdReadParams) << bytes("55") + readReply << QString("(1 byte hidden) E2 0D 00 05 14" + masked);
    QTest::newRow("stray bytes after the record")
        << false << int(tvx::CmdReadParams) << readReply + bytes("0102") << QString("E2 0D 00 05 14" + masked + " (2 bytes hidden)");
    QTest::newRow("record that does not check") << false << int(tvx::CmdReadParams) << broken << "(14 bytes hidden)";
    QTest::newRow("record cut short") << false << int(tvx::CmdReadParams) << readReply.left(9) << "(9 bytes hidden)";
    QTest::newRow("late record in a channel read")
        << false << int(tvx::CmdReadChannels) << readReply << QString("E2 0D 00 05 14" + masked);
    QTest::newRow("channel read stays readable")
        << false << int(tvx::CmdReadChannels) << bytes("55E2050000006A") << "55 E2 05 00 00 00 6A";
    QTest::newRow("nothing") << false << int(tvx::CmdReadParams) << QByteArray() << "(nothing)";
}

void TestEdges::traceMasksByContent()
{
    QFETCH(bool, outgoing);
    QFETCH(int, command);
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    const QString text = traceLine(outgoing, quint8(command), line);
    QCOMPARE(text.section(QLatin1Char(' '), 3), shown);
}

// Fuzz-style: records with every kind of digits (those that could pass for
// a frame of their own too), put anywhere among echoes, stray bytes and
// replies, whole, cut or broken. No digit and no record CRC is ever shown.
void TestEdges::traceNeverShowsPasswordDigits()
{
    QRandomGenerator random(18);
    for (int round = 0; round < 3000; ++round) {
        TTVXParam p = randomRecord(random);
        if (random.bounded(4) == 0) { // digits that form the frame E2 03 06 09 after a SoftTime of E2
            p.SoftTime = tvx::FrameStart;
            p.PassWord[0] = 3;
            p.PassWord[1] = 6;
            p.PassWord[2] = 9;
        }
        const bool write = random.bounded(2) == 0;
        const quint8 command = write ? tvx::CmdWriteParams : tvx::CmdReadParams;
        QByteArray frame = recordFrame(write ? command : quint8(0), p);
        int secretFrom = 5;
        switch (random.bounded(5)) {
        case 0: break;                                                    // whole
        case 1: frame[frame.size() - 1] = char(frame.back() ^ 0x40); break; // CRC broken
        case 2: frame.remove(0, 1); secretFrom = 4; break;               // start byte lost
        case 3: frame[1] = char(0x0C); break;                             // length byte hit
        case 4: frame.chop(int(random.bounded(1, 9))); break;             // cut short
        }
        QByteArray before;
        if (random.bounded(2))
            before += write ? recordFrame(command, p) : bytes("E2034092"); // the line's echo
        for (int i = int(random.bounded(4)); i > 0; --i)
            before += char(random.bounded(256));
        QByteArray after;
        if (random.bounded(2))
            after += bytes("E20300D4");
        for (int i = int(random.bounded(3)); i > 0; --i)
            after += char(random.bounded(256));
        const QByteArray line = before + frame + after;
        const QStringList shown = traceBytes(traceLine(false, command, line));
        QCOMPARE(shown.size(), line.size());
        const int start = int(before.size());
        for (int i = start + secretFrom; i < start + int(frame.size()); ++i)
            QVERIFY2(shown[i] == QLatin1String("**") || shown[i] == QLatin1String("hidden"),
                     qPrintable(QStringLiteral("round %1: byte %2 shown in %3").arg(round).arg(i).arg(
                         traceLine(false, command, line))));
        if (write) {
            const QStringList request = traceBytes(traceLine(true, command, recordFrame(command, p)));
            for (int i = 5; i < 14; ++i)
                QCOMPARE(request[i], QStringLiteral("**"));
        }
    }
}

void TestEdges::traceMaskFollowsRecordAcrossReads_data()
{
    const TTVXParam p{0x05, 20, {1, 2, 3, 4, 5, 6, 7, 8}};
    const QByteArray record = recordFrame(0x00, p);
    const QByteArray channels = bytes("E2050000006A");
    const QString shownChannels = QStringLiteral("E2 05 00 00 00 6A");

    QTest::addColumn<int>("firstCommand"); // of the first read; the others are channel reads
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("shown");

    const int params = tvx::CmdReadParams;
    // The device pauses after the record's fifth byte; its rest comes with
    // the next exchange's reply. As far as the rest can reach, nothing is
    // shown; the read after that is shown again.
    QTest::newRow("rest in the channel read")
        << params << QByteArrayList{record.left(5), record.mid(5) + channels, channels}
        << QStringList{"(5 bytes hidden)", "(15 bytes hidden)", shownChannels};
    QTest::newRow("rest partly dropped by the purge")
        << params << QByteArrayList{record.left(5), record.mid(9) + channels, channels, channels}
        << QStringList{"(5 bytes hidden)", "(11 bytes hidden)", "(6 bytes hidden)", shownChannels};
    QTest::newRow("rest all dropped by the purge")
        << params << QByteArrayList{record.left(5), channels, channels, channels, channels}
        << QStringList{"(5 bytes hidden)", "(6 bytes hidden)", "(6 bytes hidden)", "(6 bytes hidden)", shownChannels};
    QTest::newRow("rest in two more reads")
        << params << QByteArrayList{record.left(5), record.mid(5, 3), record.mid(8) + channels, channels}
        << QStringList{"(5 bytes hidden)", "(3 bytes hidden)", "(12 bytes hidden)", shownChannels};
    QTest::newRow("a read with nothing in between")
        << params << QByteArrayList{record.left(5), QByteArray(), record.mid(5) + channels, channels}
        << QStringList{"(5 bytes hidden)", "(nothing)", "(15 bytes hidden)", shownChannels};
    QTest::newRow("cut after the length byte")
        << params << QByteArrayList{record.left(2), record.mid(2) + channels, channels}
        << QStringList{"(2 bytes hidden)", "(18 bytes hidden)", shownChannels};
    QTest::newRow("cut before the delay byte, rest dropped")
        << params << QByteArrayList{record.left(3), channels, channels, channels, channels}
        << QStringList{"(3 bytes hidden)", "(6 bytes hidden)", "(6 bytes hidden)", "(6 bytes hidden)", shownChannels};
    QTest::newRow("start byte ends a channel read")
        << int(tvx::CmdReadChannels) << QByteArrayList{channels + record.left(1), record.mid(1) + channels, channels}
        << QStringList{shownChannels + " (1 byte hidden)", "(13 bytes hidden) " + shownChannels, shownChannels};
    QTest::newRow("stray start byte, then the whole record")
        << params << QByteArrayList{bytes("E2"), record + channels, channels}
        << QStringList{"(1 byte hidden)", "(14 bytes hidden) " + shownChannels, shownChannels};
    QTest::newRow("stray start and length, then the whole record")
        << params << QByteArrayList{bytes("E20D"), record + channels, channels}
        << QStringList{"(2 bytes hidden)", "(14 bytes hidden) " + shownChannels, shownChannels};
    QTest::newRow("whole record claims nothing further")
        << params << QByteArrayList{record, channels}
        << QStringList{"E2 0D 00 05 14 ** ** ** ** ** ** ** ** **", shownChannels};
}

// A reply that pauses longer than the interval time-out is taken in two
// reads; the record's rest is read by the next exchange and must stay masked.
// A channel read comes first, so that the log knows where the line stands.
void TestEdges::traceMaskFollowsRecordAcrossReads()
{
    QFETCH(int, firstCommand);
    QFETCH(QByteArrayList, reads);
    QFETCH(QStringList, shown);
    FrameTrace::Log log;
    QCOMPARE(log.line(QTime(12, 0), 38400, false, tvx::CmdReadChannels, bytes("E2050000006A")).section(' ', 3),
             QStringLiteral("E2 05 00 00 00 6A"));
    QStringList lines;
    for (int i = 0; i < reads.size(); ++i)
        lines << log.line(QTime(12, 0), 38400, false, quint8(i == 0 ? firstCommand : tvx::CmdReadChannels), reads[i])
                     .section(QLatin1Char(' '), 3);
    QCOMPARE(lines, shown);
}

// Fuzz-style: a record cut anywhere, its rest split over further reads, part
// of it dropped where a purge falls, and the next reply or stray bytes after
// it. No digit and no CRC of the record is shown in any read.
void TestEdges::traceAcrossReadsNeverShowsPasswordDigits()
{
    QRandomGenerator random(27);
    for (int round = 0; round < 3000; ++round) {
        TTVXParam p = randomRecord(random);
        const QByteArray record = recordFrame(0x00, p);

        // Each read's bytes, and which of them are secret.
        QList<QByteArray> reads;
        QList<QList<bool>> secret;
        auto add = [&](int read, const QByteArray &part, bool isSecret) {
            while (reads.size() <= read) {
                reads << QByteArray();
                secret << QList<bool>();
            }
            reads[read] += part;
            for (int i = 0; i < part.size(); ++i)
                secret[read] << isSecret;
        };
        int read = 0;
        if (random.bounded(2))
            add(read, bytes("E2034092"), false); // the line's echo
        const int cut = int(random.bounded(1, 14));
        for (int i = 0; i < cut; ++i)
            add(read, record.mid(i, 1), i >= 5);
        ++read;
        int at = cut + int(random.bounded(14 - cut + 1)); // a purge dropped what came before
        while (at < record.size()) {
            const int piece = int(random.bounded(1, int(record.size()) - at + 1));
            for (int i = at; i < at + piece; ++i)
                add(read, record.mid(i, 1), i >= 5);
            at += piece;
            if (at < record.size() && random.bounded(2))
                ++read;
        }
        if (random.bounded(3))
            add(read, bytes("E2050000006A"), false);
        for (int i = int(random.bounded(3)); i > 0; --i)
            add(read, QByteArray(1, char(random.bounded(256))), false);

        FrameTrace::Log log;
        for (int r = 0; r < reads.size(); ++r) {
            const quint8 command = r == 0 ? tvx::CmdReadParams : tvx::CmdReadChannels;
            const QString line = log.line(QTime(12, 0), 38400, false, command, reads[r]);
            if (reads[r].isEmpty())
                continue;
            const QStringList shown = traceBytes(line);
            QCOMPARE(shown.size(), reads[r].size());
            for (int i = 0; i < shown.size(); ++i)
                QVERIFY2(!secret[r][i] || shown[i] == QLatin1String("**") || shown[i] == QLatin1String("hidden"),
                         qPrintable(QStringLiteral("round %1, read %2: byte %3 shown in %4")
                                        .arg(round).arg(r).arg(i).arg(line)));
        }
    }
}

// The same with a device that pauses inside the record's reply: the program's
// own trace, through the device link, keeps every digit out.
void TestEdges::traceOfRecordThatPausesHidesItsRest()
{
    const auto sim = startSimulator(16, 38400);
    sim->edit([](DeviceModel &m) { m.setFault(SimFault::SplitRecord, 5); });
    FrameTrace::Log log;
    QStringList incoming;
    tvx::DefaultLink().setTraceFunc([&](bool outgoing, quint8 command, const QByteArray &read) {
        const QString line = log.line(QTime(12, 0), 38400, outgoing, command, read);
        if (!outgoing)
            incoming << line.section(QLatin1Char(' '), 3);
    });
    QVERIFY(tvx::OpenPort(sim->devicePath(), 38400, 0));
    TTVXParam p;
    QVERIFY(!tvx::ReadParams(p)); // a reply in two pieces is refused
    // The first channel read takes what the purge left of the record's
    // rest; until as many bytes as the rest can have have gone by, the
    // replies stay hidden, then they show again.
    for (int i = 0; i < 5; ++i)
        tvx::ReadChannels();
    tvx::DefaultLink().setTraceFunc(nullptr);
    tvx::ClosePort();

    QCOMPARE(incoming.size(), 6);
    QCOMPARE(incoming[0], QStringLiteral("(5 bytes hidden)"));
    for (const QString &line : incoming)
        QVERIFY2(line.startsWith(QLatin1String("(")) || line == QLatin1String("E2 05 00 00 00 6A"), qPrintable(line));
    QCOMPARE(incoming.last(), QStringLiteral("E2 05 00 00 00 6A"));
}

QTEST_GUILESS_MAIN(TestEdges)
#include "tst_edges.moc"
