#include "SettingsFileStorage.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The program's own file is some fifty bytes, and one a user keeps notes in a few KiB; anything
// past this is not a settings file. A start reads the file once for each key and a save writes
// it whole, so a larger one would hold up the window and the countdown's start.
constexpr size_t MaximumFileSize = size_t(256) << 10;

// How long a save waits for another program's save before giving up on its own.
constexpr long LockWaitMilliseconds = 3000;

enum class FileState { Missing, Read, Failed };

// error is set to the errno value of a failure.
FileState readWhole(const std::string &path, std::string &bytes, struct stat &info, int &error)
{
    bytes.clear();
    // Non-blocking, so that a named pipe in the file's place cannot stall the caller.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return errno == ENOENT ? FileState::Missing : FileState::Failed;
    }
    FileState state = FileState::Failed;
    error = EIO;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (size_t(info.st_size) > MaximumFileSize)
        error = EFBIG;
    else {
        // One byte more than the file holds, so that the end shows without growing the buffer.
        bytes.resize(size_t(info.st_size) + 1);
        size_t done = 0;
        for (;;) {
            if (done == bytes.size()) {
                if (bytes.size() > MaximumFileSize) {
                    error = EFBIG;
                    break;
                }
                bytes.resize(std::min(MaximumFileSize + 1, bytes.size() * 2));
            }
            const ssize_t got = ::read(fd, &bytes[done], bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errno;
                break;
            }
            if (got == 0) {
                bytes.resize(done);
                state = FileState::Read;
                error = 0;
                break;
            }
            done += size_t(got);
        }
    }
    close(fd);
    if (state != FileState::Read)
        bytes.clear();
    return state;
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Like mkdir -p; a folder the program makes for its settings is the user's alone. Returns the
// errno value when the last folder could not be made.
int makeFolders(const std::string &folder)
{
    int error = 0;
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (!prefix.empty())
            error = mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
        if (slash == std::string::npos)
            break;
    }
    return error;
}

// The file a path names once links are followed, without requiring it to exist: a link into a
// dotfiles folder whose file is not there yet names that file. A relative target is relative to
// the folder of its link. Returns ELOOP for links that go round.
int followLinks(const std::string &path, std::string &target)
{
    target = path;
    // As many as the kernel follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info = {};
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return 0;
        std::string next(size_t(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(target.c_str(), &next[0], next.size());
        if (length < 0)
            return 0; // gone meanwhile: whatever opens it next says why
        if (size_t(length) == next.size())
            return ENAMETOOLONG;
        next.resize(size_t(length));
        target = next[0] == '/' ? next : folderOf(target) + "/" + next;
    }
    return ELOOP;
}

std::string temporaryOf(const std::string &path)
{
    return folderOf(path) + "/." + nameOf(path) + ".tmp";
}

std::string lockOf(const std::string &path)
{
    return folderOf(path) + "/." + nameOf(path) + ".lock";
}

int writeAll(int fd, const char *data, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(fd, data + done, size - done, offset + off_t(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;
        done += size_t(put);
    }
    return 0;
}

// Writes a whole new file beside the old one and renames it over it, so that a crash or a
// power cut leaves either file but never a torn one. The temporary name is fixed: only the
// holder of the lock writes it, and one left by a killed writer is simply replaced. Returns 0
// or the errno value of the step that failed.
int replaceFile(const std::string &path, const std::string &bytes, const struct stat *old)
{
    const std::string folder = folderOf(path);
    const std::string temporary = temporaryOf(path);

    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
        old ? (old->st_mode & 07777) : 0666);
    if (fd < 0)
        return errno;
    int error = 0;
    if (old) {
        // Keep the old file's permission bits, which umask may have cut, and its owner where
        // that is allowed (a program run by root must not take the user's file away).
        struct stat made = {};
        if (fstat(fd, &made) == 0 && (made.st_uid != old->st_uid || made.st_gid != old->st_gid)
            && fchown(fd, old->st_uid, old->st_gid) != 0) {
            // Not allowed: the new file belongs to whoever writes it.
        }
        if (fchmod(fd, old->st_mode & 07777) != 0)
            error = errno;
    }
    if (!error)
        error = writeAll(fd, bytes.data(), bytes.size(), 0);
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        unlink(temporary.c_str());
        return error;
    }
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return 0;
}

// A file with other names (hard links) is written where it is, so that every name sees the new
// settings; a rename would leave them the old file. What lies past the old end is written
// first, so that a full disk shows before any old byte has changed.
int rewriteInPlace(const std::string &path, const std::string &bytes, size_t oldSize)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return errno;
    const size_t kept = std::min(oldSize, bytes.size());
    int error = writeAll(fd, bytes.data() + kept, bytes.size() - kept, off_t(kept));
    if (error) {
        if (ftruncate(fd, off_t(oldSize)) != 0) {
            // The old bytes are all still there; only a tail of the new ones may stay after them.
        }
    }
    if (!error)
        error = writeAll(fd, bytes.data(), kept, 0);
    if (!error && bytes.size() < oldSize && ftruncate(fd, off_t(bytes.size())) != 0)
        error = errno;
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    return error;
}

