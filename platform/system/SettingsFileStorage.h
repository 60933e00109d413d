#pragma once

#include "Services.h"

#include <functional>
#include <string>

// The settings file on disk. A file that is a link stays one, a file with other names (hard
// links) is written where it is, and anything else is replaced by a new file renamed over it.
// The lock is a hidden file beside the file written (".YugePot.ini.lock"), gone when let go.
// A file larger than 256 KiB is not read (the defaults apply) nor written (EFBIG).
class SettingsFileStorage : public SettingsStorage
{
public:
    explicit SettingsFileStorage(std::string path);
    ~SettingsFileStorage() override;
    SettingsFileStorage(const SettingsFileStorage &) = delete;
    SettingsFileStorage &operator=(const SettingsFileStorage &) = delete;

    const std::string &path() const override { return filePath; }
    std::optional<std::string> read() const override;
    Failure update(const Edit &edit) override;
    int lock() override;
    void unlock() override;

    // A lock and a temporary file that a program killed in the middle of a save left beside the
    // file: removed, unless a live program holds the lock. Made for the start.
    void removeLeftovers();

    // Asked while a save waits for another program's lock: true gives up at once, as when the
    // wait ran out.
    std::function<bool()> GiveUpWaiting;

private:
    std::string filePath;
    // The lock file's descriptor while locked (-1 when locking failed, with the errno value of
    // why in lockError).
    int lockDescriptor = -1;
    int lockHolders = 0;
    int lockError = 0;
    std::string lockPath;
};
