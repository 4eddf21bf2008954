// tx8ctl as scripts use it: the real program, run as a separate process
// against the simulated device on a pseudo-terminal. What is checked is what a
// script sees (exit code, standard output and error, JSON fields) and what the
// device received.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "Expected.h"
#include "SimFixture.h"

namespace {

// Sixteen channels make a state map of two bytes, and the highest channel number a command accepts
// here is 16. The rate lies third in the search order, after 115200 and 57600, so a run without
// --baud sends two unanswered channel reads before the one that is answered.
const int Channels = 16;
const qint32 Baud = 38400;

// The command codes of the frames the device received, as hex ("474447").
QByteArray sentCommands(const DeviceSimulator &sim)
{
    // The command code is the third byte of a frame: in E2 03 47 11 it is 47. mid() gives nothing
    // for a frame shorter than three bytes, so such a frame would leave no mark in the result.
    QByteArray codes;
    for (const QByteArray &frame : sim.receivedFrames())
        codes += frame.mid(2, 1);
    return codes.toHex().toUpper();
}

// The rates the device was tried at, in order: the rate of each frame it
// received, one entry for frames in a row at the same rate.
QList<qint32> ratesTried(const DeviceSimulator &sim)
{
    // Only neighbours are merged: frames at 9600, 9600, 38400 give 9600, 38400, while a return to
    // an earlier rate adds a new entry. That keeps the order of the search visible without
    // counting the frames sent at each rate.
    QList<qint32> rates;
    for (const qint32 baud : sim.receivedLineBauds())
        if (rates.isEmpty() || rates.last() != baud)
            rates << baud;
    return rates;
}

// Follows a dotted path ("switched.0.confirmed") into a JSON document.
QJsonValue at(const QJsonObject &root, const QString &path)
{
    // A part that reads as a number is taken as an array index, any other part as an object key. A
    // step that leads nowhere gives an undefined value instead of failing, so callers have to pick
    // defaults that cannot pass for the expected value.
    QJsonValue v = root;
    for (const QString &part : path.split(QLatin1Char('.'))) {
        bool isIndex = false;
        const int index = part.toInt(&isIndex);
        v = isIndex ? v.toArray().at(index) : v.toObject().value(part);
    }
    return v;
}

} // namespace

// Qt Test runs init() before and cleanup() after each row of each test, so a row has its own
// simulated device and cannot see what an earlier one switched or wrote. The _data slots fill the
// tables. A test then sets up the device through m_sim, runs tx8ctl with environment() and
// compares the output with the frames the device recorded.
class TestCtl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void runsCommand_data();
    void runsCommand();
    void watchStreamsChanges_data();
    void watchStreamsChanges();
    void cycleEndedDuringTheWaitSaysWhereItLeftTheChannel_data();
    void cycleEndedDuringTheWaitSaysWhereItLeftTheChannel();
    void searchTriesPortsAndRatesInTheWindowsOrder();
    void remembersRateAndFindsMovedDevice();
    void searchGoesPastRateRefusedByDriver_data();
    void searchGoesPastRateRefusedByDriver();
    void switchConfirmedOnlyAtCountReadBefore_data();
    void switchConfirmedOnlyAtCountReadBefore();
    void typedPasswordIsNotEchoed();
    void signalAtPasswordPromptGivesEchoBack_data();
    void signalAtPasswordPromptGivesEchoBack();

private:
    QProcessEnvironment environment() const;
    // Runs tx8ctl to its end; its exit code, or -1 if it crashed.
    int run(const QStringList &args, const QProcessEnvironment &env, QString *out, QString *err);
    // Replaces the placeholders of a table row by this run's paths.
    QStringList expand(QStringList args) const;
    // Starts "params set --password-file -" with the terminal's slave end
    // as its standard input, closes that end here and waits for the prompt
    // on standard error (it comes once the echo is off); what was said so
    // far, or an empty text when the prompt did not come.
    QString startAtPasswordPrompt(QProcess &ctl, int slave) const;

    // Passed to tx8ctl as XDG_RUNTIME_DIR, so its runs share this directory and not the user's
    // own.
    PrivateRuntimeDir m_runtime;
    // Lives as long as the test object, so the files made by init() stay from row to row.
    QTemporaryDir m_files;
    // Set from init() to cleanup(). environment() and expand() dereference it, so neither may be
    // called while a table is being filled.
    std::unique_ptr<DeviceSimulator> m_sim;
};

void TestCtl::init()
{
    // A new device for each row: the expected delay of 20 and the factory password in the tables
    // hold only because an earlier "params set" went to a device that is gone.
    m_sim = startSimulator(Channels, Baud);
    // Seven digits, one fewer than a password needs. Opening with WriteOnly truncates, so writing
    // the file again for each row leaves the same content. The data reaches the disk when the
    // QFile is destroyed at the end of init(), before a test starts the program.
    QFile shortPassword(m_files.filePath(QStringLiteral("short")));
    QVERIFY(shortPassword.open(QIODevice::WriteOnly));
    shortPassword.write("1234567\n");
    QFile blankAfter(m_files.filePath(QStringLiteral("blank-after")));
    QVERIFY(blankAfter.open(QIODevice::WriteOnly));
    // Eight good digits, then one newline more than the accepted input "87654321\n" has. This
    // tells a check of the whole file from one that looks at the first line alone.
    blankAfter.write("12345678\n\n");
    const QByteArray fifo = QFile::encodeName(m_files.filePath(QStringLiteral("fifo")));
    // The directory outlives the row, so from the second row on the FIFO is already there and
    // mkfifo would fail. The existence test comes first for that reason.
    QVERIFY(QFile::exists(QFile::decodeName(fifo)) || ::mkfifo(fifo.constData(), 0600) == 0);
}

void TestCtl::cleanup()
{
    // Destroying the simulator here also covers a test that returned early at a failed check,
    // since Qt Test calls cleanup() then too.
    m_sim.reset();
}