long millisecondsSince(const timespec &start)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An exclusive flock on a lock file beside the settings file, which its holder removes before
// letting go. Not the settings file itself, which every write replaces by a new one, and not
// its folder: on NFS an exclusive lock needs a descriptor open for writing, which a folder
// cannot have. Returns the descriptor, or -1 with error EWOULDBLOCK when another program kept
// the lock too long (waiting up to wait milliseconds, or until giveUp says so), or another errno
// value when no lock can be had here at all.
int lockFile(
    const std::string &path, int &error, long wait, const std::function<bool()> &giveUp = {})
{
    // Poll rather than block, so that a stopped program holding the lock cannot hang this one.
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    long pause = 0;
    for (;;) {
        if (pause > 0) {
            if (millisecondsSince(start) >= wait || (giveUp && giveUp())) {
                error = EWOULDBLOCK;
                return -1;
            }
            const timespec wait {0, pause * 1000000};
            nanosleep(&wait, nullptr);
        }
        pause = std::clamp(pause * 2, 1L, 16L);
        bool made = true;
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0 && errno == ENOENT)
                continue; // its holder has just removed it
        }
        if (fd < 0) {
            error = errno;
            return -1;
        }
        int result;
        while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
        if (result == 0) {
            // The file may have been removed by the holder it waited for, and a new one made
            // since: only a lock on the file that is there now counts.
            struct stat mine = {}, there = {};
            if (fstat(fd, &mine) == 0 && stat(path.c_str(), &there) == 0 && sameFile(mine, there)) {
                error = 0;
                return fd;
            }
            close(fd);
            continue;
        }
        error = errno;
        if (error != EWOULDBLOCK) {
            // No locks on this file system (a lock daemon that is not running, say).
            if (made)
                unlink(path.c_str());
            close(fd);
            return -1;
        }
        close(fd);
    }
}

} // namespace

SettingsFileStorage::SettingsFileStorage(std::string path)
    : filePath(std::move(path))
{ }

SettingsFileStorage::~SettingsFileStorage()
{
    if (lockDescriptor >= 0)
        close(lockDescriptor);
}

std::optional<std::string> SettingsFileStorage::read() const
{
    std::string bytes;
    struct stat info = {};
    int error = 0;
    if (readWhole(filePath, bytes, info, error) != FileState::Read)
        return std::nullopt;
    return bytes;
}

SettingsStorage::Failure SettingsFileStorage::update(const Edit &edit)
{
    // A settings file that is a link (into a dotfiles folder, say) stays one: write its target,
    // and make the target when there is none yet, though not the folders on the way to it.
    std::string target;
    if (const int error = followLinks(filePath, target))
        return Failure {filePath, error};
    if (target == filePath) {
        struct stat folder = {};
        if (stat(folderOf(target).c_str(), &folder) != 0 && errno == ENOENT) {
            if (const int error = makeFolders(folderOf(target)))
                return Failure {target, error};
        }
    }

    std::string bytes;
    struct stat info = {};
    int error = 0;
    const FileState state = readWhole(target, bytes, info, error);
    if (state == FileState::Failed)
        return Failure {target, error};
    // A file the user made read-only stays as it is, even though a rename could replace it.
    if (state == FileState::Read && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return Failure {target, errno};
    const std::optional<std::string> result = edit(bytes);
    if (!result)
        return Failure {target, EINVAL};
    if (state == FileState::Read && *result == bytes)
        return Failure();
    if (state == FileState::Read && info.st_nlink > 1)
        error = rewriteInPlace(target, *result, bytes.size());
    else
        error = replaceFile(target, *result, state == FileState::Read ? &info : nullptr);
    return error ? Failure {target, error} : Failure();
}

int SettingsFileStorage::lock()
{
    // flock on a second descriptor of the lock file would wait for this very object, so a
    // nested lock only counts.
    if (lockHolders++ == 0) {
        // Beside the file that is written, in whose folder a save must be able to write anyway.
        std::string target;
        if (followLinks(filePath, target) != 0)
            target = filePath;
        const std::string folder = folderOf(target);
        if (target == filePath)
            makeFolders(folder);
        lockPath = lockOf(target);
        lockError = 0;
        lockDescriptor = lockFile(lockPath, lockError, LockWaitMilliseconds, GiveUpWaiting);
    }
    return lockError;
}

void SettingsFileStorage::unlock()
{
    if (--lockHolders == 0 && lockDescriptor >= 0) {
        // Removed while still held, so that a program waiting for it sees it is gone.
        unlink(lockPath.c_str());
        close(lockDescriptor);
        lockDescriptor = -1;
    }
}

void SettingsFileStorage::removeLeftovers()
{
    std::string target;
    if (followLinks(filePath, target) != 0)
        return;
    const std::string lock = lockOf(target);
    const std::string temporary = temporaryOf(target);
    struct stat info = {};
    if (lstat(lock.c_str(), &info) != 0 && lstat(temporary.c_str(), &info) != 0)
        return;
    // Only the holder of the lock writes the temporary file, so whoever gets the lock at once
    // finds nobody writing it. A live program holding it keeps both; where no lock can be had
    // at all, nobody can tell, and both stay too.
    int error = 0;
    const int fd = lockFile(lock, error, 0);
    if (fd < 0)
        return;
    unlink(temporary.c_str());
    unlink(lock.c_str());
    close(fd);
}
