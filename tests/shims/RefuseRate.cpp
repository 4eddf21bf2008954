// A serial driver that refuses one line rate: tcsetattr() fails with EINVAL
// for a speed equal to the one in TX8_REFUSE_BAUD (such as "115200"), as a
// USB adapter's driver does for a rate it cannot make. Linked into a test
// program (with its symbols exported) it stands in for the C library's
// tcsetattr() in the whole process; built as a shared library it goes into
// another program by LD_PRELOAD.

#include <dlfcn.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>

namespace {

speed_t refusedSpeed()
{
    const char *text = std::getenv("TX8_REFUSE_BAUD");
    if (!text)
        return B0;
    switch (std::atoi(text)) {
    case 115200: return B115200;
    case 57600: return B57600;
    case 38400: return B38400;
    case 19200: return B19200;
    case 9600: return B9600;
    default: return B0;
    }
}

} // namespace

extern "C" int tcsetattr(int fd, int action, const struct termios *settings)
{
    using Real = int (*)(int, int, const struct termios *);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    const speed_t refused = refusedSpeed();
    if (refused != B0 && settings && cfgetospeed(settings) == refused) {
        errno = EINVAL;
        return -1;
    }
    return real(fd, action, settings);
}