QProcessEnvironment TestCtl::environment() const
{
    // The inherited environment is the base, and the inserts below override it. Tests that need
    // more, such as a cache directory, add to the copy they get back.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // Never the usual candidates: those include the machine's own ports.
    env.insert(QStringLiteral("TX8_PORTS"), m_sim->devicePath());
    // LC_ALL outranks the other locale variables, so the machine's language settings cannot change
    // the messages the tables compare or the encoding they are decoded from.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

// Qt Test calls a _data slot before init(), when there is no simulator and so no device path to
// put in the table. Rows therefore hold placeholders that are filled in when the row runs. The
// list is taken by value, so the caller's copy keeps them.
QStringList TestCtl::expand(QStringList args) const
{
    for (QString &a : args) {
        // The replacement works inside a longer text as well, so "port=%PORT" and the list
        // "%FILES/missing,%PORT" both come out right.
        a.replace(QLatin1String("%PORT"), m_sim->devicePath());
        a.replace(QLatin1String("%FILES"), m_files.path());
    }
    return args;
}

// Takes over the slave descriptor: it is closed here whether or not the program started, and the
// caller must not use it again. The process belongs to the caller and is still running on return,
// waiting for its password.
QString TestCtl::startAtPasswordPrompt(QProcess &ctl, int slave) const
{
    ctl.setProcessEnvironment(environment());
    // The modifier runs in the child just before the program is loaded, after QProcess has set up
    // its own pipes. So dup2 puts the terminal in place of the input pipe, and the core limit does
    // not touch the test process.
    ctl.setChildProcessModifier([slave]() {
        ::dup2(slave, STDIN_FILENO);
        const rlimit noCore = {0, 0}; // SIGQUIT would leave a core file
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    ctl.start(QStringLiteral(TX8CTL_PATH), expand({"--port", "%PORT", "--baud", QString::number(Baud), "params",
                                                   "set", "--password-file", "-"}));
    // The slave may be closed here only once the child has been started, because the child gets
    // the terminal by inheriting this descriptor.
    const bool started = ctl.waitForStarted();
    ::close(slave);
    if (!started)
        return QString();
    // waitForReadyRead() watches the current read channel, which is standard output by default.
    // Without this the wait would not notice the prompt.
    ctl.setReadChannel(QProcess::StandardError);
    QString err;
    // The prompt may arrive in pieces, so the search is made in the collected text and not in the
    // latest piece.
    while (!err.contains(QStringLiteral("Password"))) {
        if (!ctl.waitForReadyRead(300000))
            return QString();
        // This takes the text out of the process's buffer. A caller that wants all of standard
        // error has to append later output to the returned text.
        err += QString::fromUtf8(ctl.readAllStandardError());
    }
    return err;
}

void TestCtl::runsCommand_data()
{
    // The columns are matched by position with the << values of each row and by name with QFETCH
    // in runsCommand(). A new column therefore needs a value in every row.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");      // standard input
    QTest::addColumn<int>("fault");             // SimFault
    QTest::addColumn<int>("faultCommand");      // 0: every command
    // 0 is success, 1 a device that answered but not as asked, 2 a device that did not answer, 3 a
    // port that could not be used, and 64 a usage error.
    QTest::addColumn<int>("exitCode");
    // 47 reads the channel states, 44 and 45 switch a channel on and off, 40 reads the parameters
    // and 41 writes them. An empty text asserts that the device received nothing.
    QTest::addColumn<QByteArray>("sent");       // command codes the device received
    // runsCommand() picks the reading by whether the arguments contain "--json". A text entry must
    // equal a whole line of the output, not just a part of one.
    QTest::addColumn<QStringList>("outHas");    // text lines, or "path=value" in JSON
    QTest::addColumn<QStringList>("errHas");
    // Compared as they stand, without expand(), so a placeholder in this column would never match.
    QTest::addColumn<QStringList>("errLacks");

    // Naming the port and the rate removes the search, so the sent commands start with a single
    // 47. Rows about the search leave one or both out.
    const QStringList port = {QStringLiteral("--port"), QStringLiteral("%PORT"),
                              QStringLiteral("--baud"), QString::number(Baud)};
    const QStringList json = port + QStringList{QStringLiteral("--json")};
    const int none = int(SimFault::None);
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    using L = QStringList;

    // Every command, in text and JSON.
    row("search, text") << L{"search"} << QByteArray() << none << 0 << 0 << QByteArray("474747")
        << L{"port: %PORT", "baud: 38400", "model: Mirvex Tarnix16", "channels: 16"} << L() << L();
    // Three reads for one answer: 115200 and 57600 bring no reply, 38400 does.
    row("search, json") << L{"--json", "search"} << QByteArray() << none << 0 << 0 << QByteArray("474747")
        << L{"command=search", "port=%PORT", "baud=38400", "model=Mirvex Tarnix16", "channels=16", "exit=0"}
        << L() << L();
    // One read of the channels (47), then one of the parameters (40). The password is asked for
    // here in its masked form, which is what a user gets without --show-password.
    row("status, text") << port + L{"status"} << QByteArray() << none << 0 << 0 << QByteArray("4740")
        << L{"sound: on", "local-keyboard: off", "soft: on", "restore: off", "delay: 20",
             "password: ********", "channel 16: off"}
        << L() << L();
    // The states array counts from 0 while channels count from 1, so states.15 is channel 16.
    row("status, json, password shown") << json + L{"status", "--show-password"} << QByteArray() << none << 0 << 0
        << QByteArray("4740")
        << L{"command=status", "params.password=12345678", "params.delay=20", "params.sound=true",
             "params.localKeyboard=false", "states.15=false", "channels=16"}
        << L() << L();
    // After the first read each channel gets its own switch and read-back: 47, then 44 47 for
    // channel 3, then 44 47 for channel 16.
    row("on, text") << port + L{"on", "3", "16"} << QByteArray() << none << 0 << 0 << QByteArray("4744474447")
        << L{"channel 3: on (confirmed)", "channel 16: on (confirmed)"} << L() << L();
    row("off, json") << json + L{"off", "3"} << QByteArray() << none << 0 << 0 << QByteArray("474547")
        << L{"command=off", "switched.0.channel=3", "switched.0.on=false", "switched.0.confirmed=true",
             "states.2=false", "channels=16", "model=Mirvex Tarnix16"}
        << L() << L();
    // Without a rate, channel reads find it: 115200, 57600, then 38400.
    row("on, port without a rate") << L{"--port", "%PORT", "on", "3"} << QByteArray() << none << 0 << 0
        << QByteArray("4747474447") << L{"channel 3: on (confirmed)"} << L() << L();
    // Channel 2 appears twice and is switched twice: 47, then 44 47, 45 47, 45 47. The third
    // entry, switched.2, is the second order for channel 2, so orders for the same channel are
    // neither merged nor sorted.
    row("set, in the order given") << json + L{"set", "2=on", "1=off", "2=off"} << QByteArray() << none << 0 << 0
        << QByteArray("47444745474547")
        << L{"command=set", "switched.0.on=true", "switched.2.channel=2", "switched.2.on=false", "states.1=false"}
        << L() << L();
    row("params, text") << port + L{"params"} << QByteArray() << none << 0 << 0 << QByteArray("4740")
        << L{"delay: 20", "password: ********"} << L() << L();
    // The record is written as a whole, so the program reads it (40), changes the named fields,
    // writes it (41) and reads it back (40). params.soft was not named and must keep the value
    // true that was read.
    row("params set, json, password from stdin") << json + L{"params", "set", "--delay", "7", "--local-keyboard",
                                                              "on", "--sound", "off", "--password-file", "-",
                                                              "--show-password"}
        << QByteArray("87654321\n") << none << 0 << 0 << QByteArray("47404140")
        << L{"command=params set", "params.delay=7", "params.localKeyboard=true", "params.sound=false",
             "params.soft=true", "params.password=87654321", "exit=0"}
        << L() << L();
    // The frame's second byte counts itself and what follows it: 03 covers 03 47 11. In the reply
    // 0D is 13: four bytes shown, 0D 00 05 14, and nine masked, which are the eight password bytes
    // and the last byte of the frame. 14 is the delay of 20.
    row("trace masks the password") << port + L{"--trace", "status"} << QByteArray() << none << 0 << 0
        << QByteArray("4740") << L{"delay: 20"}
        << L{"38400 > E2 03 47 11", "38400 > E2 03 40 92", "38400 < E2 0D 00 05 14 ** ** ** ** ** ** ** ** **"}
        << L{"01 02 03 04 05 06 07 08"};
    // The input has no newline at its end and is still accepted. Both passwords must stay out of
    // the trace: the new one in the written frame, and the old one in the reply to the read before
    // it.
    row("trace masks the written password") << port + L{"--trace", "params", "set", "--delay", "20",
                                                         "--password-file", "-"}
        << QByteArray("87654321") << none << 0 << 0 << QByteArray("474041") + QByteArray("40")
        << L{"password: ********"} << L{"38400 > E2 0D 41 05 14 ** ** ** ** ** ** ** ** **"}
        << L{"08 07 06 05 04 03 02 01", "01 02 03 04 05 06 07 08"};

    // cycle: off, the wait, on, each confirmed; no further than a step that failed.
    row("cycle, json") << json + L{"cycle", "3", "--off", "50"} << QByteArray() << none << 0 << 0
        << QByteArray("4745474447")
        << L{"command=cycle", "offMs=50", "switched.0.channel=3", "switched.0.on=false", "switched.0.confirmed=true",
             "switched.1.on=true", "switched.1.confirmed=true", "states.2=true", "exit=0"}
        << L() << L();
    row("cycle, text, the default wait") << port + L{"cycle", "3"} << QByteArray() << none << 0 << 0
        << QByteArray("4745474447") << L{"channel 3: off (confirmed)", "channel 3: on (confirmed)"} << L() << L();
    // The fault hits only the off command. A read-back still follows the refusal (47 45 47), but
    // there is no 44: after a failed off the cycle does not go on to the on.
    row("cycle, off refused: never switched on") << json + L{"cycle", "3", "--off", "0"} << QByteArray()
        << int(SimFault::BadStatus) << int(tvx::CmdChannelOff) << 1 << QByteArray("474547")
        << L{"switched.0.on=false", "exit=1"} << L{"the device answered switching channel 3 off with an error"}
        << L();
    // Only the on command goes unanswered. The program reads back even so, and that read is what
    // gives states.2=false. Exit 2 sets the missing reply apart from a refusal, which gives 1.
    row("cycle, no reply to the on") << json + L{"cycle", "3", "--off", "0"} << QByteArray() << int(SimFault::Silence)
        << int(tvx::CmdChannelOn) << 2 << QByteArray("4745474447")
        << L{"switched.1.on=true", "switched.1.confirmed=false", "states.2=false", "exit=2"}
        << L{"no reply from the device to switching channel 3 on"} << L();
    // How many channels there are is known only from the device, so this usage error comes after
    // one read, and before any switching.
    row("cycle of a channel the device lacks") << json + L{"cycle", "17"} << QByteArray() << none << 0 << 64
        << QByteArray("47") << L{"error=channel 17 does not exist: the device has 16 channels"} << L() << L();
    row("cycle without a channel") << port + L{"cycle"} << QByteArray() << none << 0 << 64 << QByteArray() << L()
        << L{"\"cycle\" needs one channel number"} << L();
    // One past the upper bound. It is rejected from the arguments alone, so the device receives
    // nothing.
    row("cycle, off time beyond the bound") << port + L{"cycle", "3", "--off", "600001"} << QByteArray() << none << 0
        << 64 << QByteArray() << L() << L{"--off: 600001 is not a number of milliseconds from 0 to 600000"} << L();
    row("--off with another command") << port + L{"on", "3", "--off", "10"} << QByteArray() << none << 0 << 64
        << QByteArray() << L() << L{"--off belongs to \"cycle\""} << L();

    // The device answers, but not as asked.
    row("refused switch, read-back differs") << json + L{"on", "3"} << QByteArray() << int(SimFault::RefuseSwitches)
        << 0 << 1 << QByteArray("474447") << L{"switched.0.confirmed=false", "exit=1"}
        << L{"switching channel 3 on: the device reads back off"} << L();
    // The channel read is still answered, since the fault is tied to the parameter read. An answer
    // with an error status gives exit 1, not the 2 of a silent device.
    row("error status to the parameter read") << port + L{"params"} << QByteArray() << int(SimFault::BadStatus)
        << int(tvx::CmdReadParams) << 1 << QByteArray("4740") << L()
        << L{"the device answered the parameter read with an error"} << L();

    // No device, or one that stops answering part-way.
    row("no device") << port + L{"status"} << QByteArray() << int(SimFault::Silence) << 0 << 2 << QByteArray("47")
        << L() << L{"no device answered: %PORT: no reply at 38400 baud"} << L();
    // The switch brings no reply, yet a read-back follows it. The channel stays unconfirmed and
    // the exit code reports the silence.
    row("silent after the switch") << json + L{"on", "3"} << QByteArray() << int(SimFault::Silence)
        << int(tvx::CmdChannelOn) << 2 << QByteArray("474447")
        << L{"switched.0.confirmed=false", "exit=2"} << L{"no reply from the device to switching channel 3 on"}
        << L();
    // Here the run ends at the unanswered write: 47 40 41 with no second 40, unlike a switch,
    // which is read back even after silence.
    row("silent at the parameter write") << port + L{"params", "set", "--soft", "off"} << QByteArray()
        << int(SimFault::Silence) << int(tvx::CmdWriteParams) << 2 << QByteArray("474041") << L()
        << L{"no reply from the device to the parameter write"} << L();

    // The port cannot be opened.
    row("port cannot be opened") << L{"--port", "%FILES/missing", "on", "1"} << QByteArray() << none << 0 << 3
        << QByteArray() << L() << L{"the port %FILES/missing cannot be opened: there is no such port"}
        << L{"Ошибка", "CreateFile"};
    // The path exists and can be opened, so the message has to name the real reason and not claim
    // that the port is missing.
    row("a file that is no serial port") << L{"--port", "/dev/null", "status"} << QByteArray() << none << 0 << 3
        << QByteArray() << L() << L{"the port /dev/null cannot be opened: /dev/null is not a serial port"}
        << L{"no such port"};
    // When none of the listed ports opens, the exit code is 3. The JSON document is written all
    // the same and carries the code.
    row("no port of the list opens") << L{"--json", "--ports", "%FILES/missing", "status"} << QByteArray() << none << 0
        << 3 << QByteArray() << L{"exit=3", "command=status"}
        << L{"no port could be used: %FILES/missing: cannot be opened: there is no such port"} << L();
    // One port that opened is enough to make this exit 2 and not 3, although the other is missing.
    // The ten reads are one for each rate tried on the silent port.
    row("each port of a search with its reason") << L{"--ports", "%FILES/missing,%PORT", "status"} << QByteArray()
        << int(SimFault::Silence) << 0 << 2 << QByteArray("47474747474747474747") << L()
        << L{"no device answered: %FILES/missing: cannot be opened: there is no such port",
             "; %PORT: no reply at " + Expected::RatesText + " baud"}
        << L{"Ошибка", "CreateFile"};

    // Usage errors: a clear message, exit 64, nothing switched or written.
    row("channel 0") << port + L{"on", "0"} << QByteArray() << none << 0 << 64 << QByteArray() << L()
        << L{"channel 0 does not exist", "Try 'tx8ctl --help'"} << L();
    // The first order, 1=on, is valid, but it must not be carried out: the whole list is checked
    // against the channel count before the first switch, so the device sees only the 47.
    row("beyond the channel count") << json + L{"set", "1=on", "17=on"} << QByteArray() << none << 0 << 64
        << QByteArray("47") << L{"exit=64", "error=channel 17 does not exist: the device has 16 channels"} << L()
        << L();
    // The leading dash must not turn the number into an option, or the user would be told of an
    // unknown option and not of a wrong channel.
    row("negative channel") << port + L{"on", "-1"} << QByteArray() << none << 0 << 64 << QByteArray() << L()
        << L{"channel -1 does not exist: channels are counted from 1"} << L{"Unknown option"};
    row("port given twice") << port + L{"--port", "%FILES/missing", "status"} << QByteArray() << none << 0 << 64
        << QByteArray() << L() << L{"--port is given more than once"} << L();
    // Ports on the network are looked for only by a search's list, never
    // for one named port; the usage error comes before any look.
    row("--discover with one port") << port + L{"--discover", "status"} << QByteArray() << none << 0 << 64
        << QByteArray() << L() << L{"--discover adds ports to the search's list; it does not go with --port"} << L();
    row("discover reaches no port") << port + L{"discover"} << QByteArray() << none << 0 << 64 << QByteArray() << L()
        << L{"--port does not go with \"discover\""} << L();
    // The value lies below the lower bound of 100, so the command ends before it looks for
    // anything.
    row("discover's timeout out of range") << L{"discover", "--timeout", "50"} << QByteArray() << none << 0 << 64
        << QByteArray() << L() << L{"--timeout: 50 is not a number of milliseconds from 100 to 60000"} << L();
    row("help as json") << L{"--json", "on", "--help"} << QByteArray() << none << 0 << 0 << QByteArray()
        << L{"command=on", "exit=0"} << L() << L();
    // The message must name the rule without quoting the file's content, even though the first
    // line alone would be a good password.
    row("password file with blank lines after it") << port + L{"params", "set", "--password-file", "%FILES/blank-after"}
        << QByteArray() << none << 0 << 64 << QByteArray() << L()
        << L{"--password-file: the password must be exactly eight digits"} << L{"12345678"};
    // Opening a FIFO for reading normally blocks until somebody opens it for writing. This row
    // ends only if the program gives up waiting by itself.
    row("password FIFO that nobody writes to") << port + L{"params", "set", "--password-file", "%FILES/fifo"}
        << QByteArray() << none << 0 << 64 << QByteArray() << L()
        << L{"--password-file: nothing came from %FILES/fifo"} << L();
    row("unknown command") << port + L{"frob"} << QByteArray() << none << 0 << 64 << QByteArray() << L()
        << L{"unknown command \"frob\""} << L();
    // The delay travels in a single byte of the parameter record, so 255 is the largest value, and
    // 256 must be refused rather than cut to 0.
    row("delay 256") << port + L{"params", "set", "--delay", "256"} << QByteArray() << none << 0 << 64
        << QByteArray() << L() << L{"--delay: 256 is not a number of milliseconds from 0 to 255"} << L();
    row("password file of seven digits") << port + L{"params", "set", "--password-file", "%FILES/short"}
        << QByteArray() << none << 0 << 64 << QByteArray() << L()
        << L{"--password-file: the password must be exactly eight digits"} << L{"1234567"};
    row("password on the command line") << port + L{"params", "set", "--password", "12345678"} << QByteArray()
        << none << 0 << 64 << QByteArray() << L() << L{"Unknown option 'password'"} << L();
    row("set without on or off") << port + L{"set", "3=maybe"} << QByteArray() << none << 0 << 64 << QByteArray()
        << L() << L{"\"3=maybe\" is not N=on or N=off"} << L();
    row("option of another command") << port + L{"status", "--interval", "100"} << QByteArray() << none << 0 << 64
        << QByteArray() << L() << L{"--interval belongs to \"watch\""} << L();
    // With --json the usage error goes into the document on standard output, in the field "error",
    // so a script has one place to look.
    row("usage error as json") << json + L{"off", "x"} << QByteArray() << none << 0 << 64 << QByteArray()
        << L{"command=off", "exit=64", "error=\"x\" is not a channel number"} << L() << L();

    // Help on every command, nothing sent.
    const QList<std::pair<const char *, const char *>> usages = {
        {"search", ""}, {"status", ""}, {"on", " N..."}, {"off", " N..."}, {"set", " N=on|off..."},
        {"params", ""}, {"watch", " [--interval MS]"}, {"cycle", " N [--off MS]"}};
    // Adds one row per command, named after it. The usage text has to match a whole line of the
    // output, so a change to a command's argument hint must be made in the list above too.
    for (const auto &[command, arguments] : usages)
        QTest::addRow("help of %s", command)
            << L{command, "--help"} << QByteArray() << none << 0 << 0 << QByteArray()
            << L{QStringLiteral("Usage: tx8ctl [OPTIONS] %1%2").arg(QLatin1String(command), QLatin1String(arguments))}
            << L() << L();
}

// Runs one row in a fixed order: set the fault, run the program to its end, then check the way it
// ended, the frames the device received, standard output and standard error. Nothing is compared
// while the program still runs, so the record of frames is complete.
void TestCtl::runsCommand()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, fault);
    QFETCH(int, faultCommand);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, outHas);
    QFETCH(QStringList, errHas);
    QFETCH(QStringList, errLacks);

    // The fault must be in place before the program starts, or the first frames would meet a
    // healthy device.
    m_sim->edit([&](DeviceModel &m) { m.setFault(SimFault(fault), 0, quint8(faultCommand)); });
    QProcess ctl;
    ctl.setProcessEnvironment(environment());
    ctl.start(QStringLiteral(TX8CTL_PATH), expand(args));
    QVERIFY(ctl.waitForStarted());
    ctl.write(input);
    // The channel closes once the input has been written, and the program then sees the end of its
    // input. Without this a command reading the password from standard input could wait for more.
    ctl.closeWriteChannel();
    QVERIFY(ctl.waitForFinished(300000));
    const QString out = QString::fromUtf8(ctl.readAllStandardOutput());
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    // Attached to the failure messages, because the exit code alone rarely tells what went wrong
    // in a separate process.
    const QString context = QStringLiteral("stdout:\n%1\nstderr:\n%2").arg(out, err);

    // Checked before the exit code, which means something else when the process ended by a signal.
    QVERIFY2(ctl.exitStatus() == QProcess::NormalExit, qPrintable(context));
    QVERIFY2(ctl.exitCode() == exitCode, qPrintable(QStringLiteral("exit %1\n").arg(ctl.exitCode()) + context));
    QCOMPARE(sentCommands(*m_sim), sent);

    if (args.contains(QStringLiteral("--json"))) {
        QJsonParseError error;
        // All of standard output is parsed as one document, so a stray line of text before or
        // after it fails the row.
        const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(context));
        // The default of -1 keeps a missing "exit" field from passing as 0 in the rows that expect
        // success.
        QCOMPARE(doc.object().value(QStringLiteral("exit")).toInt(-1), exitCode);
        for (const QString &expected : expand(outHas)) {
            // Split at the first equals sign, so the expected value may itself contain one.
            const int eq = expected.indexOf(QLatin1Char('='));
            const QJsonValue v = at(doc.object(), expected.left(eq));
            // Turns the JSON value into the table's text form: true or false for booleans, whole
            // digits for numbers, and the text itself for strings. A fraction would not survive
            // toInt(), so the table can hold whole numbers only.
            const QString value = v.isBool() ? (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                : v.isDouble()             ? QString::number(v.toInt())
                                           : v.toString();
            QVERIFY2(value == expected.mid(eq + 1), qPrintable(expected + QStringLiteral(" in\n") + out));
        }
    } else {
        const QStringList lines = out.split(QLatin1Char('\n'));
        for (const QString &expected : expand(outHas))
            QVERIFY2(lines.contains(expected), qPrintable(expected + QStringLiteral(" in\n") + context));
    }
    // Standard error is searched for parts of its text, unlike the whole lines of standard output,
    // so a row can name just the piece of a message that matters.
    for (const QString &expected : expand(errHas))
        QVERIFY2(err.contains(expected), qPrintable(expected + QStringLiteral(" in\n") + context));
    for (const QString &unwanted : errLacks)
        QVERIFY2(!err.contains(unwanted), qPrintable(unwanted + QStringLiteral(" in\n") + context));
}

