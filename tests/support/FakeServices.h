#pragma once

#include "Services.h"

#include <cerrno>
#include <optional>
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

// A settings file in memory, with nothing in its way: bytes set there are what a read sees,
// and the lock is always to be had.
class FakeStorage : public SettingsStorage
{
public:
    explicit FakeStorage(std::string name = "YugePot.ini")
        : name(std::move(name))
    { }
    const std::string &path() const override { return name; }
    std::optional<std::string> read() const override { return bytes; }
    Failure update(const Edit &edit) override
    {
        const std::optional<std::string> result = edit(bytes.value_or(std::string()));
        if (!result)
            return Failure {name, EINVAL};
        bytes = result;
        return Failure();
    }
    int lock() override
    {
        ++locks;
        return 0;
    }
    void unlock() override { --locks; }

    std::string name;
    std::optional<std::string> bytes; // nothing: no file
    int locks = 0; // held now
};

// A clock that only moves when the test moves it.
struct FakeClock
{
    std::int64_t now = 0;
    Clock clock()
    {
        return [this] { return now; };
    }
};
