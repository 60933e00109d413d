#pragma once

#include "Services.h"

#include <string>
#include <vector>

// Records what it was asked to play instead of playing it.
class FakePlayer : public SoundPlayer
{
public:
    void play(const std::string &path) override { played.push_back(path); }
    std::vector<std::string> played;
};

class FakeFolder : public SystemFolder
{
public:
    explicit FakeFolder(std::string folder = "/usr/share/yugepot")
        : folder(std::move(folder))
    { }
    std::string path() const override { return folder; }
    std::string folder;
};

// A clock that only moves when the test moves it: whole seconds, and where a test needs it,
// how far into the second it is.
struct FakeClock
{
    std::int64_t now = 0;
    std::int64_t nanoseconds = 0;
    Clock clock()
    {
        return [this] { return now * 1000000000 + nanoseconds; };
    }
};
