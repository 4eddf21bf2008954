#include "PasswordInput.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long a pipe or FIFO may stay silent before the read gives up.
const int SilenceLimitMs = 5000;
// More than a line of eight digits and its line end ever needs.
const int MostBytes = 64;

// Reads until the end of the input, a line end from a terminal, or MostBytes.
// False with errno set when the read fails or the input stays silent.
bool readAll(int fd, bool terminal, QByteArray *text)
{
    char buffer[MostBytes];
    while (text->size() < MostBytes) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, terminal ? -1 : SilenceLimitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        const ssize_t n = ::read(fd, buffer, size_t(MostBytes - text->size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        text->append(buffer, int(n));
        if (terminal && text->contains('\n'))
            break;
    }
    return true;
}

// The signals that end a program at a prompt: Ctrl-C, Ctrl-Backslash, a
// closed terminal, a kill. Each would leave the user's shell without echo.
const int PromptSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
const int PromptSignalCount = int(sizeof PromptSignals / sizeof PromptSignals[0]);

// The terminal a prompt has silenced, for the signal handler: plain memory,
// written only while the handlers are not installed.
struct SilencedTerminal
{
    int fd = -1;
    termios saved{};
    struct sigaction before[PromptSignalCount]{};
};
SilencedTerminal silenced;

// Puts the echo back, then lets the signal take the course it had before
// the prompt (the release of a port, the default ending): it is delivered
// again once this handler returns.
void restoreEchoAndGoOn(int signal)
{
    ::tcsetattr(silenced.fd, TCSANOW, &silenced.saved);
    const char newline = '\n'; // the prompt's line stays unfinished otherwise
    [[maybe_unused]] const ssize_t shown = ::write(STDERR_FILENO, &newline, 1);
    for (int i = 0; i < PromptSignalCount; ++i)
        ::sigaction(PromptSignals[i], &silenced.before[i], nullptr);
    ::raise(signal);
}

// Reads a terminal line with the echo off, and puts the echo back, also when
// a signal ends the program at the prompt.
bool readTyped(int fd, QByteArray *text)
{
    termios saved{};
    const bool canHide = ::tcgetattr(fd, &saved) == 0;
    if (canHide) {
        silenced.fd = fd;
        silenced.saved = saved;
        struct sigaction restore = {};
        restore.sa_handler = restoreEchoAndGoOn;
        sigemptyset(&restore.sa_mask);
        for (int signal : PromptSignals)
            sigaddset(&restore.sa_mask, signal);
        // A signal the caller ignores (nohup) stays ignored: the prompt goes on.
        for (int i = 0; i < PromptSignalCount; ++i)
            if (::sigaction(PromptSignals[i], nullptr, &silenced.before[i]) == 0
                && silenced.before[i].sa_handler != SIG_IGN)
                ::sigaction(PromptSignals[i], &restore, nullptr);
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
        const char prompt[] = "Password (8 digits): ";
        [[maybe_unused]] const ssize_t shown = ::write(STDERR_FILENO, prompt, sizeof prompt - 1);
    }
    const bool ok = readAll(fd, true, text);
    const int readError = errno;
    if (canHide) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        for (int i = 0; i < PromptSignalCount; ++i)
            ::sigaction(PromptSignals[i], &silenced.before[i], nullptr);
    }
    errno = readError;
    return ok;
}

bool isEightDigits(const QByteArray &text)
{
    if (text.size() != 8)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

bool readPasswordDigits(const QString &fileName, QString *digits, QString *error)
{
    const bool fromStdin = fileName == QLatin1String("-");
    // Not blocking at the open: a FIFO without a writer would hold it for ever.
    const int fd = fromStdin ? STDIN_FILENO : ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    auto fail = [&](int code) {
        *error = code == ETIMEDOUT
            ? QStringLiteral("--password-file: nothing came from %1 within %2 s").arg(fileName).arg(SilenceLimitMs / 1000)
            : QStringLiteral("--password-file: cannot read %1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    };
    if (fd < 0)
        return fail(errno);
    QByteArray text;
    const bool terminal = ::isatty(fd) == 1;
    const bool ok = terminal ? readTyped(fd, &text) : readAll(fd, false, &text);
    const int readError = errno;
    if (!fromStdin)
        ::close(fd);
    if (!ok)
        return fail(readError);

    // One line: the digits, then at most one line end.
    if (text.endsWith("\r\n"))
        text.chop(2);
    else if (text.endsWith('\n'))
        text.chop(1);
    if (!isEightDigits(text)) {
        *error = QStringLiteral("--password-file: the password must be exactly eight digits 0-9 "
                                "(one line)");
        return false;
    }
    *digits = QString::fromLatin1(text);
    return true;
}