void TestCtl::watchStreamsChanges_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("deviceFallsSilent"); // else the watch is interrupted
    QTest::addColumn<int>("exitCode");
    // The two ways a watch ends: a lost device is a failure with exit 2, while an interruption by
    // the user is the normal end and gives 0.
    QTest::newRow("json, device falls silent") << true << true << 2;
    QTest::newRow("text, interrupted") << false << false << 0;
}

void TestCtl::watchStreamsChanges()
{
    QFETCH(bool, json);
    QFETCH(bool, deviceFallsSilent);
    QFETCH(int, exitCode);

    // The short interval of 20 ms makes the watch poll often, so a change at the device shows up
    // soon. The path is put in directly, since these arguments do not go through expand().
    QStringList args = {QStringLiteral("--port"), m_sim->devicePath(), QStringLiteral("watch"),
                        QStringLiteral("--interval"), QStringLiteral("20")};
    if (json)
        args << QStringLiteral("--json");
    QProcess ctl;
    ctl.setProcessEnvironment(environment());
    ctl.start(QStringLiteral(TX8CTL_PATH), args);
    QVERIFY(ctl.waitForStarted());

    // Reads whole lines until one satisfies the test; the process is killed
    // by QProcess's destructor if a check fails before it ends.
    QString out;
    // The output is kept and not consumed, so each search covers everything said since the start.
    // It gives false when five minutes pass without output or when the process ends first.
    auto waitForLine = [&](const QString &wanted) {
        while (!out.contains(wanted)) {
            if (!ctl.waitForReadyRead(300000))
                return false;
            out += QString::fromUtf8(ctl.readAllStandardOutput());
        }
        return true;
    };
    // In text form the line of channel 16 closes the opening list, so waiting for it ensures that
    // all sixteen states are out before the change is made.
    const QString firstState = json ? QStringLiteral("\"event\":\"states\"") : QStringLiteral(" channel 16: off");
    QVERIFY2(waitForLine(firstState), qPrintable(out));

    // Someone at the device switches channel 5 on.
    m_sim->edit([](DeviceModel &m) { m.setChannelState(4, true); });
    // The JSON text is matched literally and so depends on the order of the keys: channel, event,
    // on. The newline in the text form makes sure that a complete line has arrived.
    const QString change = json ? QStringLiteral("{\"channel\":5,\"event\":\"change\",\"on\":true,")
                                : QStringLiteral(" channel 5: on\n");
    QVERIFY2(waitForLine(change), qPrintable(out));

    if (deviceFallsSilent)
        m_sim->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    else
        ctl.terminate();
    QVERIFY(ctl.waitForFinished(300000));
    // Fetches what came between the last wait and the end, which includes the closing "lost"
    // object of the JSON stream.
    out += QString::fromUtf8(ctl.readAllStandardOutput());
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), exitCode);

    const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
    if (json) {
        // A stream of objects, one a line.
        for (const QString &line : lines)
            QVERIFY2(QJsonDocument::fromJson(line.toUtf8()).isObject(), qPrintable(line));
        // A script reading the stream learns of the lost device from the last object, which
        // repeats the exit code.
        const QJsonObject last = QJsonDocument::fromJson(lines.last().toUtf8()).object();
        QCOMPARE(last.value(QStringLiteral("event")).toString(), QStringLiteral("lost"));
        QCOMPARE(last.value(QStringLiteral("exit")).toInt(), 2);
    } else {
        // The states once, then only the change.
        QCOMPARE(lines.size(), Channels + 1);
    }
}

