#pragma once

#include "Services.h"

#include <string>

// Where the program's data folder is: share/yugepot beside the bin/ folder of the running
// program, which serves an installed program and one run from its build tree alike.
class ProgramDataFolder : public DataFolder
{
public:
    ProgramDataFolder();
    explicit ProgramDataFolder(std::string path);
    std::string path() const override;

private:
    std::string folder;
};
