// Preloaded into the program to make every fsync take 25 ms longer, as on a slow disk, so that
// a signal sent just after a save starts comes while it is under way. With SLOW_FSYNC_HOLD
// naming a file, fsync also waits for as long as that file exists, as on a disk that stopped
// answering until the test lets it go on.

#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const Fsync next = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    const timespec pause {0, 25 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    if (const char *hold = getenv("SLOW_FSYNC_HOLD")) {
        const timespec poll {0, 10 * 1000 * 1000};
        while (access(hold, F_OK) == 0)
            nanosleep(&poll, nullptr);
    }
    return next(fd);
}
