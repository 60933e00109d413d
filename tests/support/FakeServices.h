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

class FakeFolder : public DataFolder
{
public:
    explicit FakeFolder(std::string folder = "/usr/share/yugepot")
        : folder(std::move(folder))
    { }
    std::string path() const override { return folder; }
    std::string folder;
};

// A settings file in memory: bytes set there are what a read sees, and the lock is always to
// be had, unless a test sets how updates or the lock fail.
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
        if (failure.error != 0)
            return failure;
        const std::optional<std::string> result = edit(bytes.value_or(std::string()));
        if (!result)
            return Failure {name, EINVAL};
        bytes = result;
        return Failure();
    }
    int lock() override
    {
        ++locks;
        return lockError;
    }
    void unlock() override { --locks; }

    std::string name;
    std::optional<std::string> bytes; // nothing: no file
    int locks = 0; // held now
    Failure failure; // what every update fails with, when set
    int lockError = 0; // what lock() answers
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
