#include "Commands.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>

#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

#include "Connect.h"
#include "DeviceLink.h"
#include "Discover.h"
#include "ExitCodes.h"
#include "FrameTrace.h"
#include "Inventory.h"
#include "PortRelease.h"
#include "PortNames.h"
#include "Report.h"
#include "Trust.h"
#include "Wording.h"

using Outcome = DeviceLink::Outcome;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// The exit code and the words for an exchange that did not end in Done.
// A network port whose connection dropped is a line that failed, not a
// silent device.
int failureCode(const DeviceLink &link, Outcome o)
{
    if (o == Outcome::NoReply && !link.lostReason().isEmpty())
        return ExitCodes::CannotOpen;
    return o == Outcome::NoReply ? ExitCodes::NoDevice : ExitCodes::DeviceError;
}

QString failureText(const DeviceLink &link, Outcome o, const QString &what)
{
    const QString lost = link.lostReason();
    if (o == Outcome::NoReply && !lost.isEmpty())
        return Wording::connectionLostDuring(what, lost);
    return Wording::outcome(o, what);
}

int readParamsCommand(DeviceLink &link, Report &report)
{
    TTVXParam param = {};
    const Outcome o = link.readParams(param);
    if (o != Outcome::Done)
        return report.finish(failureCode(link, o), failureText(link, o, QStringLiteral("the parameter read")));
    report.setParams(param);
    return ExitCodes::Done;
}

int statusCommand(DeviceLink &link, Report &report)
{
    report.setStates(link.channels());
    const int code = readParamsCommand(link, report);
    return code == ExitCodes::Done ? report.finish(code) : code;
}

// A channel the device does not have is still a usage error, found before
// anything is switched: the channel count is known only now.
int refuseMissingChannel(int channel, const DeviceLink &link, Report &report)
{
    if (channel <= link.channels().count)
        return ExitCodes::Done;
    return report.finish(ExitCodes::Usage, QStringLiteral("channel %1 does not exist: the device has %2 channels")
                                               .arg(channel)
                                               .arg(link.channels().count));
}

// Reports one confirmed switch. Done when it was confirmed (nothing is
// printed yet); otherwise the document is finished with the failure and its
// exit code returned.
int reportSwitch(const CtlRequest::Switch &s, const DeviceLink::ConfirmedSwitch &done, DeviceLink &link,
                 Report &report)
{
    const QString what = QStringLiteral("switching channel %1 %2")
                             .arg(s.channel)
                             .arg(s.on ? QStringLiteral("on") : QStringLiteral("off"));
    if (done.before != Outcome::Done)
        return report.finish(failureCode(link, done.before), failureText(link, done.before, QStringLiteral("the channel read")));
    if (done.readBack != Outcome::Done) {
        report.addSwitch(s.channel, s.on, false);
        return report.finish(failureCode(link, done.readBack),
                             failureText(link, done.readBack, QStringLiteral("the read-back after ") + what));
    }
    report.addSwitch(s.channel, s.on, done.confirmed);
    report.setStates(link.channels());
    if (done.sent == Outcome::Refused)
        return report.finish(ExitCodes::DeviceError, failureText(link, done.sent, what));
    if (done.countChanged())
        return report.finish(ExitCodes::DeviceError,
                             QStringLiteral("%1: the read-back differs: it has %2 channels where the device had %3")
                                 .arg(what)
                                 .arg(done.countAfter)
                                 .arg(done.countBefore));
    // The read-back is the truth: a switch whose reply was lost but that
    // the device carried out is done.
    if (!done.confirmed)
        return report.finish(
            done.sent == Outcome::NoReply ? failureCode(link, done.sent) : ExitCodes::DeviceError,
            done.sent == Outcome::NoReply
                ? failureText(link, done.sent, what)
                : QStringLiteral("%1: the device reads back %2").arg(what, s.on ? QStringLiteral("off") : QStringLiteral("on")));
    return ExitCodes::Done;
}

