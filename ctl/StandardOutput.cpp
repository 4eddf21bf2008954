#include "StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ExitCodes.h"

namespace StandardOutput {

namespace {

// The reason of the first failed write, 0 while none failed. Writes that
// went through stdio elsewhere (a QTextStream on stdout) leave only
// ferror(), which finish() looks at as well.
int firstFailure = 0;

void noteFailure()
{
    if (firstFailure == 0)
        firstFailure = errno != 0 ? errno : EIO;
}

} // namespace

bool write(const QByteArray &bytes)
{
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
        || std::fflush(stdout) != 0)
        noteFailure();
    return firstFailure == 0 && !std::ferror(stdout);
}

int finish(int code)
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        noteFailure();
    if (firstFailure == 0)
        return code;
    std::fprintf(stderr, "tx8ctl: cannot write to standard output: %s\n", std::strerror(firstFailure));
    std::fflush(stderr);
    return code == ExitCodes::Done ? int(ExitCodes::OutputFailed) : code;
}

} // namespace StandardOutput
