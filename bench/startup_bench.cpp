// Starts a program and reports how long it takes until its window named
// TITLE (or a title beginning so) is mapped on the X display, then its
// resident memory once idle, and the window's size (the program's buffer for
// drawing it grows with it).
// Then it closes the window as a window manager would, so that the program
// ends in its own way and lets go of its port; only a program that does not
// end then is killed.
// Run as root, the program runs as the user named by USER_NAME instead.
//
// Usage: startup_bench TITLE IDLE_SECONDS USER_NAME|- PROGRAM [ARG...]
// Prints: "<ms to map> <resident KiB when idle> <width>x<height>"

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
#include <poll.h>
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

// Asks the window to close, as the close button of a window manager does.
void closeWindow(Display *display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

bool endsWithin(pid_t pid, int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        usleep(20000);
    }
    return false;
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
    Window window = 0;
    // A program that shows something else first (a message box about its
    // port, say) and waits there would keep the figure from ever coming.
    const double giveUpMs = 30000;
    while (mapped < 0) {
        if (!XPending(display)) {
            pollfd x = {ConnectionNumber(display), POLLIN, 0};
            poll(&x, 1, 50);
            if (nowMs() - start > giveUpMs) {
                std::fprintf(stderr, "startup_bench: no window \"%s\" from %s within %.0f s\n", title, argv[4],
                             giveUpMs / 1000);
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
                return 1;
            }
        } else {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && hasTitle(display, event.xmap.window, title)) {
                mapped = nowMs() - start;
                window = event.xmap.window;
            }
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "startup_bench: %s ended before its window showed\n", argv[4]);
            return 1;
        }
    }
    sleep(unsigned(idleSeconds));
    const long rss = residentKiB(pid);
    XWindowAttributes shape = {};
    XGetWindowAttributes(display, window, &shape);
    closeWindow(display, window);
    if (!endsWithin(pid, 5000)) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::printf("%.1f %ld %dx%d\n", mapped, rss, shape.width, shape.height);
    return 0;
}
