// Preloaded into a program to make flock behave as it does on an NFS mount, where Linux turns
// it into a byte-range lock on the whole file. NFS_FLOCK chooses how:
//   write-only   an exclusive lock needs a descriptor open for writing (EBADF otherwise)
//   ENOLCK       no lock can be had at all, as when the lock daemon is not running
//   EOPNOTSUPP   the file system has no locks

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

extern "C" int flock(int fd, int operation)
{
    using Flock = int (*)(int, int);
    static const Flock next = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    const char *mode = std::getenv("NFS_FLOCK");
    if (mode && std::strcmp(mode, "ENOLCK") == 0) {
        errno = ENOLCK;
        return -1;
    }
    if (mode && std::strcmp(mode, "EOPNOTSUPP") == 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (mode && std::strcmp(mode, "write-only") == 0 && (operation & LOCK_EX)) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            return -1;
        }
    }
    return next(fd, operation);
}
