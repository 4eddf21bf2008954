// tx8sim: a simulated switching device on a virtual serial port, for trying
// tx8Test without hardware.

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QTextStream>

#include <csignal>
#include <pthread.h>

#include "DeviceSimulator.h"

int main(int argc, char *argv[])
{
    // SIGINT and SIGTERM are taken below by sigwait; block them before any
    // thread starts so that only the main thread sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tx8sim"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "Simulated switching device on a virtual serial port.\n"
        "Faults: silence, bad-crc, bad-length, bad-start, split, trickle, trailing-byte,\n"
        "bad-status, payload-length=N, refuse-switches."));
    cli.addHelpOption();
    const QCommandLineOption portOpt({QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("Virtual port to publish: ttyV0..ttyV3."), QStringLiteral("name"), QStringLiteral("ttyV0"));
    const QCommandLineOption baudOpt({QStringLiteral("b"), QStringLiteral("baud")},
        QStringLiteral("Line rate the device runs at."), QStringLiteral("rate"), QStringLiteral("38400"));
    const QCommandLineOption channelsOpt({QStringLiteral("c"), QStringLiteral("channels")},
        QStringLiteral("Number of channels (0 and up)."), QStringLiteral("count"), QStringLiteral("16"));
    const QCommandLineOption faultOpt({QStringLiteral("f"), QStringLiteral("fault")},
        QStringLiteral("Misbehave from the start."), QStringLiteral("fault"));
    const QCommandLineOption verboseOpt(QStringLiteral("v"), QStringLiteral("Print every frame in and out in hex."));
    cli.addOptions({portOpt, baudOpt, channelsOpt, faultOpt, verboseOpt});
    cli.process(app);

    QTextStream err(stderr);
    DeviceSimulator::Options options;
    bool ok = false;
    options.baud = cli.value(baudOpt).toInt(&ok);
    if (!ok || options.baud <= 0) {
        err << "tx8sim: invalid rate " << cli.value(baudOpt) << Qt::endl;
        return 2;
    }
    options.channels = cli.value(channelsOpt).toInt(&ok);
    if (!ok || options.channels < 0 || options.channels > 2040) {
        err << "tx8sim: invalid channel count " << cli.value(channelsOpt) << Qt::endl;
        return 2;
    }
    options.linkName = cli.value(portOpt);
    options.verbose = cli.isSet(verboseOpt);
    SimFault fault = SimFault::None;
    int faultArg = 0;
    if (cli.isSet(faultOpt) && !parseFault(cli.value(faultOpt), fault, faultArg)) {
        err << "tx8sim: unknown fault " << cli.value(faultOpt) << Qt::endl;
        return 2;
    }

    DeviceSimulator sim(options);
    sim.edit([&](DeviceModel &m) { m.setFault(fault, faultArg); });
    QString error;
    if (!sim.start(&error)) {
        err << "tx8sim: " << error << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "tx8sim: " << options.channels << "-channel device at " << options.baud
                        << " baud on " << options.linkName << " (" << sim.linkPath() << " -> "
                        << sim.devicePath() << ")" << Qt::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    sim.stop();
    return 0;
}
