#pragma once

#include "Services.h"

#include <optional>
#include <string>

// Reads and writes one key in one section of an INI file, the way a private profile does:
// names match without regard to case, and a write changes only the bytes of the value it sets.
// Texts passed in and handed out are UTF-8, whatever the file itself is encoded in, but for the
// bytes of a value of a UTF-8 file that are not UTF-8 (a file name's), which stay as they are.
// One object belongs to one thread; other programs are kept out by lock().
class ProfileFile
{
public:
    explicit ProfileFile(SettingsStorage &storage);
    ProfileFile(const ProfileFile &) = delete;
    ProfileFile &operator=(const ProfileFile &) = delete;

    // While held, no other program changes the file, so that several writes land as one set.
    // Locks of one object nest: write() takes it too, and the file is locked only once.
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
        bool held() const { return storage && error == 0; }

    private:
        friend class ProfileFile;
        explicit Lock(SettingsStorage *storage);
        void release();
        SettingsStorage *storage = nullptr;
        // What the storage said when it was locked: 0 when it holds the lock.
        int error = 0;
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
    using Failure = SettingsStorage::Failure;
    const Failure &lastFailure() const { return failure; }

private:
    SettingsStorage &storage;
    Failure failure;
};
