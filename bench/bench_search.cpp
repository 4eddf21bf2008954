// The automatic search over one silent port against its floor (ten rates
// with no answer: eight read time-outs of 500 ms, one of 600 and one of 800),
// and the probe of 32 port names of which one is the simulated port.
//
// Run as root, it first becomes an unprivileged user (nobody), so that the
// probe cannot open devices that only root may open.
//
// Usage: bench_search [searches] [probes]

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <grp.h>
#include <unistd.h>
#include <vector>

#include "DeviceSimulator.h"
#include "PortNames.h"
#include "tvx.h"
#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        QTextStream(stderr) << "bench_search: cannot leave root" << Qt::endl;
        return 1;
    }
    QTemporaryDir runtime(QStringLiteral("/tmp/tx8bench-XXXXXX"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int searches = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int probes = argc > 2 ? std::max(1, atoi(argv[2])) : 20;

    DeviceSimulator::Options options;
    DeviceSimulator silent(options);
    silent.edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    if (!silent.start())
        return 1;

    QTextStream out(stdout);
    TMainForm form({silent.devicePath()});
    MainForm = &form;
    std::vector<double> times;
    for (int i = 0; i < searches; ++i) {
        QElapsedTimer clock;
        clock.start();
        form.BitBtn2Click();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double floorMs = 8 * 500 + 600 + 800;
    const double search = median(times);
    out << QStringLiteral("search over one silent port: %1 ms, floor %2 ms, ratio %3 (median of %4)\n")
               .arg(search, 0, 'f', 1).arg(floorMs, 0, 'f', 0).arg(search / floorMs, 0, 'f', 4).arg(searches);

    // The 32 names as the program has them, each moved into the private
    // runtime directory where nothing answers, and the simulated port in the
    // place of the first: the probe does its usual work and never reaches a
    // real serial port of this machine.
    QStringList probeNames;
    for (const QString &name : PortNames::candidates())
        probeNames << (PortNames::isVirtual(name) ? name : runtime.path() + QLatin1Char('/') + name);
    probeNames[0] = silent.devicePath();
    TMainForm probing(probeNames);
    times.clear();
    for (int i = 0; i < probes; ++i) {
        QElapsedTimer clock;
        clock.start();
        probing.InquiryPort();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    out << QStringLiteral("probe of %1 port names: %2 ms (median of %3), %4 listed\n")
               .arg(probeNames.size()).arg(median(times), 0, 'f', 2).arg(probes)
               .arg(probing.cbComPort->count());
    MainForm = nullptr;
    return 0;
}
