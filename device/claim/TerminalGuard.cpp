#include "TerminalGuard.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "ProcessTable.h"
#endif

namespace TerminalGuard {

#ifdef Q_OS_LINUX
namespace {

// Devices that name whichever terminal is current rather than one line:
// /dev/tty, /dev/console, /dev/ptmx and /dev/tty0.
bool isIndirectTerminal(dev_t device)
{
    return (major(device) == 5 && minor(device) <= 2) || (major(device) == 4 && minor(device) == 0);
}

// The look at one terminal's users that a program starts before it needs
// the answer (checkAhead), and how long that answer stands for an open.
struct LookAhead
{
    std::mutex lock;
    dev_t device = 0;
    std::chrono::steady_clock::time_point started;
    std::future<bool> inUse;
};

LookAhead &lookAhead()
{
    static LookAhead ahead;
    return ahead;
}

// A holder that came between the look and the open would go unseen: the
// answer serves only an open that follows its look closely.
constexpr std::chrono::milliseconds LookAheadStands(1000);

// The answer of the look ahead at device, waited for if need be; taken once.
std::optional<bool> takeLookAhead(dev_t device)
{
    LookAhead &ahead = lookAhead();
    const std::lock_guard<std::mutex> hold(ahead.lock);
    if (!ahead.inUse.valid() || ahead.device != device)
        return std::nullopt;
    std::future<bool> inUse = std::move(ahead.inUse);
    const bool fresh = std::chrono::steady_clock::now() - ahead.started <= LookAheadStands;
    const bool answer = inUse.get();
    if (!fresh)
        return std::nullopt;
    return answer;
}

// The terminals found free while a search runs (SearchLooksOnce).
struct FoundFree
{
    std::mutex lock;
    int searches = 0;
    std::vector<dev_t> devices;
};

FoundFree &foundFree()
{
    static FoundFree found;
    return found;
}

bool wasFoundFree(dev_t device)
{
    FoundFree &found = foundFree();
    const std::lock_guard<std::mutex> hold(found.lock);
    return found.searches > 0 && std::find(found.devices.begin(), found.devices.end(), device) != found.devices.end();
}

void rememberFree(dev_t device)
{
    FoundFree &found = foundFree();
    const std::lock_guard<std::mutex> hold(found.lock);
    if (found.searches > 0)
        found.devices.push_back(device);
}

} // namespace

SearchLooksOnce::SearchLooksOnce()
{
    FoundFree &found = foundFree();
    const std::lock_guard<std::mutex> hold(found.lock);
    ++found.searches;
}

SearchLooksOnce::~SearchLooksOnce()
{
    FoundFree &found = foundFree();
    const std::lock_guard<std::mutex> hold(found.lock);
    if (--found.searches == 0)
        found.devices.clear();
}

void checkAhead(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return;
    LookAhead &ahead = lookAhead();
    const std::lock_guard<std::mutex> hold(ahead.lock);
    if (ahead.inUse.valid())
        return;
    ahead.device = st.st_rdev;
    ahead.started = std::chrono::steady_clock::now();
    try {
        ahead.inUse = std::async(std::launch::async, [device = st.st_rdev] {
            return ProcessTable().uses(device);
        });
    } catch (const std::system_error &) {
        // No thread to be had: the open looks for itself.
    }
}

bool isInUse(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const ProcessTable processes;
    if (isIndirectTerminal(st.st_rdev) || processes.isConsole(st.st_rdev))
        return true;
    if (wasFoundFree(st.st_rdev))
        return false;
    if (const std::optional<bool> ahead = takeLookAhead(st.st_rdev))
        return *ahead;
    const bool inUse = processes.uses(st.st_rdev);
    if (!inUse)
        rememberFree(st.st_rdev);
    return inUse;
}

#else

SearchLooksOnce::SearchLooksOnce()
{
}

SearchLooksOnce::~SearchLooksOnce()
{
}

void checkAhead(const QString &)
{
}

bool isInUse(const QString &)
{
    return false;
}

#endif

} // namespace TerminalGuard
