// A command without --baud after an earlier one on the same port, against the
// same command with --baud, at 38400 and at 9600 baud: tx8ctl tries the rate
// it last found the device at there first, so the two should take about as
// long (goal: at most 1.3 times). Also the first command without --baud,
// which still searches from the top of the list, for comparison.
//
// Usage: bench_rates [runs]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/wait.h>

#include "DeviceSimulator.h"
#include "Spawn.h"

namespace {

QByteArray outputFile;

// The time of one run from the spawn to the reaping, in ms; -1 when it
// failed.
double timeRun(const QStringList &args)
{
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = spawnProgram(args, outputFile);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    QTextStream out(stdout);
    QTemporaryDir runtime;
    outputFile = usePrivateRuntime(runtime);

    out << "tx8ctl --port P on 3, 16-channel device, median of " << runs << " runs (ms)\n";
    out << QStringLiteral("%1 %2 %3 %4 %5\n")
               .arg(QStringLiteral("baud"), 7)
               .arg(QStringLiteral("--baud"), 10)
               .arg(QStringLiteral("first w/o"), 10)
               .arg(QStringLiteral("next w/o"), 10)
               .arg(QStringLiteral("next x --baud (goal <= 1.3)"), 30);
    for (const qint32 baud : {38400, 9600}) {
        DeviceSimulator::Options options;
        options.channels = 16;
        options.baud = baud;
        options.linkName = QStringLiteral("ttyV0"); // a name to be remembered by
        DeviceSimulator sim(options);
        QString error;
        if (!sim.start(&error))
            qFatal("simulator did not start: %s", qPrintable(error));
        // A cache of this rate's own: the first run below finds nothing in it.
        const QString cache = runtime.filePath(QStringLiteral("cache-%1").arg(baud));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        const QStringList command = {QStringLiteral(TX8CTL_PATH), QStringLiteral("--port"), QStringLiteral("ttyV0")};
        const double first = timeRun(command + QStringList{QStringLiteral("on"), QStringLiteral("3")});
        std::vector<double> given, remembered;
        bool failed = first < 0;
        for (int i = 0; i < runs + 1; ++i) {
            const QStringList action = {i % 2 ? QStringLiteral("off") : QStringLiteral("on"), QStringLiteral("3")};
            // In turn, so that both meet the same load.
            const double g = timeRun(command + QStringList{QStringLiteral("--baud"), QString::number(baud)} + action);
            const double r = timeRun(command + action);
            failed = failed || g < 0 || r < 0;
            if (i > 0) { // the first pair fills the page cache
                given.push_back(g);
                remembered.push_back(r);
            }
        }
        out << QStringLiteral("%1 %2 %3 %4 %5%6\n")
                   .arg(baud, 7)
                   .arg(median(given), 10, 'f', 1)
                   .arg(first, 10, 'f', 1)
                   .arg(median(remembered), 10, 'f', 1)
                   .arg(median(remembered) / median(given), 30, 'f', 2)
                   .arg(failed ? QStringLiteral("  (some runs failed)") : QString());
    }
    return 0;
}
