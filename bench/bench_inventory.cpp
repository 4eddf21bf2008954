// "search --all" at the scale of a machine room: 256 and 1,000 ports, a
// quarter of them loopback servers that accept the connection and never
// answer, the rest refused, and one simulated device. The whole search is
// timed against the slowest single port searched alone, in the same run,
// under Debian's default descriptor limits (soft 1024, hard 524288, or the
// machine's own hard limit where that is lower). Then the same search at very
// low limits must still give the right answer. Printed: wall times, their
// ratio, the descriptors and processes at the peak, and whether every port's
// result came back in the order named.
//
// Usage: bench_inventory [runs]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Samples the descriptors of a process and its children until stopped: the
// most held at once, and the most processes at once.
class Sampler
{
public:
    explicit Sampler(pid_t pid)
        : m_thread([this, pid]() {
              while (!m_stop) {
                  int fds = 0;
                  const std::vector<pid_t> tree = processTree(pid);
                  for (pid_t p : tree)
                      fds += descriptorsOf(p);
                  m_peakFds = std::max(m_peakFds.load(), fds);
                  m_peakProcesses = std::max(m_peakProcesses.load(), int(tree.size()));
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
    QByteArray output;
};

// Starts the program with the descriptor limits given (soft, hard) and its
// standard output and error in the output file, and waits for it.
Run runWithLimit(const QStringList &args, rlim_t soft, rlim_t hard, bool sample)
{
    const ArgumentVector argv(args);

    Run run;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only what is safe between fork and exec. The program starts as
        // from a shell, with its three standard descriptors alone, and the
        // limit set after they are in place.
        const int out = ::open(outputFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            ::_exit(126);
        ::close_range(3, ~0U, 0);
        const rlimit limit = {soft, hard};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::execve(argv.program(), argv.data(), environ);
        ::_exit(127);
    }
    if (pid < 0)
        return run;
    std::unique_ptr<Sampler> sampler;
    if (sample)
        sampler = std::make_unique<Sampler>(pid);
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
    QFile file(QFile::decodeName(outputFile));
    if (file.open(QIODevice::ReadOnly))
        run.output = file.readAll();
    return run;
}

// A TCP socket bound to a free loopback port, and that port's name as a
// network port of ours; -1 when none could be had.
int boundLoopbackSocket(QString *name)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &size) != 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    *name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(ntohs(a.sin_port));
    return s;
}

// Loopback servers that accept connections and never say anything: the
// kernel completes each connection from the listening socket's backlog.
class SilentServers
{
public:
    explicit SilentServers(int count)
    {
        for (int i = 0; i < count; ++i) {
            QString name;
            const int s = boundLoopbackSocket(&name);
            if (s < 0 || ::listen(s, 16) != 0)
                qFatal("no loopback server");
            m_sockets.push_back(s);
            m_names << name;
        }
    }
    ~SilentServers()
    {
        for (int s : m_sockets)
            ::close(s);
    }
    SilentServers(const SilentServers &) = delete;
    SilentServers &operator=(const SilentServers &) = delete;
    const QStringList &names() const { return m_names; }

private:
    std::vector<int> m_sockets;
    QStringList m_names;
};

// Loopback ports that nothing listens on, all different (a list names a
// port once): bound together, read back and let go.
QStringList refusingPorts(int count)
{
    std::vector<int> sockets;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QString name;
        const int s = boundLoopbackSocket(&name);
        if (s < 0)
            qFatal("no loopback port");
        sockets.push_back(s);
        names << name;
    }
    for (int s : sockets)
        ::close(s);
    return names;
}

// The ports of one inventory: the silent servers spread through the list
// (every fourth port), the device in the middle, the rest refused.
QStringList inventory(const QStringList &silent, const QString &device, const QStringList &refused)
{
    QStringList ports;
    qsizetype s = 0, r = 0;
    const qsizetype total = silent.size() + refused.size() + 1;
    for (qsizetype i = 0; i < total; ++i) {
        if (i == total / 2)
            ports << device;
        else if (i % 4 == 0 && s < silent.size())
            ports << silent[s++];
        else if (r < refused.size())
            ports << refused[r++];
        else
            ports << silent[s++];
    }
    return ports;
}

// Whether the document of search --all is the right answer: exit 0, the one
// device on its port, and every port named with a result, in order.
bool rightAnswer(const Run &run, const QStringList &ports, const QString &device)
{
    const QJsonObject doc = QJsonDocument::fromJson(run.output).object();
    const QJsonArray devices = doc.value(QStringLiteral("devices")).toArray();
    const QJsonArray results = doc.value(QStringLiteral("ports")).toArray();
    if (run.exitCode != 0 || devices.size() != 1
        || devices.at(0).toObject().value(QStringLiteral("port")).toString() != device
        || results.size() != ports.size())
        return false;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        const QJsonObject r = results.at(i).toObject();
        const int expected = ports[i] == device ? 0 : 3;
        if (r.value(QStringLiteral("port")).toString() != ports[i] || r.value(QStringLiteral("exit")).toInt() != expected)
            return false;
    }
    return true;
}

