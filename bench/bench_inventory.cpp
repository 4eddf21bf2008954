// "search --all" two ways, on the same ports in the same run: as tx8ctl does
// it (a pool of tx8ctl processes, one a port), and as one process could do it
// with links as objects (a thread a port, each with a link of its own). The
// ports are simulated devices that answer at the first rate tried, devices
// that answer only after six rates have timed out, and network ports on
// loopback that refuse: the first and the last show the cost of the workers
// themselves, the second what it weighs beside a search's time-outs. Printed:
// wall time, the descriptors held at the peak, the processes, and the start
// of one worker. A threaded tx8ctl would still start one Qt process, so the
// threads' time is counted with the start of a bare QtCore program.
//
// Usage: bench_inventory [runs]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "DeviceSearch.h"
#include "DeviceSimulator.h"
#include "Spawn.h"

namespace {


QByteArray outputFile;

int descriptorsOf(pid_t pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// The process and its children, as the kernel lists them.
std::vector<pid_t> processTree(pid_t pid)
{
    std::vector<pid_t> tree = {pid};
    for (size_t i = 0; i < tree.size(); ++i) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(tree[i]));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' '))
            if (child.trimmed().toInt() > 0)
                tree.push_back(pid_t(child.trimmed().toInt()));
    }
    return tree;
}

