#pragma once

#include "Services.h"

#include <string>

// The program's data folder, share/yugepot beside bin/ of the running program, with media/ in it.
class DataFolder : public SystemFolder
{
public:
    DataFolder();
    explicit DataFolder(std::string path);
    std::string path() const override;

private:
    std::string folder;
};