void TestCtl::cycleEndedDuringTheWaitSaysWhereItLeftTheChannel_data()
{
    QTest::addColumn<int>("signal");
    // The signal's name as the JSON field "interrupted" must give it.
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM");
    QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("SIGINT");
    QTest::newRow("SIGHUP") << int(SIGHUP) << QStringLiteral("SIGHUP");
}

// A signal while the channel is off: nothing more is switched, the document
// says the channel is left off, the port is free for the next run, and the
// program ends by that signal, long before the wait would have.
void TestCtl::cycleEndedDuringTheWaitSaysWhereItLeftTheChannel()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    // Index 2 is channel 3. It starts switched on, so finding it off later proves that the cycle's
    // first half took place.
    m_sim->edit([](DeviceModel &m) { m.setChannelState(2, true); });
    QProcess ctl;
    ctl.setProcessEnvironment(environment());
    QElapsedTimer clock;
    clock.start();
    // A wait of 60 seconds leaves ample time to send the signal while the channel is off, and lets
    // the clock below show that the wait was cut short.
    ctl.start(QStringLiteral(TX8CTL_PATH), {QStringLiteral("--json"), QStringLiteral("--port"), m_sim->devicePath(),
                                            QStringLiteral("--baud"), QString::number(Baud), QStringLiteral("cycle"),
                                            QStringLiteral("3"), QStringLiteral("--off"), QStringLiteral("60000")});
    QVERIFY(ctl.waitForStarted());
    // The off and its read-back have reached the device: the wait has begun.
    QTRY_VERIFY_WITH_TIMEOUT(sentCommands(*m_sim) == "474547", 30000);
    // Confirms on the device itself that the signal is sent while the channel is off.
    QVERIFY(!m_sim->model().channelState(2));
    ::kill(pid_t(ctl.processId()), signal);
    QVERIFY(ctl.waitForFinished(30000));
    QVERIFY(clock.elapsed() < 60000);
    const QByteArray out = ctl.readAllStandardOutput();
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    // QProcess reports a process ended by a signal as CrashExit, with the signal number as its
    // exit code. An ordinary exit with 128 plus the number would fail here.
    QCOMPARE(ctl.exitStatus(), QProcess::CrashExit);
    QCOMPARE(ctl.exitCode(), signal);

    const QJsonObject doc = QJsonDocument::fromJson(out).object();
    QVERIFY2(!doc.isEmpty(), out.constData());
    QCOMPARE(doc.value(QStringLiteral("interrupted")).toString(), name);
    // The document uses the shell's convention: SIGTERM, 15, gives 143, SIGINT gives 130 and
    // SIGHUP 129.
    QCOMPARE(doc.value(QStringLiteral("exit")).toInt(), 128 + signal);
    // The default of true makes a missing entry fail, since the expected value is false.
    QCOMPARE(at(doc, QStringLiteral("states.2")).toBool(true), false);
    // One entry, the off. The on was not begun and must not be listed as if it had been tried.
    QCOMPARE(doc.value(QStringLiteral("switched")).toArray().size(), 1);
    QVERIFY2(doc.value(QStringLiteral("error")).toString().endsWith(QStringLiteral("channel 3 is left off")),
             out.constData());
    QVERIFY2(err.contains(QStringLiteral("channel 3 is left off")), qPrintable(err));
    // Compared again after the end: no 44 was sent between the signal and the exit.
    QCOMPARE(sentCommands(*m_sim), QByteArray("474547"));
    QVERIFY(!m_sim->model().channelState(2));

    // The port was let go: the next run opens it.
    QString nextOut, nextErr;
    QCOMPARE(run({QStringLiteral("--port"), m_sim->devicePath(), QStringLiteral("--baud"), QString::number(Baud),
                  QStringLiteral("status")},
                 environment(), &nextOut, &nextErr),
             0);
}

