// tx8sim: a simulated switching device on a virtual serial port, for trying
// tx8Test without hardware.

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <pthread.h>

#include "DeviceSimulator.h"
#include "PortNames.h"
#include "StandardDescriptors.h"

namespace {

// Checks what no device can be; false with the reason.
bool parseOptions(const QString &port, const QString &rate, const QString &channels,
                  DeviceSimulator::Options &options, QString *refusal)
{
    if (port.isEmpty()) {
        *refusal = QStringLiteral("the port name is empty: give one of ttyV0..ttyV3");
        return false;
    }
    if (!PortNames::isVirtual(port)) {
        *refusal = QStringLiteral("%1 is not a virtual port name (ttyV0..ttyV3)").arg(port);
        return false;
    }
    options.linkName = port;

    bool ok = false;
    options.baud = rate.toInt(&ok);
    // A device at a rate the programs never try could never be found.
    if (!ok || !tvx::LineRates().contains(options.baud)) {
        *refusal = QStringLiteral("%1 is not a rate that tx8Test uses (%2)").arg(rate, tvx::LineRatesText());
        return false;
    }

    options.channels = channels.toInt(&ok);
    if (!ok || options.channels < 0) {
        *refusal = QStringLiteral("%1 is not a channel count").arg(channels);
        return false;
    }
    // tx8Test and tx8ctl keep no more channels than this: a larger device
    // would show as one of that many.
    if (options.channels > tvx::MaxChannels) {
        *refusal = QStringLiteral("%1 channels are more than tx8Test and tx8ctl keep (at most %2)")
                       .arg(options.channels)
                       .arg(tvx::MaxChannels);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // With standard output or error closed, the terminal we create would get
    // its number and the log would go to the line.
    if (!StandardDescriptors::ensureOpen())
        return 71; // /dev/null cannot be opened: sysexits' EX_OSERR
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
        "bad-status, payload-length=N, refuse-switches, foreign-read-back=N,\n"
        "split-record=N (the parameter record's reply stops after its first N bytes; its rest goes with the next reply)."));
    cli.addHelpOption();
    const QCommandLineOption portOpt({QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("Virtual port to publish: ttyV0..ttyV3."), QStringLiteral("name"), QStringLiteral("ttyV0"));
    const QCommandLineOption baudOpt({QStringLiteral("b"), QStringLiteral("baud")},
        QStringLiteral("Line rate the device runs at: one that tx8Test offers."), QStringLiteral("rate"), QStringLiteral("38400"));
    const QCommandLineOption channelsOpt({QStringLiteral("c"), QStringLiteral("channels")},
        QStringLiteral("Number of channels: 0 to %1, the most tx8Test and tx8ctl keep.").arg(tvx::MaxChannels),
        QStringLiteral("count"), QStringLiteral("16"));
    const QCommandLineOption faultOpt({QStringLiteral("f"), QStringLiteral("fault")},
        QStringLiteral("Misbehave from the start."), QStringLiteral("fault"));
    const QCommandLineOption verboseOpt(QStringLiteral("v"), QStringLiteral("Print every frame in and out in hex."));
    // Qt's own version option would take -v, which has long meant verbose.
    const QCommandLineOption versionOpt(QStringLiteral("version"), QStringLiteral("Print the version and exit."));
    cli.addOptions({portOpt, baudOpt, channelsOpt, faultOpt, verboseOpt, versionOpt});
    cli.process(app);
    if (cli.isSet(versionOpt)) {
        QTextStream(stdout) << "tx8sim " << TX8_VERSION << Qt::endl;
        return 0;
    }

    QTextStream err(stderr);
    DeviceSimulator::Options options;
    QString refusal;
    if (!parseOptions(cli.value(portOpt), cli.value(baudOpt), cli.value(channelsOpt), options, &refusal)) {
        err << "tx8sim: " << refusal << Qt::endl;
        return 2;
    }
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
