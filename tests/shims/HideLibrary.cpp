// A system without one library: dlopen() fails for the file named in
// TX8_HIDE_LIBRARY (its name without the folder, such as "libgensio_ssl.so"
// or "libgensio.so.4"), as it would where the package that brings it is not
// installed. Goes into a program by LD_PRELOAD; the program's own loads and
// those of the libraries it loads are all seen.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

extern "C" void *dlopen(const char *file, int mode)
{
    using Real = void *(*)(const char *, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "dlopen"));
    const char *hidden = std::getenv("TX8_HIDE_LIBRARY");
    if (file && hidden && *hidden) {
        const char *slash = std::strrchr(file, '/');
        if (std::strcmp(slash ? slash + 1 : file, hidden) == 0)
            return nullptr;
    }
    return real(file, mode);
}