void TestCtl::searchTriesPortsAndRatesInTheWindowsOrder()
{
    // A port that opens but stays silent, then the device at 9600 baud.
    auto silent = startSimulator(Channels, Baud);
    silent->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    // It differs from the silent port in both channel count and rate, so the output shows which of
    // the two was used.
    auto device = startSimulator(8, 9600);
    QProcessEnvironment env = environment();
    // Replaces the port of m_sim, which plays no part in this test. The order in the list is the
    // order of the search.
    env.insert(QStringLiteral("TX8_PORTS"), silent->devicePath() + QLatin1Char(',') + device->devicePath());

    QProcess ctl;
    ctl.setProcessEnvironment(env);
    ctl.start(QStringLiteral(TX8CTL_PATH), {QStringLiteral("on"), QStringLiteral("8")});
    QVERIFY(ctl.waitForFinished(300000));
    const QString out = QString::fromUtf8(ctl.readAllStandardOutput());
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(ctl.exitCode() == 0, qPrintable(out + err));

    const QList<qint32> &every = Expected::Rates;
    // Compares all the frames, not a merged list, so this also shows that the silent port got
    // exactly one read per rate.
    QCOMPARE(silent->receivedLineBauds(), every);
    // Only the start is compared, because the switch and its read-back add more frames at the rate
    // that was found.
    QCOMPARE(device->receivedLineBauds().mid(0, 5), every.mid(0, 5));
    QVERIFY(out.contains(QStringLiteral("port: ") + device->devicePath() + QStringLiteral("\nbaud: 9600\n")));
    QVERIFY(out.contains(QStringLiteral("channel 8: on (confirmed)")));
    QVERIFY(err.contains(QStringLiteral("found the device on %1 at 9600 baud").arg(device->devicePath())));
    // Index 7 is channel 8, the last one this device has.
    QVERIFY(device->model().channelState(7));
}

