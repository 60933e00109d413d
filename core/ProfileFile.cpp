#include "ProfileFile.h"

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