QStringList searchAll(const QStringList &ports)
{
    return {QStringLiteral(TX8CTL_PATH), QStringLiteral("--json"), QStringLiteral("--ports"),
            ports.join(QLatin1Char(',')), QStringLiteral("search"), QStringLiteral("--all")};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTextStream out(stdout);

    QTemporaryDir runtime;
    outputFile = usePrivateRuntime(runtime);

    // The limits the bench gives the programs: Debian's defaults, the hard
    // one no higher than this machine allows.
    rlimit own = {};
    ::getrlimit(RLIMIT_NOFILE, &own);
    const rlim_t hard = std::min<rlim_t>(own.rlim_max, 524288);
    const rlim_t soft = std::min<rlim_t>(hard, 1024);
    // The bench itself holds a socket per silent server.
    const rlimit raised = {own.rlim_max, own.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &raised);

    DeviceSimulator::Options options;
    options.channels = 16;
    options.baud = 38400;
    DeviceSimulator sim(options);
    QString error;
    if (!sim.start(&error))
        qFatal("simulator did not start: %s", qPrintable(error));
    const QString device = sim.devicePath();

    out << "search --all at scale, descriptor limits " << soft << " soft / " << hard << " hard, " << runs
        << " runs each (median); a quarter of the ports accept and stay silent, the rest refuse, one device\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
               .arg(QStringLiteral("ports"), 6)
               .arg(QStringLiteral("slowest one ms"), 15)
               .arg(QStringLiteral("all ms"), 9)
               .arg(QStringLiteral("ratio"), 6)
               .arg(QStringLiteral("peak fds"), 9)
               .arg(QStringLiteral("procs"), 6)
               .arg(QStringLiteral("answer"), 7);
    for (const int total : {256, 1000}) {
        SilentServers silent(total / 4);
        const QStringList refused = refusingPorts(total - total / 4 - 1);
        const QStringList ports = inventory(silent.names(), device, refused);
        std::vector<double> silentOne, deviceOne, all;
        Run peak;
        bool right = true;
        for (int i = 0; i < runs + 1; ++i) {
            const Run s = runWithLimit(searchAll({silent.names().first()}), soft, hard, false);
            const Run d = runWithLimit(searchAll({device}), soft, hard, false);
            const Run a = runWithLimit(searchAll(ports), soft, hard, true);
            right = right && rightAnswer(a, ports, device) && d.exitCode == 0 && s.exitCode == 3;
            peak.peakFds = std::max(peak.peakFds, a.peakFds);
            peak.peakProcesses = std::max(peak.peakProcesses, a.peakProcesses);
            if (i > 0) { // the first run fills the page cache
                silentOne.push_back(s.ms);
                deviceOne.push_back(d.ms);
                all.push_back(a.ms);
            }
        }
        const double slowest = std::max(median(silentOne), median(deviceOne));
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                   .arg(total, 6)
                   .arg(slowest, 15, 'f', 0)
                   .arg(median(all), 9, 'f', 0)
                   .arg(median(all) / slowest, 6, 'f', 2)
                   .arg(peak.peakFds, 9)
                   .arg(peak.peakProcesses, 6)
                   .arg(right ? QStringLiteral("right") : QStringLiteral("WRONG"), 7);
        out.flush();
    }
    out << "ratio: the whole search over the slowest single port searched alone (goal <= 1.3)\n";

    // Very low limits: fewer descriptors than one worker needs beside the
    // program's own. The answer must still be right.
    {
        SilentServers silent(3);
        const QStringList refused = refusingPorts(12);
        const QStringList ports = inventory(silent.names(), device, refused);
        out << "\nsearch --all over " << ports.size() << " ports at very low descriptor limits:\n";
        for (const rlim_t limit : {rlim_t(16), rlim_t(13), rlim_t(10)}) {
            const Run a = runWithLimit(searchAll(ports), limit, limit, false);
            out << QStringLiteral("  ulimit -n %1: %2 ms, %3\n")
                       .arg(limit)
                       .arg(a.ms, 0, 'f', 0)
                       .arg(rightAnswer(a, ports, device) ? QStringLiteral("right answer")
                                                           : QStringLiteral("WRONG answer (exit %1)").arg(a.exitCode));
            out.flush();
        }
    }
    return 0;
}
