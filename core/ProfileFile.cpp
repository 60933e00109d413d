#include "ProfileFile.h"

#include "IniText.h"

#include <cerrno>
#include <utility>

ProfileFile::ProfileFile(SettingsStorage &storage)
    : storage(storage)
{ }

std::optional<std::string> ProfileFile::read(
    const std::string &section, const std::string &key) const
{
    // Read afresh on every call: another program may have changed the file since.
    const std::optional<std::string> bytes = storage.read();
    if (!bytes)
        return std::nullopt;
    return IniText::valueIn(*bytes, section, key);
}

bool ProfileFile::write(
    const std::string &section, const std::string &key, const std::string &value)
{
    failure = Failure();
    const Lock held = lock();
    if (held.error == EWOULDBLOCK) {
        failure = Failure {storage.path(), EWOULDBLOCK};
        return false;
    }
    // Without a lock to be had at all the save goes ahead: each write still replaces the whole
    // file at once, only two programs saving at the same moment may mix their values.
    failure = storage.update(
        [&](const std::string &bytes) { return IniText::withValue(bytes, section, key, value); });
    return failure.error == 0;
}

ProfileFile::Lock ProfileFile::lock() const
{
    return Lock(&storage);
}

ProfileFile::Lock::Lock(SettingsStorage *storage)
    : storage(storage)
    , error(storage->lock())
{ }

ProfileFile::Lock::Lock(Lock &&other) noexcept
    : storage(std::exchange(other.storage, nullptr))
    , error(other.error)
{ }

ProfileFile::Lock &ProfileFile::Lock::operator=(Lock &&other) noexcept
{
    if (this != &other) {
        release();
        storage = std::exchange(other.storage, nullptr);
        error = other.error;
    }
    return *this;
}

ProfileFile::Lock::~Lock()
{
    release();
}

void ProfileFile::Lock::release()
{
    if (storage)
        std::exchange(storage, nullptr)->unlock();
}
