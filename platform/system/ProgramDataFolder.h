#pragma once

#include "Services.h"

#include <string>

// The program's data folder, with media/ in it: share/yugepot beside the bin/ folder of the
// running program, which serves an installed program and one run from its build tree alike.
class DataFolder : public SystemFolder
{
public:
    DataFolder();
    explicit DataFolder(std::string path);
    std::string path() const override;

private:
    std::string folder;
};
