#pragma once

#include "Services.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct SoundMailbox;

// What one request came to, as seen on the sound thread.
struct SoundReport
{
    std::string file; // the requested file or the stand-in that was played; empty if none was
    bool fallback = false;
    int format = 0; // libsndfile's SF_FORMAT_* of the file: container | encoding
    int sampleRate = 0;
    int channels = 0;
    std::vector<int> positions; // where each channel played goes: pa_channel_position_t
    std::int64_t frames = 0; // decoded (silent player) or about to be played (audible one)
    std::int64_t leadIn = 0; // quiet frames skipped at the start of a stand-in
    float peak = 0; // largest sample decoded; silent player only
    std::size_t bufferBytes = 0; // the most the decoder held for the sound at any one time
    bool output = false; // a sound server took the stream
};

// How a player is put together. The default is the program's: audible, the desktop's alarm
// sound and then the shipped chime as stand-ins, nobody watching.
struct SoundSetup
{
    std::vector<std::string> fallbacks; // tried in turn when the requested file will not play
    bool audible = true; // false decodes every frame as fast as it can and plays nothing
    std::function<void(const SoundReport &)> report; // called on the sound thread
    // Called on the sound thread once the server has answered, just before the sound goes to
    // it: tests freeze the server there, at the worst moment for the program, or keep the
    // thread there for good.
    std::function<void()> beforeOutput;
};

// The stand-ins for an unplayable file: the desktop sound theme's "alarm-clock-elapsed" event
// sound wherever the data folders hold one, then the chime in the program's data folder.
std::vector<std::string> DefaultAlarmSounds(const std::string &dataFolder);

// Plays wave files through the desktop's sound server (PulseAudio, or PipeWire in its place)
// without ever blocking the caller. Opening, decoding and playing all happen on a thread of its
// own, started with the first request, so a program that never rings starts no sound thread
// and opens no connection. A server that does not answer within two seconds counts as absent,
// and a process whose sound thread is stuck (in a read from a dead disk) at its exit still ends
// at once.
class WavePlayer : public SoundPlayer
{
public:
    WavePlayer();
    explicit WavePlayer(SoundSetup setup);
    ~WavePlayer() override;
    WavePlayer(const WavePlayer &) = delete;
    WavePlayer &operator=(const WavePlayer &) = delete;
    void play(const std::string &path) override;

private:
    SoundSetup setup;
    std::shared_ptr<SoundMailbox> mailbox;
    std::thread thread;
};
