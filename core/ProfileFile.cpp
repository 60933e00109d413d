#include "ProfileFile.h"

#include <utility>

ProfileFile::ProfileFile(std::string path)
    : filePath(std::move(path))
{ }

std::optional<std::string> ProfileFile::read(const std::string &, const std::string &) const
{
    return std::nullopt;
}

bool ProfileFile::write(const std::string &, const std::string &, const std::string &)
{
    return false;
}

ProfileFile::Lock::Lock(int descriptor)
    : descriptor(descriptor)
{ }

ProfileFile::Lock::Lock(Lock &&other) noexcept
    : descriptor(other.descriptor)
{
    other.descriptor = -1;
}

ProfileFile::Lock &ProfileFile::Lock::operator=(Lock &&other) noexcept
{
    std::swap(descriptor, other.descriptor);
    return *this;
}

ProfileFile::Lock::~Lock() = default;

ProfileFile::Lock ProfileFile::lock() const
{
    return Lock();
}