// Without --baud, the rate the device was last found at on that port comes
// first; a device that has since moved to another rate is still found by the
// search's order after it.
void TestCtl::remembersRateAndFindsMovedDevice()
{
    // A fresh cache directory, so the first run has no remembered rate, and the user's own cache
    // is neither read nor changed.
    QTemporaryDir cache;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    const QStringList status = {QStringLiteral("--port"), QStringLiteral("ttyV0"), QStringLiteral("status")};
    QString out, err;
    const QList<qint32> &every = Expected::Rates;
    {
        // The fixed name lets a second simulator take the place of this one as the same port. The
        // block ends this device's life before the other claims the name.
        auto device = startSimulator(Channels, 9600, QStringLiteral("ttyV0"));
        QCOMPARE(run(status, env, &out, &err), 0);
        QCOMPARE(ratesTried(*device), every.mid(0, every.indexOf(9600) + 1));
        // Without this the frames of the first run would be counted as part of the second.
        device->clearReceived();
        QCOMPARE(run(status, env, &out, &err), 0);
        // The remembered rate is tried first and answers, so no other rate is touched.
        QCOMPARE(ratesTried(*device), QList<qint32>{9600});
    }
    auto moved = startSimulator(Channels, 38400, QStringLiteral("ttyV0"));
    QCOMPARE(run(status, env, &out, &err), 0);
    QVERIFY2(out.contains(QStringLiteral("baud: 38400")), qPrintable(out + err));
    // The stale 9600 comes first and fails, then the usual order starts from its top and stops at
    // 38400, where the device now is.
    QCOMPARE(ratesTried(*moved), (QList<qint32>{9600, 115200, 57600, 38400}));
    moved->clearReceived();
    QCOMPARE(run(status, env, &out, &err), 0);
    QCOMPARE(ratesTried(*moved), QList<qint32>{38400});
    // The file holds the port's name and its rate, and nothing else.
    QFile file(cache.filePath(QStringLiteral("tx8ctl/rates")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One line for the port: the new rate has replaced 9600 and was not added after it.
    QCOMPARE(file.readAll(), QByteArray("tx8ctl rates 1\n38400 ttyV0\n"));
    // The mask leaves just the read bits of group and others, and neither may be set.
    QCOMPARE(int(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)), 0);
}

int TestCtl::run(const QStringList &args, const QProcessEnvironment &env, QString *out, QString *err)
{
    QProcess ctl;
    ctl.setProcessEnvironment(env);
    ctl.start(QStringLiteral(TX8CTL_PATH), expand(args));
    ctl.closeWriteChannel();
    // On a timeout the process is still running, and the destructor of QProcess kills it on
    // return.
    if (!ctl.waitForFinished(300000))
        return -1;
    *out = QString::fromUtf8(ctl.readAllStandardOutput());
    *err = QString::fromUtf8(ctl.readAllStandardError());
    // After a signal exitCode() holds the signal's number, which could pass for a real exit code.
    // That case is therefore reported as -1.
    return ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
}

void TestCtl::searchGoesPastRateRefusedByDriver_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errHas");
    QTest::newRow("search") << QStringList{"search"} << 0 << QString();
    QTest::newRow("given port, every rate") << QStringList{"--port", "%PORT", "search"} << 0 << QString();
    // Asking for the refused rate itself leaves no other rate to go on to, so this ends with 3,
    // the code of a port that cannot be used.
    QTest::newRow("given port and the refused rate") << QStringList{"--port", "%PORT", "--baud", "115200", "search"}
        << 3 << QStringLiteral("the port %PORT refuses the rate 115200 baud");
}

