#include "Inventory.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include "ExitCodes.h"
#include "PortNames.h"
#include "Report.h"
#include "StandardOutput.h"
#include "Wording.h"

namespace {

// Longer than any one port's search can take: every wait of the device link
// is bounded, so this only guards against a worker that is stuck for good.
const int WorkerLimitMs = 10 * 60 * 1000;

// Local names that lead to no device are not searched, as the one-port search
// passes over them; a port on the network is always tried, since it was named.
QStringList portsToProbe(const QStringList &candidates)
{
    QStringList ports;
    for (const QString &name : candidates)
        if (PortNames::isRemote(name) || !PortNames::devicePath(name).isEmpty())
            ports << name;
    return ports;
}

// How many workers run at once. Each holds a few of our descriptors (its
// output pipes and its process handle) and a process of its own, so the
// pool stays within the descriptors we may open, leaving room for our own;
// wider than this adds nothing on a rack, whose slowest port sets the time.
int poolWidth(qsizetype ports)
{
    const int widest = 32;
    const int perWorker = 6;
    const int ownUse = 32;
    int width = widest;
#ifdef Q_OS_UNIX
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        width = int(std::min<rlim_t>(rlim_t(widest), limit.rlim_cur > rlim_t(ownUse + perWorker)
                                                         ? (limit.rlim_cur - ownUse) / perWorker
                                                         : 1));
#endif
    return int(std::max<qsizetype>(1, std::min<qsizetype>(width, ports)));
}

// What one worker left: its exit and its document.
struct WorkerResult
{
    int exitCode = ExitCodes::CannotOpen;
    bool normalExit = false;
    QByteArray output;
};

// Runs one tx8ctl search per port, at most poolWidth() at a time; the
// results in the ports' order.
std::vector<WorkerResult> searchEach(const QStringList &ports, const CtlRequest &request)
{
    std::vector<WorkerResult> results(size_t(ports.size()));
    std::vector<std::unique_ptr<QProcess>> running(size_t(ports.size()));
    const int width = poolWidth(ports.size());
    qsizetype next = 0;
    int active = 0;
    QEventLoop loop;

    std::function<void()> startNext = [&]() {
        while (active < width && next < ports.size()) {
            const qsizetype i = next++;
            QStringList arguments = {QStringLiteral("--json"), QStringLiteral("--port"), ports[i]};
            if (request.baud > 0)
                arguments << QStringLiteral("--baud") << QString::number(request.baud);
            if (request.trace)
                arguments << QStringLiteral("--trace");
            arguments << QStringLiteral("search");
            auto worker = std::make_unique<QProcess>();
            QProcess *w = worker.get();
            // The worker's errors come back in its document; a trace goes on
            // to our standard error as it comes.
            w->setProcessChannelMode(request.trace ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
#ifdef Q_OS_LINUX
            // A worker ends with us (a signal, a killed terminal) and lets its
            // port go, rather than search on for nobody.
            w->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
            // A worker that cannot be started, or that ends, frees its place.
            auto done = [&, i, w]() {
                if (!running[size_t(i)])
                    return;
                WorkerResult &r = results[size_t(i)];
                r.normalExit = w->error() != QProcess::FailedToStart && w->exitStatus() == QProcess::NormalExit;
                r.exitCode = w->exitCode();
                r.output = w->readAllStandardOutput();
                // Queued: the worker is not in the middle of a call of its own.
                running[size_t(i)].reset();
                --active;
                startNext();
                if (active == 0 && next >= ports.size())
                    loop.quit();
            };
            QObject::connect(w, &QProcess::finished, &loop, done, Qt::QueuedConnection);
            QObject::connect(w, &QProcess::errorOccurred, &loop,
                             [done](QProcess::ProcessError e) {
                                 if (e == QProcess::FailedToStart)
                                     done();
                             },
                             Qt::QueuedConnection);
            auto *limit = new QTimer(w);
            limit->setSingleShot(true);
            QObject::connect(limit, &QTimer::timeout, w, &QProcess::kill);
            limit->start(WorkerLimitMs);
            running[size_t(i)] = std::move(worker);
            ++active;
            w->start(QCoreApplication::applicationFilePath(), arguments);
        }
    };
    startNext();
    if (active > 0)
        loop.exec();
    return results;
}

} // namespace

int runInventory(const CtlRequest &request)
{
    const QStringList ports = portsToProbe(request.candidates);
    const std::vector<WorkerResult> finished = searchEach(ports, request);

    QJsonArray devices;
    QHash<QString, QJsonObject> resultOf;
    QStringList lines;
    bool anyFound = false;
    bool anyOpened = false;
    for (size_t i = 0; i < finished.size(); ++i) {
        const WorkerResult &worker = finished[i];
        const QJsonObject doc = QJsonDocument::fromJson(worker.output).object();
        int code = worker.normalExit ? worker.exitCode : ExitCodes::CannotOpen;
        QString error = doc.value(QStringLiteral("error")).toString();
        if (code == ExitCodes::Done && !doc.contains(QStringLiteral("channels")))
            code = ExitCodes::CannotOpen;
        if (error.isEmpty() && code != ExitCodes::Done)
            error = QStringLiteral("the search of this port ended abnormally");

        QJsonObject result;
        result[QStringLiteral("port")] = ports[int(i)];
        result[QStringLiteral("exit")] = code;
        if (code == ExitCodes::Done) {
            anyFound = anyOpened = true;
            QJsonObject device;
            for (const char *key : {"port", "baud", "model", "channels"})
                device[QLatin1String(key)] = doc.value(QLatin1String(key));
            if (PortNames::hasFixedRate(ports[int(i)]))
                device[QStringLiteral("rateFixedByServer")] = true;
            devices.append(device);
            QString line = QStringLiteral("%1\t%2\t%3\t%4")
                               .arg(ports[int(i)])
                               .arg(doc.value(QStringLiteral("baud")).toInt())
                               .arg(doc.value(QStringLiteral("model")).toString())
                               .arg(doc.value(QStringLiteral("channels")).toInt());
            // A fifth field only where the rate is not the line's: the four
            // before it keep their places for scripts.
            if (PortNames::hasFixedRate(ports[int(i)]))
                line += QLatin1Char('\t') + Wording::fixedRateNote();
            lines << line;
        } else {
            anyOpened = anyOpened || code == ExitCodes::NoDevice;
            result[QStringLiteral("error")] = error;
            if (!request.json)
                Report::printError(QStringLiteral("%1: %2").arg(ports[int(i)], error));
        }
        resultOf.insert(ports[int(i)], result);
    }
    // Every port named has its result, in the order named: one that was not
    // searched says why.
    QJsonArray results;
    for (const QString &port : request.candidates) {
        QJsonObject result = resultOf.value(port);
        if (result.isEmpty()) {
            tvx::OpenError missing;
            missing.step = tvx::OpenError::Step::Open;
            missing.cause = openFailureOf(PortNames::whyNoDevice(port, &missing.systemText));
            missing.port = port;
            result[QStringLiteral("port")] = port;
            result[QStringLiteral("exit")] = ExitCodes::CannotOpen;
            result[QStringLiteral("error")] = Wording::openError(missing);
        }
        results.append(result);
    }

    const int code = anyFound ? ExitCodes::Done : anyOpened ? ExitCodes::NoDevice : ExitCodes::CannotOpen;
    if (request.json) {
        QJsonObject doc;
        doc[QStringLiteral("command")] = QStringLiteral("search --all");
        doc[QStringLiteral("devices")] = devices;
        doc[QStringLiteral("ports")] = results;
        doc[QStringLiteral("exit")] = code;
        if (ports.isEmpty())
            doc[QStringLiteral("error")] = QStringLiteral("none of the ports exists");
        StandardOutput::write(QJsonDocument(doc).toJson(QJsonDocument::Indented));
        return code;
    }
    if (ports.isEmpty())
        Report::printError(QStringLiteral("none of the ports exists: %1").arg(request.candidates.join(QLatin1String(", "))));
    if (!lines.isEmpty())
        StandardOutput::write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return code;
}