int switchCommand(const CtlRequest &request, DeviceLink &link, Report &report)
{
    for (const CtlRequest::Switch &s : request.switches)
        if (const int code = refuseMissingChannel(s.channel, link, report); code != ExitCodes::Done)
            return code;
    for (const CtlRequest::Switch &s : request.switches)
        if (const int code = reportSwitch(s, link.switchAndConfirm(s.channel - 1, s.on), link, report);
            code != ExitCodes::Done)
            return code;
    return report.finish(ExitCodes::Done);
}

// The signal that ended a cycle, 0 for none. While a cycle runs the
// termination signals only note themselves here: the exchange under way
// finishes, nothing more is switched, and the output says where the channel
// was left before the program ends by that signal.
volatile std::sig_atomic_t cycleSignal = 0;

void noteCycleSignal(int signal)
{
    cycleSignal = signal;
}

const int CycleSignals[] = {SIGTERM, SIGINT, SIGHUP};

void holdCycleSignals()
{
    struct sigaction action = {};
    action.sa_handler = noteCycleSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal ends the wait's sleep at once.
    for (int signal : CycleSignals)
        ::sigaction(signal, &action, nullptr);
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

// Waits out the off time; false as soon as a termination signal came.
bool waitOff(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!cycleSignal) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return true;
#ifdef Q_OS_UNIX
        // A signal cuts the sleep short; a slice bounds the wait for one that
        // came just before it began.
        ::poll(nullptr, 0, int(std::min<qint64>(left, 50)));
#else
        QThread::msleep(ulong(std::min<qint64>(left, 50)));
#endif
    }
    return false;
}

int cycleCommand(const CtlRequest &request, DeviceLink &link, Report &report)
{
    if (const int code = refuseMissingChannel(request.cycleChannel, link, report); code != ExitCodes::Done)
        return code;
    report.setOffMs(request.offMs);
    const int index = request.cycleChannel - 1;
    holdCycleSignals();
    const DeviceLink::PowerCycle cycle = link.cycleChannel(index, [&request]() { return waitOff(request.offMs); });
    const int signal = cycleSignal;
    if (signal != 0)
        report.setInterrupted(signalName(signal));
    int code = reportSwitch({request.cycleChannel, false}, cycle.off, link, report);
    if (code == ExitCodes::Done && cycle.onTried)
        code = reportSwitch({request.cycleChannel, true}, cycle.on, link, report);
    if (signal != 0) {
        if (code == ExitCodes::Done) {
            // The last read-back is where the channel stays.
            const bool on = link.channel(index);
            report.finish(128 + signal, QStringLiteral("interrupted by %1 %2: channel %3 is left %4")
                                            .arg(signalName(signal),
                                                 cycle.onTried ? QStringLiteral("as the channel was switched on")
                                                               : QStringLiteral("before the channel was switched on"))
                                            .arg(request.cycleChannel)
                                            .arg(on ? QStringLiteral("on") : QStringLiteral("off")));
        }
        // The port is let go, then the signal takes its usual course.
        link.close();
        ::signal(signal, SIG_DFL);
        std::raise(signal);
        return 128 + signal; // not reached
    }
    PortRelease::releaseOnTerminationSignals();
    return code == ExitCodes::Done ? report.finish(ExitCodes::Done) : code;
}

int paramsSetCommand(const CtlRequest &request, DeviceLink &link, Report &report)
{
    TTVXParam param = {};
    Outcome o = link.readParams(param);
    if (o != Outcome::Done)
        return report.finish(failureCode(link, o), failureText(link, o, QStringLiteral("the parameter read")));

    auto apply = [&param](const std::optional<bool> &value, quint8 mask) {
        if (value)
            param.Flags = *value ? quint8(param.Flags | mask) : quint8(param.Flags & ~mask);
    };
    apply(request.sound, tvx::FlagClickSound);
    apply(request.localKeyboard, tvx::FlagLocalKeyboard);
    apply(request.soft, tvx::FlagSoftSwitching);
    apply(request.restore, tvx::FlagRestoreOnPowerUp);
    param.Flags &= 0x0F; // the bits without meaning go out as 0, as the window writes them
    if (request.delay)
        param.SoftTime = quint8(*request.delay);
    if (request.password)
        tvx::SetPasswordDigits(param, *request.password);

    o = link.writeParams(param);
    if (o != Outcome::Done)
        return report.finish(failureCode(link, o), failureText(link, o, QStringLiteral("the parameter write")));
    TTVXParam readBack = {};
    o = link.readParams(readBack);
    if (o != Outcome::Done)
        return report.finish(failureCode(link, o), failureText(link, o, QStringLiteral("the parameter read-back")));
    report.setParams(readBack);
    if (std::memcmp(&readBack, &param, sizeof param) != 0)
        return report.finish(ExitCodes::DeviceError,
                             QStringLiteral("the parameters read back differ from those written"));
    return report.finish(ExitCodes::Done);
}

QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

QJsonObject changeEvent(const DeviceLink &link, const QString &time, int index)
{
    QJsonObject e;
    e[QStringLiteral("event")] = QStringLiteral("change");
    e[QStringLiteral("time")] = time;
    e[QStringLiteral("channel")] = index + 1;
    e[QStringLiteral("on")] = link.channel(index);
    return e;
}

QString stateLine(const DeviceLink &link, const QString &time, int index)
{
    return QStringLiteral("%1 channel %2: %3")
        .arg(time)
        .arg(index + 1)
        .arg(link.channel(index) ? QStringLiteral("on") : QStringLiteral("off"));
}

// Whether the reader of standard output has gone: a pipe whose reader
// closed, a terminal or socket that hung up. Waits up to ms for it. A file
// or a live reader never reports anything here, writable or not.
bool readerGoneWithin(int ms)
{
#ifdef Q_OS_UNIX
    pollfd out = {STDOUT_FILENO, 0, 0};
    if (::poll(&out, 1, ms) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0)
        return true;
#else
    QThread::msleep(ulong(ms));
#endif
    return false;
}

enum class WaitEnd { Elapsed, Stopped, ReaderGone, LineGone };

// Waits out one interval between reads. An idle device gives watch nothing to
// write, so it would notice neither a reader that went away nor a line that
// hung up until the next change; both are looked at all through the wait.
WaitEnd waitForNextRead(DeviceLink &link, int intervalMs)
{
    const int sliceMs = 20;
    for (int waited = 0; waited < intervalMs; waited += sliceMs) {
        if (stopRequested)
            return WaitEnd::Stopped;
        if (!link.present())
            return WaitEnd::LineGone;
        if (readerGoneWithin(std::min(sliceMs, intervalMs - waited)))
            return WaitEnd::ReaderGone;
    }
    return stopRequested ? WaitEnd::Stopped : WaitEnd::Elapsed;
}

