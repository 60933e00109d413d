#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A reading in nanoseconds of a clock that never jumps; only differences of readings mean
// anything. The countdown counts its whole seconds, and times the last one to the nanosecond.
using Clock = std::function<std::int64_t()>;

// Starts playing a wave file and returns at once; a new request replaces a sound still playing.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const std::string &path) = 0;
};

// The folder the sound dialog starts from (it holds media/ with the chimes).
class SystemFolder
{
public:
    virtual ~SystemFolder() = default;
    virtual std::string path() const = 0;
};
