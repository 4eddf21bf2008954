#include "Inventory.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#endif

#include "Connect.h"
#include "DeviceLink.h"
#include "ExitCodes.h"
#include "FrameTrace.h"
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

// What became of one port: the exit code its own search would have had, its
// error, and on success the device (port, baud, model, channels).
struct PortResult
{
    int code = ExitCodes::CannotOpen;
    QString error;
    QJsonObject device;
};

// ---- How many searches may run at once -----------------------------------
//
// A port on the network is searched on a thread of this process: all it
// holds is a socket, which the system closes whatever ends the process, even
// SIGKILL. A thread starts in microseconds where a worker process takes tens
// of milliseconds and several megabytes (bench_inventory), so a thousand
// ports are searched in about the time of the slowest. A local port is
// searched by a tx8ctl worker process of its own: a pseudo-terminal keeps the
// exclusive flag of a process that was killed, and only a worker that
// outlives us for a moment (it is sent SIGTERM when we die, however we die)
// can clear it. Local ports are few, so their workers' start weighs little.
//
// Each search needs descriptors of ours: a worker its output pipes and its
// process handle, a thread its line's socket, the thread's own event loop of
// the library (see NetworkRuntime::Loop) and the files a connection reads
// (keys, trusted certificates) for a moment. The look-ups of addresses take
// descriptors for a moment too, a few lines at a time (see RemoteLine), so
// they count once among the program's own. The network library cannot use a descriptor numbered
// FD_SETSIZE (1024) or above: with more lines open than that here it
// crashed. So the soft limit is set to that (raised where the hard one
// allows, lowered where it was above, so that a descriptor too many fails
// to open rather than corrupts), and the pools fit what remains below it;
// below what one
// worker and one line need beside the program's own, every port is
// searched here, one at a time, which needs no more descriptors than a
// plain search.

const int DescriptorsPerWorker = 6;
const int DescriptorsPerLine = 3;
// The program's own besides: the event loop, the network library, the
// lock and runtime files a search looks at, and the address look-ups of
// the few lines that make them at once (two each).
const int DescriptorsOwnUse = 16 + 8 * 2;
// Processes are the heavier kind: this many at most, local ports are few.
const int WidestWorkerPool = 32;
// When every line of the process shared one event loop of the network
// library, some 900 lines at work at once crashed it here (once in a few
// runs); at 330 it never did in many. Each thread has a loop of its own now
// (see NetworkRuntime::Loop); the descriptor ceiling keeps the pool near
// that bound already, and the bound stays where the limits are wider.
const int WidestThreadPool = 384;

// The descriptors this process may still open, below the network library's
// ceiling: the soft limit, set to it where the hard one allows, less those
// open now.
int spareDescriptors()
{
#ifdef Q_OS_UNIX
    const int ceiling = FD_SETSIZE;
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, rlim_t(ceiling));
    if (limit.rlim_cur != wanted) {
        rlimit set = limit;
        set.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &set) == 0)
            limit = set;
    }
    const int usable = int(std::min<rlim_t>(limit.rlim_cur, rlim_t(ceiling)));
    int open = 0;
    for (int fd = 0; fd < usable; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            ++open;
    return usable - open;
#else
    return 1024;
#endif
}

struct Widths
{
    int workers = 0; // worker processes for local ports; 0: searched here
    int threads = 0; // threads for network ports; 0: searched here
};

Widths widthsFor(qsizetype localPorts, qsizetype networkPorts)
{
    Widths w;
    const int spare = spareDescriptors() - DescriptorsOwnUse;
    if (spare < DescriptorsPerWorker + DescriptorsPerLine)
        return w; // one port at a time, here
    int left = spare;
    if (localPorts > 0) {
        // Half the room at most for the heavier kind, and at least one.
        const int room = networkPorts > 0 ? left / 2 : left;
        w.workers = int(std::clamp<qsizetype>(room / DescriptorsPerWorker, 1, std::min<qsizetype>(localPorts, WidestWorkerPool)));
        left -= w.workers * DescriptorsPerWorker;
    }
    if (networkPorts > 0)
        w.threads = int(std::clamp<qsizetype>(left / DescriptorsPerLine, 1,
                                              std::min<qsizetype>(networkPorts, WidestThreadPool)));
    return w;
}

// ---- One port's search ------------------------------------------------------

// The port searched here, as "tx8ctl --port PORT search" would search it.
PortResult searchHere(const QString &port, const CtlRequest &request)
{
    CtlRequest one = request;
    one.all = false;
    one.port = port;
    one.address = PortNames::addressOf(port);
    DeviceLink link;
    link.setReadsEndAtWholeFrame(true);
    if (request.trace)
        FrameTrace::toStandardError(link);
    Connection connection;
    PortResult result;
    result.code = connectDevice(one, link, &connection, &result.error);
    if (result.code == ExitCodes::Done) {
        result.device[QStringLiteral("port")] = port;
        result.device[QStringLiteral("baud")] = connection.baud;
        result.device[QStringLiteral("model")] = Report::modelName(link.channels().count);
        result.device[QStringLiteral("channels")] = link.channels().count;
    }
    return result;
}