int watchCommand(const CtlRequest &request, const Connection &connection, DeviceLink &link, Report &report)
{
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    auto printStates = [&]() {
        const QString time = now();
        QJsonObject e;
        e[QStringLiteral("event")] = QStringLiteral("states");
        e[QStringLiteral("time")] = time;
        e[QStringLiteral("port")] = connection.port;
        e[QStringLiteral("baud")] = connection.baud;
        e[QStringLiteral("model")] = Report::modelName(link.channels().count);
        e[QStringLiteral("channels")] = link.channels().count;
        QJsonArray states;
        QStringList lines;
        for (int i = 0; i < link.channels().count; ++i) {
            states.append(link.channel(i));
            lines << stateLine(link, time, i);
        }
        e[QStringLiteral("states")] = states;
        return report.streamLine(e, lines.join(QLatin1Char('\n')));
    };
    // Nobody learns of a change that cannot be written: the watch ends, and
    // its exit code says why (StandardOutput::finish).
    if (!printStates())
        return ExitCodes::Done;

    while (!stopRequested) {
        const WaitEnd end = waitForNextRead(link, request.intervalMs);
        if (end == WaitEnd::Stopped)
            break;
        if (end == WaitEnd::ReaderGone) {
            // End as the next line would have ended it: the port is freed
            // first, then SIGPIPE, so that the caller sees the same either way.
            link.close();
            std::raise(SIGPIPE);
            return ExitCodes::Done; // not reached: the signal ends the program
        }
        // A line that has gone fails the read at once, which says why.
        const ChannelMap old = link.channels();
        const Outcome o = link.readChannels();
        if (o != Outcome::Done && stopRequested)
            break; // interrupted during the exchange: an ending, not a lost device
        if (o != Outcome::Done) {
            const int code = failureCode(link, o);
            const QString error = failureText(link, o, QStringLiteral("the channel read"));
            QJsonObject e;
            e[QStringLiteral("event")] = QStringLiteral("lost");
            e[QStringLiteral("time")] = now();
            e[QStringLiteral("error")] = error;
            e[QStringLiteral("exit")] = code;
            Report::printError(error);
            report.streamLine(e, QStringLiteral("%1 %2").arg(e.value(QStringLiteral("time")).toString(), error));
            return code;
        }
        if (link.channels().count != old.count) {
            if (!printStates())
                return ExitCodes::Done;
            continue;
        }
        const QString time = now();
        for (int i = 0; i < link.channels().count; ++i)
            if (old.states[i] != link.channels().states[i]
                && !report.streamLine(changeEvent(link, time, i), stateLine(link, time, i)))
                return ExitCodes::Done;
    }
    return ExitCodes::Done;
}

} // namespace

int runCommand(const CtlRequest &given)
{
    if (given.command == CtlRequest::Command::Discover)
        return discoverCommand(given);
    // Only when asked: the program goes onto the network for nothing else.
    const CtlRequest request = given.discover ? withDiscoveredPorts(given) : given;
    if (request.command == CtlRequest::Command::Search && request.all)
        return runInventory(request);
    if (request.command == CtlRequest::Command::Trust)
        return trustCommand(request);
    // The one device of this run; it lets its port go when the run ends,
    // which removes the port's lock file and clears its exclusive flag.
    DeviceLink link;
    // A command takes each reply and nothing after it: its reads end at a
    // whole frame rather than after the device's whole quiet interval.
    link.setReadsEndAtWholeFrame(true);
    if (request.trace)
        FrameTrace::toStandardError(link);
    Report report(request.commandName, request.json, request.showPassword);
    Connection connection;
    QString error;
    const int code = connectDevice(request, link, &connection, &error);
    if (code != ExitCodes::Done)
        return report.finish(code, error);
    if (connection.searched && request.command != CtlRequest::Command::Search && !request.json)
        Report::printError(QStringLiteral("found the device on %1 at %2 baud").arg(connection.port).arg(connection.baud));
    const PortNames::PortAddress &address = connection.address;
    // The device's password is what guards its keys; over a plain network
    // port anyone on the way reads it.
    if (request.command == CtlRequest::Command::ParamsSet && request.password
        && address.isPlainNetwork())
        Report::printError(QStringLiteral("warning: the password crosses the network in clear on %1; "
                                          "the +tls and +certauth forms of the port encrypt it")
                               .arg(connection.port));
    report.setConnection(connection.port, connection.baud, link.channels().count, address.hasFixedRate());

    switch (request.command) {
    case CtlRequest::Command::Search:
        return report.finish(ExitCodes::Done);
    case CtlRequest::Command::Status:
        return statusCommand(link, report);
    case CtlRequest::Command::Params: {
        const int c = readParamsCommand(link, report);
        return c == ExitCodes::Done ? report.finish(c) : c;
    }
    case CtlRequest::Command::ParamsSet:
        return paramsSetCommand(request, link, report);
    case CtlRequest::Command::Switch:
        return switchCommand(request, link, report);
    case CtlRequest::Command::Cycle:
        return cycleCommand(request, link, report);
    case CtlRequest::Command::Watch:
        return watchCommand(request, connection, link, report);
    case CtlRequest::Command::Trust:
    case CtlRequest::Command::Discover:
        break; // handled above: no device is reached
    }
    return ExitCodes::Usage;
}