// A driver that cannot make one rate: the port opened, so the device on it
// is still found at its own rate.
void TestCtl::searchGoesPastRateRefusedByDriver()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, errHas);
    QProcessEnvironment env = environment();
    // The library is loaded into tx8ctl alone, through its environment. The test process and its
    // simulator keep the normal behaviour.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(REFUSERATE_PATH));
    env.insert(QStringLiteral("TX8_REFUSE_BAUD"), QStringLiteral("115200"));
    // In the sanitizer build the shim comes before the sanitizer's run-time.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    QString out, err;
    const int code = run(QStringList{"--json"} + args, env, &out, &err);
    QVERIFY2(code == exitCode, qPrintable(out + err));
    if (exitCode == 0) {
        const QJsonObject doc = QJsonDocument::fromJson(out.toUtf8()).object();
        QCOMPARE(doc.value(QStringLiteral("baud")).toInt(), Baud);
        // 115200 is missing because no frame was sent at the refused rate. The search went on to
        // 57600 and found the device at 38400.
        QCOMPARE(m_sim->receivedLineBauds(), QList<qint32>({57600, 38400}));
    }
    QVERIFY2(err.contains(expand({errHas}).first()), qPrintable(err));
}

void TestCtl::switchConfirmedOnlyAtCountReadBefore_data()
{
    QTest::addColumn<int>("readBackBytes"); // the device's record, cut to this
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("confirmed");
    // Its record's first byte (0x05) shows channels 1 and 3 on.
    QTest::newRow("the 10-byte record") << 10 << 1 << false;
    // One byte maps 8 channels. It shows channel 3 on, as asked, but the count differs from the 16
    // read before, so the switch stays unconfirmed.
    QTest::newRow("one byte: 8 channels") << 1 << 1 << false;
    QTest::newRow("three bytes: 24 channels") << 3 << 1 << false;
    // The bytes 05 14 map 16 channels, the expected count. 05 is 101 in binary, so channel 3 reads
    // on and the switch counts as confirmed.
    QTest::newRow("two bytes: the count read before") << 2 << 0 << true;
}

