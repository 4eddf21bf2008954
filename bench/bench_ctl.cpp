// Times one "tx8ctl on N" from start to exit, with the port given, against its
// floor: the first channel read, the switch and the read-back: their wire
// time and read time-outs, plus the start of a bare QtCore program. Prints the peak resident memory of
// tx8ctl beside that of tx8Test (offscreen, connected to a device).
// Then "tx8ctl status" on a machine with 1,000 more processes than it has,
// against the same command without them: every open looks through the
// machine's processes for other users of the terminal, and that look must not
// grow with them. And the answer that bash's completion asks of tx8ctl at
// every Tab, against the start of the bare QtCore program.
//
// Usage: bench_ctl [runs]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "DeviceSimulator.h"
#include "Spawn.h"

extern char **environ;

namespace {

const int Channels = 16;

struct Run
{
    double ms = 0;
    long maxRssKib = 0;
    int exitCode = -1;
};

// Where the programs' output goes: a file of the bench's own, not a terminal.
QByteArray outputFile;

// Starts the program, optionally ends it with SIGTERM after stopAfterMs, and
// waits for it. The time runs from just before the spawn to the reaping.
Run runProgram(const QStringList &args, int stopAfterMs = -1)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = spawnProgram(args, outputFile);
    if (pid < 0)
        return run;
    if (stopAfterMs >= 0) {
        QThread::msleep(ulong(stopAfterMs));
        ::kill(pid, SIGTERM);
    }
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.ms = clock.nsecsElapsed() / 1e6;
    run.maxRssKib = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// One exchange as the device link waits for it: request and reply on the wire
// at 10 bits a byte, then the pause after the last reply byte that the read
// must see before it may end (the interval time-out, counted as the link
// counts it on slow lines).
double exchangeFloorMs(qint32 baud, int requestBytes, int replyBytes)
{
    const double charMs = 10000.0 / baud;
    const double intervalMs = tvx::ReadTimeoutsAt(baud).interval;
    const double gapMs = 2 * charMs >= intervalMs ? charMs + intervalMs : intervalMs;
    return (requestBytes + replyBytes) * charMs + gapMs;
}

std::unique_ptr<DeviceSimulator> startDevice(qint32 baud)
{
    DeviceSimulator::Options options;
    options.channels = Channels;
    options.baud = baud;
    auto sim = std::make_unique<DeviceSimulator>(options);
    QString error;
    if (!sim->start(&error))
        qFatal("simulator did not start: %s", qPrintable(error));
    return sim;
}

// Sleeping processes of the bench's own, each a plain "sleep" with its three
// standard descriptors; they end by themselves after a while should the
// bench be killed, and are killed and reaped when this goes out of scope.
class Sleepers
{
public:
    explicit Sleepers(int count)
    {
        char sleepPath[] = "/bin/sleep";
        char seconds[] = "300";
        char *argv[] = {sleepPath, seconds, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0)
                break;
            m_pids.push_back(pid);
        }
        posix_spawn_file_actions_destroy(&actions);
        waitUntilAsleep();
    }
    ~Sleepers()
    {
        for (pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    Sleepers(const Sleepers &) = delete;
    Sleepers &operator=(const Sleepers &) = delete;
    int count() const { return int(m_pids.size()); }

private:
    // A spawned sleeper still loads its program for a while; the timing
    // starts once all of them sleep, so that their start-up is no load of
    // its own. Bounded: half a minute at most.
    void waitUntilAsleep()
    {
        QElapsedTimer waited;
        waited.start();
        for (pid_t pid : m_pids) {
            const QString statPath = QStringLiteral("/proc/%1/stat").arg(pid);
            while (waited.elapsed() < 30000) {
                QFile stat(statPath);
                if (!stat.open(QIODevice::ReadOnly))
                    break;
                const QByteArray line = stat.readAll();
                if (line.contains("(sleep) S"))
                    break;
                QThread::msleep(5);
            }
        }
    }

    std::vector<pid_t> m_pids;
};

// The median time of runs of "tx8ctl status" on the given port.
double statusMs(const QString &port, qint32 baud, int runs, bool *failed)
{
    std::vector<double> times;
    for (int i = 0; i < runs + 1; ++i) {
        const Run r = runProgram({QStringLiteral(TX8CTL_PATH), QStringLiteral("--port"), port,
                                  QStringLiteral("--baud"), QString::number(baud), QStringLiteral("status")});
        *failed = *failed || r.exitCode != 0;
        if (i > 0)
            times.push_back(r.ms);
    }
    return median(times);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTextStream out(stdout);

    QTemporaryDir runtime;
    outputFile = usePrivateRuntime(runtime);

    out << "tx8ctl on N, port and rate given, 16-channel device, " << runs << " runs (ms)\n"
        << "floor = bare QtCore start + channel read, switch and read-back exchanges; median (least) of the runs\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
               .arg(QStringLiteral("baud"), 7)
               .arg(QStringLiteral("bare Qt"), 14)
               .arg(QStringLiteral("3 exch."), 8)
               .arg(QStringLiteral("floor"), 14)
               .arg(QStringLiteral("tx8ctl"), 14)
               .arg(QStringLiteral("x floor"), 12);
    long ctlRss = 0;
    for (const qint32 baud : {9600, 115200}) {
        auto sim = startDevice(baud);
        qputenv("TX8_PORTS", QFile::encodeName(sim->devicePath()));
        std::vector<double> times;
        std::vector<double> bare;
        bool failed = false;
        for (int i = 0; i < runs + 1; ++i) {
            // The bare program and tx8ctl in turn, so that both meet the same load.
            const Run b = runProgram({QStringLiteral(BARE_PATH)});
            const QStringList args = {QStringLiteral(TX8CTL_PATH), QStringLiteral("--port"), sim->devicePath(),
                                      QStringLiteral("--baud"), QString::number(baud),
                                      i % 2 ? QStringLiteral("off") : QStringLiteral("on"), QStringLiteral("3")};
            const Run r = runProgram(args);
            failed = failed || r.exitCode != 0;
            ctlRss = std::max(ctlRss, r.maxRssKib);
            if (i > 0) { // the first run fills the page cache
                times.push_back(r.ms);
                bare.push_back(b.ms);
            }
        }
        // Channel read: 4 bytes out, 4 + 2 in; switch: 5 out, a 4-byte reply;
        // read-back: as the first read.
        const double exchanges = 2 * exchangeFloorMs(baud, 4, 6) + exchangeFloorMs(baud, 5, 4);
        auto pair = [](double a, double b, int width, int decimals = 1) {
            return QStringLiteral("%1 (%2)").arg(a, 0, 'f', decimals).arg(b, 0, 'f', decimals).rightJustified(width);
        };
        const double floorMed = median(bare) + exchanges;
        const double floorMin = least(bare) + exchanges;
        out << QStringLiteral("%1 %2 %3 %4 %5 %6%7\n")
                   .arg(baud, 7)
                   .arg(pair(median(bare), least(bare), 14))
                   .arg(exchanges, 8, 'f', 1)
                   .arg(pair(floorMed, floorMin, 14))
                   .arg(pair(median(times), least(times), 14))
                   .arg(pair(median(times) / floorMed, least(times) / floorMin, 12, 2))
                   .arg(failed ? QStringLiteral("  (some runs failed)") : QString());
    }

    {
        // The same command as a short pyserial script does it (its replies
        // read by their length bytes), the two in turn on one device, so that
        // both meet the same load: the whole program against the whole script.
        const qint32 baud = 38400;
        auto sim = startDevice(baud);
        std::vector<double> ctl, script;
        bool failed = false;
        for (int i = 0; i < runs + 1; ++i) {
            const Run p = runProgram({QStringLiteral("/usr/bin/python3"), QStringLiteral(PEER_SWITCH_SCRIPT),
                                      sim->devicePath(), QString::number(baud), QStringLiteral("3")});
            const Run c = runProgram({QStringLiteral(TX8CTL_PATH), QStringLiteral("--port"), sim->devicePath(),
                                      QStringLiteral("--baud"), QString::number(baud), QStringLiteral("on"),
                                      QStringLiteral("3")});
            failed = failed || p.exitCode != 0 || c.exitCode != 0;
            if (i > 0) {
                ctl.push_back(c.ms);
                script.push_back(p.ms);
            }
        }
        out << QStringLiteral("\ntx8ctl --baud %1 on 3 against a pyserial script of the same frames, %2 runs each "
                              "(median, least ms): tx8ctl %3 (%4), pyserial %5 (%6); x pyserial %7 (%8) (goal <= 1.0)%9\n")
                   .arg(baud)
                   .arg(runs)
                   .arg(median(ctl), 0, 'f', 1)
                   .arg(least(ctl), 0, 'f', 1)
                   .arg(median(script), 0, 'f', 1)
                   .arg(least(script), 0, 'f', 1)
                   .arg(median(ctl) / median(script), 0, 'f', 2)
                   .arg(least(ctl) / least(script), 0, 'f', 2)
                   .arg(failed ? QStringLiteral("  (some runs failed)") : QString());
        out.flush();
    }

    {
        // Without, with and again without the extra processes, so that a
        // change in the machine's load between the blocks shows.
        const qint32 baud = 115200;
        const int extra = 1000;
        auto sim = startDevice(baud);
        bool failed = false;
        const double before = statusMs(sim->devicePath(), baud, runs, &failed);
        double with = 0;
        int started = 0;
        {
            Sleepers sleepers(extra);
            started = sleepers.count();
            with = statusMs(sim->devicePath(), baud, runs, &failed);
        }
        const double after = statusMs(sim->devicePath(), baud, runs, &failed);
        const double without = (before + after) / 2;
        // What each process adds: the look at its session, its descriptors
        // and the device behind each, in /proc.
        const double perProcessUs = started > 0 ? (with - without) * 1000 / started : 0;
        out << QStringLiteral("\ntx8ctl status at %1 baud, median of %2 runs (ms): without extra processes %3 / %4, "
                              "with %5 more %6; x without %7 (goal <= 1.15), %8 us per extra process%9\n")
                   .arg(baud)
                   .arg(runs)
                   .arg(before, 0, 'f', 1)
                   .arg(after, 0, 'f', 1)
                   .arg(started)
                   .arg(with, 0, 'f', 1)
                   .arg(with / without, 0, 'f', 2)
                   .arg(perProcessUs, 0, 'f', 1)
                   .arg(failed ? QStringLiteral("  (some runs failed)") : QString());
    }

    // tx8Test connected to a device at its first attempt (38400 baud), idle.
    auto sim = startDevice(38400);
    qputenv("TX8_PORTS", QFile::encodeName(sim->devicePath()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const Run window = runProgram({QStringLiteral(TX8TEST_PATH)}, 3000);
    // Bash asks tx8ctl at every Tab what fits (tx8ctl --complete): the
    // answer for --port, which lists the ports there are, against the start
    // of a bare QtCore program, in turn.
    {
        std::vector<double> complete;
        std::vector<double> bare;
        bool failed = false;
        for (int i = 0; i < runs + 1; ++i) {
            const Run b = runProgram({QStringLiteral(BARE_PATH)});
            const Run c = runProgram({QStringLiteral(TX8CTL_PATH), QStringLiteral("--complete"), QStringLiteral("2"),
                                      QStringLiteral("tx8ctl"), QStringLiteral("--port"), QString()});
            failed = failed || c.exitCode != 0;
            if (i > 0) {
                complete.push_back(c.ms);
                bare.push_back(b.ms);
            }
        }
        out << QStringLiteral("\ncompletion of --port (tx8ctl --complete), median of %1 runs (ms): %2, bare QtCore "
                              "start %3; x bare %4%5\n")
                   .arg(runs)
                   .arg(median(complete), 0, 'f', 1)
                   .arg(median(bare), 0, 'f', 1)
                   .arg(median(complete) / median(bare), 0, 'f', 2)
                   .arg(failed ? QStringLiteral(" (FAILED)") : QString());
    }

    out << "\npeak resident memory (KiB): tx8ctl " << ctlRss << ", tx8Test " << window.maxRssKib << " (offscreen)\n";
    return 0;
}
