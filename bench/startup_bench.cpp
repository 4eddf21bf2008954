// Starts a program and reports how long it takes until its window named
// TITLE (or a title beginning so) is mapped on the X display, then its resident memory once idle.
// Run as root, the program runs as the user named by USER_NAME instead.
//
// Usage: startup_bench TITLE IDLE_SECONDS USER_NAME|- PROGRAM [ARG...]
// Prints: "<ms to map> <resident KiB when idle>"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

bool hasTitle(Display *display, Window window, const char *title)
{
    char *name = nullptr;
    if (!XFetchName(display, window, &name) || !name)
        return false;
    const bool same = std::strncmp(name, title, std::strlen(title)) == 0; // a prefix will do
    XFree(name);
    return same;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: startup_bench TITLE IDLE_SECONDS USER|- PROGRAM [ARG...]\n");
        return 2;
    }
    const char *title = argv[1];
    const int idleSeconds = std::atoi(argv[2]);
    const char *user = argv[3];

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_bench: no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only our figures go to standard output.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDOUT_FILENO);
        if (getuid() == 0 && std::strcmp(user, "-") != 0) {
            const passwd *pw = getpwnam(user);
            if (!pw || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
                _exit(126);
        }
        execvp(argv[4], argv + 4);
        _exit(127);
    }

    double mapped = -1;
    while (mapped < 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && hasTitle(display, event.xmap.window, title))
            mapped = nowMs() - start;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "startup_bench: %s ended before its window showed\n", argv[4]);
            return 1;
        }
    }
    sleep(unsigned(idleSeconds));
    const long rss = residentKiB(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::printf("%.1f %ld\n", mapped, rss);
    return 0;
}
