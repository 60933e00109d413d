#include "ProgramDataFolder.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// /proc/self/exe names the program itself, with every symbolic link resolved, so a link to the
// program from elsewhere still finds the folder that came with it. A program copied away from
// its folder falls back on the installed one; with neither there, the best guess is returned.
std::string findDataFolder()
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path installed = YUGEPOT_INSTALL_DATA_DIR;
    if (error)
        return installed.string();
    const fs::path beside = (program.parent_path() / ".." / "share" / "yugepot").lexically_normal();
    if (fs::is_directory(beside, error) || !fs::is_directory(installed, error))
        return beside.string();
    return installed.string();
}

} // namespace

ProgramDataFolder::ProgramDataFolder()
    : folder(findDataFolder())
{ }

ProgramDataFolder::ProgramDataFolder(std::string path)
    : folder(std::move(path))
{ }

std::string ProgramDataFolder::path() const
{
    return folder;
}