// A device that ignores the switch and reads back a map of another length
// has not confirmed it, whatever that map shows.
void TestCtl::switchConfirmedOnlyAtCountReadBefore()
{
    QFETCH(int, readBackBytes);
    QFETCH(int, exitCode);
    QFETCH(bool, confirmed);
    m_sim->edit([&](DeviceModel &m) {
        // The record is one byte of flags, one of delay and eight of password, ten in all. Read as
        // a channel map, its first byte has the bit of channel 3 set, so a check of that bit alone
        // would be satisfied at every length in the table.
        m.setParams({0x05, 20, {1, 2, 3, 4, 5, 6, 7, 8}});
        m.setFault(SimFault::ForeignReadBack, readBackBytes);
    });
    QString out, err;
    const int code = run({"--json", "--port", "%PORT", "--baud", QString::number(Baud), "on", "3"}, environment(),
                         &out, &err);
    QVERIFY2(code == exitCode, qPrintable(out + err));
    const QJsonObject doc = QJsonDocument::fromJson(out.toUtf8()).object();
    QCOMPARE(at(doc, QStringLiteral("switched.0.confirmed")).toBool(), confirmed);
    QCOMPARE(sentCommands(*m_sim), QByteArray("474447"));
    // One byte is reported as 8 channels and three as 24. Ten bytes would make 80, which is
    // limited to tvx::MaxChannels.
    if (!confirmed)
        QVERIFY2(err.contains(QStringLiteral("the read-back differs: it has %1 channels where the device had 16")
                                  .arg(std::min(8 * readBackBytes, int(tvx::MaxChannels)))),
                 qPrintable(err));
}

// A password typed at a terminal does not show on it.
void TestCtl::typedPasswordIsNotEchoed()
{
    int master = -1;
    int slave = -1;
    // The test keeps the master end and plays the user at the keyboard. The slave end becomes the
    // program's terminal.
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    QProcess ctl;
    QString err = startAtPasswordPrompt(ctl, slave);
    QVERIFY2(!err.isEmpty(), "no password prompt");
    // Typed only after the prompt, when the echo is already off. Sent earlier, the digits could be
    // echoed by the terminal before the program had a chance to stop it.
    QVERIFY(::write(master, "24681357\n", 9) == 9);
    QVERIFY(ctl.waitForFinished(300000));
    err += QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(ctl.exitCode() == 0, qPrintable(err));

    QByteArray echoed;
    char buffer[256];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // The master no longer blocks, so the loop ends when nothing is left to read. It also ends on
    // the error that a master gives once the other side is closed.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        echoed.append(buffer, int(n));
    ::close(master);
    // Looks for the first four digits, so that a partial echo is caught as well.
    QVERIFY2(!echoed.contains("2468"), echoed.constData());
    // The device holds each digit as a number, so the first one is 2 and not the character code of
    // "2". This shows that the typed password really arrived.
    QCOMPARE(m_sim->model().params().PassWord[0], quint8(2));
}

void TestCtl::signalAtPasswordPromptGivesEchoBack_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT (Ctrl-C)") << int(SIGINT);
    QTest::newRow("SIGQUIT (Ctrl-Backslash)") << int(SIGQUIT);
    QTest::newRow("SIGHUP (the terminal closed)") << int(SIGHUP);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// Ended at the password prompt, tx8ctl leaves the terminal as it found it:
// its echo on, or the user's shell shows nothing of what is typed next. The
// signal still ends it (the caller sees which), and nothing reaches the
// device.
void TestCtl::signalAtPasswordPromptGivesEchoBack()
{
    QFETCH(int, signal);
    int master = -1;
    int slave = -1;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    // Asks through the master end, which stays open here after the slave was handed over, so the
    // same check works before, during and after the run.
    auto echoing = [master]() {
        termios now{};
        return ::tcgetattr(master, &now) == 0 && (now.c_lflag & ECHO) != 0;
    };
    // The echo must be on at the start, or finding it on at the end would prove nothing.
    QVERIFY(echoing());
    QProcess ctl;
    QString err = startAtPasswordPrompt(ctl, slave);
    QVERIFY2(!err.isEmpty(), "no password prompt");
    // Shows that the program did turn the echo off, so the last check sees a real restoration.
    QVERIFY(!echoing());
    ::kill(pid_t(ctl.processId()), signal);
    QVERIFY(ctl.waitForFinished(300000));
    // Restoring the terminal must not turn the signal into an ordinary exit: the caller still sees
    // a death by that signal, with its number as the code.
    QCOMPARE(ctl.exitStatus(), QProcess::CrashExit);
    QCOMPARE(ctl.exitCode(), signal);
    QVERIFY2(echoing(), "the terminal was left without echo");
    ::close(master);
    // The password is read before the port is used, so ending at the prompt leaves the device
    // without a single frame.
    QCOMPARE(sentCommands(*m_sim), QByteArray());
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCtl)
#include "tst_ctl.moc"
