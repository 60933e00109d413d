// Preloaded into the program to make every fsync take 25 ms longer, as on a slow disk, so that
// a signal sent just after a save starts comes while it is under way.

#include <dlfcn.h>
#include <time.h>

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const Fsync next = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    const timespec pause {0, 25 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    return next(fd);
}