// Samples the descriptors of a process (and of its children) until stopped:
// the most held at once, and the most processes at once.
class Sampler
{
public:
    explicit Sampler(pid_t pid, bool withChildren)
        : m_thread([this, pid, withChildren]() {
              while (!m_stop) {
                  int fds = 0;
                  const std::vector<pid_t> tree = withChildren ? processTree(pid) : std::vector<pid_t>{pid};
                  for (pid_t p : tree)
                      fds += descriptorsOf(p);
                  m_peakFds = std::max(m_peakFds.load(), fds);
                  m_peakProcesses = std::max(m_peakProcesses.load(), int(tree.size()));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~Sampler() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int peakFds() const { return m_peakFds; }
    int peakProcesses() const { return m_peakProcesses; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_peakFds{0};
    std::atomic<int> m_peakProcesses{0};
    std::thread m_thread;
};

struct Run
{
    double ms = 0;
    int exitCode = -1;
    int peakFds = 0;
    int peakProcesses = 0;
};

// Runs the program to its end; the time runs from just before the spawn to
// the reaping.
Run runProgram(const QStringList &args, bool sample)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = spawnProgram(args, outputFile);
    if (pid < 0)
        return run;
    std::unique_ptr<Sampler> sampler;
    if (sample)
        sampler = std::make_unique<Sampler>(pid, true);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return run;
    run.ms = clock.nsecsElapsed() / 1e6;
    if (sampler) {
        sampler->stop();
        run.peakFds = sampler->peakFds();
        run.peakProcesses = sampler->peakProcesses();
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Each port searched by a thread with a link of its own, at most 32 at a
// time, as the process pool bounds itself.
Run searchInThreads(const QStringList &ports, int *found)
{
    Run run;
    const int before = descriptorsOf(::getpid());
    Sampler sampler(::getpid(), false);
    QElapsedTimer clock;
    clock.start();
    std::atomic<int> next{0};
    std::atomic<int> devices{0};
    // QThreads: a serial line's notifiers need a thread that Qt started.
    std::vector<std::unique_ptr<QThread>> pool;
    const int width = std::min<int>(32, int(ports.size()));
    for (int t = 0; t < width; ++t) {
        pool.emplace_back(QThread::create([&]() {
            for (int i = next++; i < ports.size(); i = next++) {
                DeviceLink link;
                if (DeviceSearch::run(link, {ports[i]}, tvx::LineRates()).found)
                    ++devices;
            }
        }));
        pool.back()->start();
    }
    for (const std::unique_ptr<QThread> &t : pool)
        t->wait();
    run.ms = clock.nsecsElapsed() / 1e6;
    sampler.stop();
    run.peakFds = sampler.peakFds() - before;
    run.peakProcesses = 1;
    *found = devices;
    return run;
}

// Loopback ports that nothing listens on, all different (a list names a
// port once): bound together, read back and let go.
QStringList refusingPorts(int count)
{
    std::vector<int> sockets;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &size);
        sockets.push_back(s);
        names << QStringLiteral("socket://127.0.0.1:%1").arg(ntohs(a.sin_port));
    }
    for (int s : sockets)
        ::close(s);
    return names;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTextStream out(stdout);

    QTemporaryDir runtime;
    outputFile = usePrivateRuntime(runtime);

    // One worker's start: a tx8ctl that searches a port that is not there,
    // against a thread that does the same with a link of its own.
    {
        const QString missing = runtime.filePath(QStringLiteral("ttyMissing"));
        std::vector<double> process, thread, bare;
        for (int i = 0; i < runs * 4 + 1; ++i) {
            const Run b = runProgram({QStringLiteral(BARE_PATH)}, false);
            const Run p = runProgram({QStringLiteral(TX8CTL_PATH), QStringLiteral("--json"), QStringLiteral("--port"),
                                      missing, QStringLiteral("search")},
                                     false);
            QElapsedTimer clock;
            clock.start();
            std::unique_ptr<QThread> worker(QThread::create([&missing]() {
                DeviceLink link;
                DeviceSearch::run(link, {missing}, tvx::LineRates());
            }));
            worker->start();
            worker->wait();
            const double t = clock.nsecsElapsed() / 1e6;
            if (i > 0) {
                process.push_back(p.ms);
                thread.push_back(t);
                bare.push_back(b.ms);
            }
        }
        out << QStringLiteral("one worker's start (median ms): tx8ctl process %1, thread with a link %2, "
                              "bare QtCore process %3; process / thread %4\n")
                   .arg(median(process), 0, 'f', 2)
                   .arg(median(thread), 0, 'f', 3)
                   .arg(median(bare), 0, 'f', 2)
                   .arg(median(process) / std::max(0.001, median(thread)), 0, 'f', 0);
    }

    out << "search --all, " << runs << " runs each (median; peak descriptors and processes over all runs)\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
               .arg(QStringLiteral("ports"), 12)
               .arg(QStringLiteral("processes ms"), 13)
               .arg(QStringLiteral("threads ms"), 11)
               .arg(QStringLiteral("+bare ms"), 9)
               .arg(QStringLiteral("ratio"), 6)
               .arg(QStringLiteral("fds proc"), 9)
               .arg(QStringLiteral("fds thr"), 8)
               .arg(QStringLiteral("procs"), 6);
    // The kinds of port: a device found at the first rate tried, a device
    // found at 1200 baud after six rates without a reply (a search's usual
    // cost: its time-outs), and a network port that refuses.
    enum class Kind { Fast, Slow, Refused };
    for (const int count : {8, 32}) {
        for (const Kind kind : {Kind::Fast, Kind::Slow, Kind::Refused}) {
            const bool network = kind == Kind::Refused;
            std::vector<std::unique_ptr<DeviceSimulator>> sims;
            QStringList ports = network ? refusingPorts(count) : QStringList();
            for (int i = 0; i < count && !network; ++i) {
                DeviceSimulator::Options options;
                options.channels = 16;
                options.baud = kind == Kind::Fast ? 115200 : 1200;
                sims.push_back(std::make_unique<DeviceSimulator>(options));
                QString error;
                if (!sims.back()->start(&error))
                    qFatal("simulator did not start: %s", qPrintable(error));
                ports << sims.back()->devicePath();
            }
            std::vector<double> processes, threads, bare;
            Run peakP, peakT;
            bool failed = false;
            for (int i = 0; i < runs + 1; ++i) {
                const Run b = runProgram({QStringLiteral(BARE_PATH)}, false);
                const Run p = runProgram({QStringLiteral(TX8CTL_PATH), QStringLiteral("--json"), QStringLiteral("--ports"),
                                          ports.join(QLatin1Char(',')), QStringLiteral("search"), QStringLiteral("--all")},
                                         true);
                int found = 0;
                const Run t = searchInThreads(ports, &found);
                failed = failed || p.exitCode != (network ? 3 : 0) || found != (network ? 0 : count);
                peakP.peakFds = std::max(peakP.peakFds, p.peakFds);
                peakP.peakProcesses = std::max(peakP.peakProcesses, p.peakProcesses);
                peakT.peakFds = std::max(peakT.peakFds, t.peakFds);
                if (i > 0) { // the first run fills the page cache
                    processes.push_back(p.ms);
                    threads.push_back(t.ms);
                    bare.push_back(b.ms);
                }
            }
            const double threaded = median(threads) + median(bare);
            out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8%9\n")
                       .arg(QStringLiteral("%1 %2").arg(count).arg(kind == Kind::Fast   ? QStringLiteral("found")
                                                                  : kind == Kind::Slow ? QStringLiteral("slow")
                                                                                       : QStringLiteral("refused")),
                            12)
                       .arg(median(processes), 13, 'f', 1)
                       .arg(median(threads), 11, 'f', 1)
                       .arg(threaded, 9, 'f', 1)
                       .arg(median(processes) / threaded, 6, 'f', 2)
                       .arg(peakP.peakFds, 9)
                       .arg(peakT.peakFds, 8)
                       .arg(peakP.peakProcesses, 6)
                       .arg(failed ? QStringLiteral("  (some runs failed)") : QString());
            out.flush();
        }
    }
    out << "ratio: the process pool's time over the threads' time plus one bare Qt start\n";
    return 0;
}