// What a worker left: its exit and its document.
PortResult resultOfWorker(const QProcess &worker, bool started, const QByteArray &output)
{
    PortResult result;
    const QJsonObject doc = QJsonDocument::fromJson(output).object();
    const bool normalExit = started && worker.exitStatus() == QProcess::NormalExit;
    result.code = normalExit ? worker.exitCode() : ExitCodes::CannotOpen;
    result.error = doc.value(QStringLiteral("error")).toString();
    if (result.code == ExitCodes::Done && !doc.contains(QStringLiteral("channels")))
        result.code = ExitCodes::CannotOpen;
    if (result.error.isEmpty() && result.code != ExitCodes::Done)
        result.error = QStringLiteral("the search of this port ended abnormally");
    if (result.code == ExitCodes::Done)
        for (const char *key : {"port", "baud", "model", "channels"})
            result.device[QLatin1String(key)] = doc.value(QLatin1String(key));
    return result;
}

// ---- The pools -----------------------------------------------------------------

// Searches the ports at the indexes given, each by a tx8ctl of its own, at
// most width at a time; each result at its port's index.
void searchInWorkers(const QStringList &ports, const std::vector<qsizetype> &which, int width,
                     const CtlRequest &request, std::vector<PortResult> &results)
{
    std::vector<std::unique_ptr<QProcess>> running(size_t(ports.size()));
    size_t next = 0;
    int active = 0;
    QEventLoop loop;

    std::function<void()> startNext = [&]() {
        while (active < width && next < which.size()) {
            const qsizetype i = which[next++];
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
            // A worker ends with us (a signal, a killed terminal, SIGKILL)
            // and lets its port go, rather than search on for nobody.
            w->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
            // A worker that cannot be started, or that ends, frees its place.
            auto done = [&, i, w]() {
                if (!running[size_t(i)])
                    return;
                const bool started = w->error() != QProcess::FailedToStart;
                results[size_t(i)] = resultOfWorker(*w, started, w->readAllStandardOutput());
                // Queued: the worker is not in the middle of a call of its own.
                running[size_t(i)].reset();
                --active;
                startNext();
                if (active == 0 && next >= which.size())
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
}

// A pool of threads that search the ports at the indexes given, each port
// with a link of its own. Started at once; wait() returns when all are done.
class ThreadPool
{
public:
    ThreadPool(const QStringList &ports, std::vector<qsizetype> which, int width, const CtlRequest &request,
               std::vector<PortResult> &results)
        : m_which(std::move(which))
    {
        for (int t = 0; t < width; ++t) {
            std::unique_ptr<QThread> thread(QThread::create([this, &ports, &request, &results]() {
                for (size_t n = m_next++; n < m_which.size(); n = m_next++)
                    results[size_t(m_which[n])] = searchHere(ports[m_which[n]], request);
            }));
            // A search's calls are shallow; the default 8 MiB a thread would
            // reserve a lot of address space a thousand times over.
            thread->setStackSize(StackBytes);
            thread->start();
            m_threads.push_back(std::move(thread));
        }
    }
    ~ThreadPool() { wait(); }
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;
    void wait()
    {
        for (const std::unique_ptr<QThread> &t : m_threads)
            t->wait();
    }

private:
    static const uint StackBytes = 1024 * 1024;
    std::vector<qsizetype> m_which;
    std::atomic<size_t> m_next{0};
    std::vector<std::unique_ptr<QThread>> m_threads;
};

// Every port searched, each result at its port's index.
std::vector<PortResult> searchEach(const QStringList &ports, const CtlRequest &request)
{
    std::vector<PortResult> results(size_t(ports.size()));
    std::vector<qsizetype> local, network;
    for (qsizetype i = 0; i < ports.size(); ++i)
        (PortNames::isRemote(ports[i]) ? network : local).push_back(i);
    const Widths widths = widthsFor(qsizetype(local.size()), qsizetype(network.size()));
    if (widths.workers == 0 && widths.threads == 0) {
        for (qsizetype i = 0; i < ports.size(); ++i)
            results[size_t(i)] = searchHere(ports[i], request);
        return results;
    }
    // The threads run while the workers' event loop does.
    ThreadPool threads(ports, network, widths.threads, request, results);
    searchInWorkers(ports, local, widths.workers, request, results);
    threads.wait();
    return results;
}

} // namespace

int runInventory(const CtlRequest &request)
{
    const QStringList ports = portsToProbe(request.candidates);
    const std::vector<PortResult> finished = searchEach(ports, request);

    QJsonArray devices;
    QHash<QString, QJsonObject> resultOf;
    QStringList lines;
    bool anyFound = false;
    bool anyOpened = false;
    for (size_t i = 0; i < finished.size(); ++i) {
        const PortResult &found = finished[i];
        const int code = found.code;
        QJsonObject result;
        result[QStringLiteral("port")] = ports[int(i)];
        result[QStringLiteral("exit")] = code;
        if (code == ExitCodes::Done) {
            anyFound = anyOpened = true;
            QJsonObject device = found.device;
            if (PortNames::hasFixedRate(ports[int(i)]))
                device[QStringLiteral("rateFixedByServer")] = true;
            devices.append(device);
            QString line = QStringLiteral("%1\t%2\t%3\t%4")
                               .arg(ports[int(i)])
                               .arg(device.value(QStringLiteral("baud")).toInt())
                               .arg(device.value(QStringLiteral("model")).toString())
                               .arg(device.value(QStringLiteral("channels")).toInt());
            // A fifth field only where the rate is not the line's: the four
            // before it keep their places for scripts.
            if (PortNames::hasFixedRate(ports[int(i)]))
                line += QLatin1Char('\t') + Wording::fixedRateNote();
            lines << line;
        } else {
            anyOpened = anyOpened || code == ExitCodes::NoDevice;
            result[QStringLiteral("error")] = found.error;
            if (!request.json)
                Report::printError(QStringLiteral("%1: %2").arg(ports[int(i)], found.error));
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
