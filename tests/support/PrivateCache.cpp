// Built into every test program: the programs a test starts (tx8ctl keeps
// the rate it last found each port at in the user's cache) get a cache
// folder of the test's own, fresh for each run and removed at its end, so
// that no test sees what an earlier one or the user left there, and none
// writes into the user's cache.

#include <QFile>
#include <QTemporaryDir>

namespace {

struct PrivateCache
{
    QTemporaryDir dir;
    PrivateCache()
    {
        if (dir.isValid())
            qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path()));
    }
};

const PrivateCache privateCache;

} // namespace
