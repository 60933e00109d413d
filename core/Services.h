#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// The program's data folder: its media/ holds the chimes, and the sound dialog starts there.
class DataFolder
{
public:
    virtual ~DataFolder() = default;
    virtual std::string path() const = 0;
};

// The settings file as the system keeps it. Every call goes to the file afresh, since another
// program may change it at any time. A failure names the file that could not be written (a
// link's target, say) and the errno value of what failed; error 0 means it was done.
class SettingsStorage
{
public:
    struct Failure
    {
        std::string path;
        int error = 0;
    };
    // Given the file's bytes (empty when there is no file yet), the bytes to put in their
    // place, or nothing when the change cannot be written.
    using Edit = std::function<std::optional<std::string>(const std::string &bytes)>;

    virtual ~SettingsStorage() = default;
    virtual const std::string &path() const = 0;

    // The whole file, or nothing when there is none or it cannot be read as a file.
    virtual std::optional<std::string> read() const = 0;

    // Puts what edit makes of the file in its place at once, so that a crash leaves either
    // the old or the new file; nothing is written when edit gives the same bytes back, and
    // the failure is EINVAL when it gives nothing.
    virtual Failure update(const Edit &edit) = 0;

    // Keeps other programs from changing the file until the matching unlock(). Calls nest,
    // and only the outermost one locks: 0 when the lock is held, EWOULDBLOCK when another
    // program kept it too long, or another errno value when no lock can be had there at all.
    // Nested calls answer as the outermost one did.
    virtual int lock() = 0;
    virtual void unlock() = 0;
};
