#pragma once

#include <optional>
#include <string>

// Reads and writes one key in one section of an INI file, the way a private profile does:
// names match without regard to case, and a write changes only the bytes of the value it sets.
// Texts passed in and handed out are UTF-8, whatever the file itself is encoded in.
// One object belongs to one thread; other programs are kept out by lock().
class ProfileFile
{
public:
    explicit ProfileFile(std::string path);
    ~ProfileFile();
    ProfileFile(const ProfileFile &) = delete;
    ProfileFile &operator=(const ProfileFile &) = delete;

    const std::string &path() const { return filePath; }

    // While held, no other program changes the file, so that several writes land as one set.
    // Locks of one object nest: write() takes it too, and the file is locked only once. The lock
    // is a hidden file beside the settings file (".YugePot.ini.lock"), gone again when let go.
    class Lock
    {
    public:
        Lock() = default;
        Lock(Lock &&other) noexcept;
        Lock &operator=(Lock &&other) noexcept;
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        ~Lock();

        // False when another program kept the lock too long, and writes under it then fail; or
        // when no lock can be had where the file is (NFS without its lock daemon, a folder
        // that cannot be written), and writes go ahead without one.
        bool held() const;

    private:
        friend class ProfileFile;
        explicit Lock(const ProfileFile *file);
        void release();
        const ProfileFile *file = nullptr;
    };
    Lock lock() const;

    // The key's value, or nothing when the file, the section or the key is missing.
    std::optional<std::string> read(const std::string &section, const std::string &key) const;

    // Sets the key, creating the file (and its folder) when needed. False when nothing could be
    // written; the file is then exactly as it was, and lastFailure() says why.
    bool write(const std::string &section, const std::string &key, const std::string &value);

    // The file the last write could not write (a link's target, say) and the errno value of
    // what failed: EWOULDBLOCK when another program kept the lock too long. Empty after a
    // write that succeeded.
    struct Failure
    {
        std::string path;
        int error = 0;
    };
    const Failure &lastFailure() const { return failure; }

    // The same two operations on the file's bytes, without touching any file. withValue gives
    // the new bytes (the same bytes when the value is already set), or nothing when the key or
    // the value cannot be written.
    static std::optional<std::string> valueIn(
        const std::string &text, const std::string &section, const std::string &key);
    static std::optional<std::string> withValue(const std::string &text, const std::string &section,
        const std::string &key, const std::string &value);

private:
    bool fail(const std::string &path, int error);

    std::string filePath;
    Failure failure;
    // The lock file's descriptor while any Lock of this object is alive (-1 when locking
    // failed, with the errno value of why in lockError).
    mutable int lockDescriptor = -1;
    mutable int lockHolders = 0;
    mutable int lockError = 0;
    mutable std::string lockPath;
};
