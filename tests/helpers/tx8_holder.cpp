// A process that holds a terminal open in one of the ways a program can, for
// the tests of the holder scan. Usage: tx8_holder MODE PATH
//   plain        the main thread opens PATH
//   own-table    a second thread takes a file table of its own
//                (unshare(CLONE_FILES)) and opens PATH there; the main
//                thread's table never has it
//   leader-gone  PATH is opened, then the first thread ends and a second one
//                goes on holding it
//   threads      the main thread opens PATH; other threads share its table
//   leader       a session leader (with no controlling terminal) opens PATH
//   high-fd      PATH is held only at a descriptor far past the others
//   among-many   PATH is opened after 300 children of its own start, so
//                that the scan is shared out; they end with the holder
// Prints "ready" once PATH is held, then waits until it is killed.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

const char *portPath = nullptr;

void ready()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

[[noreturn]] void waitForever()
{
    for (;;)
        ::pause();
}

void *ownTable(void *)
{
    if (::unshare(CLONE_FILES) != 0 || ::open(portPath, O_RDWR | O_NOCTTY) < 0) {
        std::perror("tx8_holder");
        ::_exit(1);
    }
    ready();
    waitForever();
}

void *holdOn(void *)
{
    waitForever();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    portPath = argv[2];
    pthread_t thread;
    if (std::strcmp(argv[1], "own-table") == 0) {
        pthread_create(&thread, nullptr, ownTable, nullptr);
        waitForever();
    }
    const char *mode = argv[1];
    if (std::strcmp(mode, "leader") == 0 && ::setsid() < 0)
        return 1;
    if (std::strcmp(mode, "among-many") == 0) {
        for (int i = 0; i < 300; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() == 1)
                    ::_exit(0); // the holder is gone already
                waitForever();
            }
            if (child < 0)
                break;
        }
    }
    const int fd = ::open(portPath, O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::perror("tx8_holder");
        return 1;
    }
    if (std::strcmp(mode, "high-fd") == 0 && (::dup2(fd, 900) != 900 || ::close(fd) != 0))
        return 1;
    if (std::strcmp(mode, "threads") == 0) {
        for (int i = 0; i < 3; ++i)
            pthread_create(&thread, nullptr, holdOn, nullptr);
    }
    if (std::strcmp(mode, "leader-gone") == 0) {
        pthread_create(&thread, nullptr, holdOn, nullptr);
        ready();
        pthread_exit(nullptr); // the process goes on in the second thread
    }
    ready();
    waitForever();
}
