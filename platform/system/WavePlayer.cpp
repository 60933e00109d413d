#include "WavePlayer.h"

#include "ProgramDataFolder.h"

#include <pulse/channelmap.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <sndfile.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

// The newest request, handed from the caller's thread to the sound thread. Only the newest one
// counts: requests that pile up while a file is being opened are simply skipped.
struct SoundMailbox
{
    std::mutex mutex;
    std::condition_variable changed;
    std::string path;
    std::atomic<std::uint64_t> latest {0};
    std::atomic<bool> stopping {false};
    // The loop the sound thread waits in while it talks to the server, woken for each request.
    pa_mainloop *serverLoop = nullptr;
    bool finished = false;
    bool stranded = false;
};

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int MaxChannels = 64;
constexpr int StreamChannels = int(PA_CHANNELS_MAX); // the most a stream has, each with its place
constexpr int MaxSampleRate = 384000; // the most a PulseAudio stream accepts
constexpr sf_count_t ChunkFrames = 4096;
// How long the destructor waits for the sound thread. Only a read stuck on a dead disk takes
// longer; the thread is then left to the end of the process (see endAtOnceIfStranded).
constexpr int StopWaitMs = 2000;
// How long the sound server has to answer, once to let the program in and once to take its
// stream, before the sound counts as having nowhere to go.
constexpr int ProbeMs = 2000;
// How much sound the server holds, the sound card's own buffer included. The first write fills
// it and starts the sound; a smaller one only makes the decoder wake more often.
constexpr int BufferMs = 200;
// Sound themes record their event sounds with a stretch of hiss before the sound itself: the
// freedesktop alarm begins with a quarter of a second at -55 dBFS. A stand-in starts at its
// first sample above -40 dBFS (1% of full scale), looked for in its first second.
constexpr float LeadInLevel = 0.01f;
constexpr int MaxLeadInMs = 1000;

// libpulse and libsndfile, with the libraries they bring along (the client's own, a codec for
// each format), are opened with the first request, on the sound thread: a program that never
// rings maps none of them, and starts sooner and smaller for it. The headers give the types.
#define YUGEPOT_PULSE_FUNCTIONS(F)                                                                 \
    F(pa_context_connect)                                                                          \
    F(pa_context_disconnect)                                                                       \
    F(pa_context_get_state)                                                                        \
    F(pa_context_new_with_proplist)                                                                \
    F(pa_context_unref)                                                                            \
    F(pa_mainloop_dispatch)                                                                        \
    F(pa_mainloop_free)                                                                            \
    F(pa_mainloop_get_api)                                                                         \
    F(pa_mainloop_new)                                                                             \
    F(pa_mainloop_poll)                                                                            \
    F(pa_mainloop_prepare)                                                                         \
    F(pa_mainloop_wakeup)                                                                          \
    F(pa_operation_get_state)                                                                      \
    F(pa_operation_unref)                                                                          \
    F(pa_proplist_free)                                                                            \
    F(pa_proplist_new)                                                                             \
    F(pa_proplist_sets)                                                                            \
    F(pa_stream_begin_write)                                                                       \
    F(pa_stream_cancel_write)                                                                      \
    F(pa_stream_connect_playback)                                                                  \
    F(pa_stream_disconnect)                                                                        \
    F(pa_stream_drain)                                                                             \
    F(pa_stream_get_state)                                                                         \
    F(pa_stream_new_with_proplist)                                                                 \
    F(pa_stream_unref)                                                                             \
    F(pa_stream_writable_size)                                                                     \
    F(pa_stream_write)
#define YUGEPOT_SNDFILE_FUNCTIONS(F)                                                               \
    F(sf_close) F(sf_command) F(sf_open_fd) F(sf_readf_float) F(sf_seek)

namespace lib {
#define YUGEPOT_DECLARE(name) decltype(&::name) name = nullptr;
YUGEPOT_PULSE_FUNCTIONS(YUGEPOT_DECLARE)
YUGEPOT_SNDFILE_FUNCTIONS(YUGEPOT_DECLARE)
#undef YUGEPOT_DECLARE
} // namespace lib

template<typename Function>
bool resolve(void *library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Each library is opened once and stays for the life of the process.
#define YUGEPOT_RESOLVE(name) found = resolve(library, lib::name, #name) && found;
bool loadPulse()
{
    static const bool loaded = [] {
        void *library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        bool found = library != nullptr;
        if (found) {
            YUGEPOT_PULSE_FUNCTIONS(YUGEPOT_RESOLVE)
        }
        return found;
    }();
    return loaded;
}

bool loadSndfile()
{
    static const bool loaded = [] {
        void *library = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
        bool found = library != nullptr;
        if (found) {
            YUGEPOT_SNDFILE_FUNCTIONS(YUGEPOT_RESOLVE)
        }
        return found;
    }();
    return loaded;
}
#undef YUGEPOT_RESOLVE

const char AppName[] = "ユゲポット";
const char StreamName[] = "アラーム";

// Sound threads the destructor gave up waiting for that have not finished since.
std::atomic<int> strandedThreads {0};

// A sound thread that is stuck in a read may wake while the process tears down what it still
// uses (the C library's streams, the report's target). While such a thread runs, the process
// therefore ends as soon as exit() is called, with the status it was given: by then main() has
// returned and the program's work is done; the system takes back the rest. Registered when a
// thread is first stranded, so it runs before every exit handler that came earlier.
void endAtOnceIfStranded(int status, void *)
{
    if (strandedThreads.load() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
}

// Where each channel of a file without a channel map of its own goes: the order of the speaker
// bits in a wave file's channel mask, which a wave file without a mask is read in. Channels
// beyond these have no place and go to the auxiliary outputs.
constexpr pa_channel_position_t WaveOrder[] = {PA_CHANNEL_POSITION_FRONT_LEFT,
    PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_LFE,
    PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT,
    PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER, PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    PA_CHANNEL_POSITION_REAR_CENTER, PA_CHANNEL_POSITION_SIDE_LEFT, PA_CHANNEL_POSITION_SIDE_RIGHT,
    PA_CHANNEL_POSITION_TOP_CENTER, PA_CHANNEL_POSITION_TOP_FRONT_LEFT,
    PA_CHANNEL_POSITION_TOP_FRONT_CENTER, PA_CHANNEL_POSITION_TOP_FRONT_RIGHT,
    PA_CHANNEL_POSITION_TOP_REAR_LEFT, PA_CHANNEL_POSITION_TOP_REAR_CENTER,
    PA_CHANNEL_POSITION_TOP_REAR_RIGHT};

// A libsndfile channel position as the sound server names it; PA_CHANNEL_POSITION_INVALID for
// those it has no name for (the ambisonic ones).
pa_channel_position_t serverPosition(int position)
{
    switch (position) {
    case SF_CHANNEL_MAP_MONO:
        return PA_CHANNEL_POSITION_MONO;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
        return PA_CHANNEL_POSITION_FRONT_LEFT;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
        return PA_CHANNEL_POSITION_FRONT_RIGHT;
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
        return PA_CHANNEL_POSITION_FRONT_CENTER;
    case SF_CHANNEL_MAP_REAR_CENTER:
        return PA_CHANNEL_POSITION_REAR_CENTER;
    case SF_CHANNEL_MAP_REAR_LEFT:
        return PA_CHANNEL_POSITION_REAR_LEFT;
    case SF_CHANNEL_MAP_REAR_RIGHT:
        return PA_CHANNEL_POSITION_REAR_RIGHT;
    case SF_CHANNEL_MAP_LFE:
        return PA_CHANNEL_POSITION_LFE;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
        return PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
        return PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
    case SF_CHANNEL_MAP_SIDE_LEFT:
        return PA_CHANNEL_POSITION_SIDE_LEFT;
    case SF_CHANNEL_MAP_SIDE_RIGHT:
        return PA_CHANNEL_POSITION_SIDE_RIGHT;
    case SF_CHANNEL_MAP_TOP_CENTER:
        return PA_CHANNEL_POSITION_TOP_CENTER;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
        return PA_CHANNEL_POSITION_TOP_FRONT_LEFT;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
        return PA_CHANNEL_POSITION_TOP_FRONT_RIGHT;
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
        return PA_CHANNEL_POSITION_TOP_FRONT_CENTER;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        return PA_CHANNEL_POSITION_TOP_REAR_LEFT;
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        return PA_CHANNEL_POSITION_TOP_REAR_RIGHT;
    case SF_CHANNEL_MAP_TOP_REAR_CENTER:
        return PA_CHANNEL_POSITION_TOP_REAR_CENTER;
    default:
        return PA_CHANNEL_POSITION_INVALID;
    }
}

// Decodes a sound file on demand into 32-bit float samples, to its end and a block at a time,
// so that a sound of any length needs the same buffers. The channels stay as the file
// has them, each with its place, and the sound server mixes them for its speakers as it does
// for every other program; only a file with more channels than a stream may have is mixed
// down to one.
class SoundStream
{
public:
    SoundStream() = default;
    SoundStream(const SoundStream &) = delete;
    SoundStream &operator=(const SoundStream &) = delete;
    ~SoundStream()
    {
        if (file)
            lib::sf_close(file);
        if (descriptor >= 0)
            ::close(descriptor);
    }

    // Only a regular file is opened, and without waiting: a named pipe would block open() until
    // a writer came, a device could deliver data for ever. The type is checked on the opened
    // descriptor again, in case the name was swapped in between.
    bool openFile(const std::string &path, bool skipLeadIn)
    {
        struct stat status;
        if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)
            || status.st_size == 0)
            return false;
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        file = lib::sf_open_fd(descriptor, SFM_READ, &fileInfo, SF_FALSE);
        if (!file || fileInfo.channels < 1 || fileInfo.channels > MaxChannels
            || fileInfo.samplerate < 1 || fileInfo.samplerate > MaxSampleRate
            || fileInfo.frames <= 0)
            return false;
        channelsOut = fileInfo.channels <= StreamChannels ? fileInfo.channels : 1;
        readChannelMap();
        limit = fileInfo.frames;
        // A file is playable when its first frames decode; a header alone is not enough.
        const std::int64_t maxLeadIn
            = skipLeadIn ? std::int64_t(fileInfo.samplerate) * MaxLeadInMs / 1000 : 0;
        for (;;) {
            pending.resize(std::size_t(ChunkFrames * channelsOut));
            const std::int64_t got = decode(pending.data(), ChunkFrames);
            if (got <= 0)
                return leadIn > 0 && rewind();
            pending.resize(std::size_t(got * channelsOut));
            if (maxLeadIn == 0)
                break;
            const auto loud = std::find_if(pending.begin(), pending.end(),
                [](float sample) { return std::abs(sample) > LeadInLevel; });
            const std::int64_t quiet = std::int64_t(loud - pending.begin()) / channelsOut;
            if (loud != pending.end() && leadIn + quiet <= maxLeadIn) {
                pending.erase(pending.begin(), pending.begin() + quiet * channelsOut);
                leadIn += quiet;
                break;
            }
            leadIn += got;
            if (leadIn >= maxLeadIn)
                return rewind(); // quiet throughout: played as it is
        }
        limit = std::min(limit, std::max<std::int64_t>(fileInfo.frames - leadIn, 0));
        return limit > 0;
    }

    const SF_INFO &info() const { return fileInfo; }
    int channels() const { return channelsOut; }
    const pa_channel_map &channelMap() const { return map; }
    // What the decoder holds for the sound, whatever its length.
    std::size_t bufferBytes() const
    {
        return (pending.capacity() + wide.capacity()) * sizeof(float);
    }
    int frameBytes() const { return channelsOut * int(sizeof(float)); }
    std::int64_t playableFrames() const { return limit; }
    std::int64_t deliveredFrames() const { return delivered; }
    std::int64_t leadInFrames() const { return leadIn; }
    bool atEnd() const { return delivered >= limit; }
    float peak() const { return loudest; }

    // Fills `out` with up to `frames` frames; fewer only at the end of the sound.
    std::int64_t read(float *out, std::int64_t frames)
    {
        const std::int64_t wanted = std::min(frames, limit - delivered);
        std::int64_t done = 0;
        if (pendingAt < pending.size()) {
            const std::size_t samples = std::min<std::size_t>(
                std::size_t(wanted) * channelsOut, pending.size() - pendingAt);
            std::memcpy(out, pending.data() + pendingAt, samples * sizeof(float));
            pendingAt += samples;
            done = std::int64_t(samples) / channelsOut;
        }
        if (done < wanted) {
            const std::int64_t got = decode(out + done * channelsOut, wanted - done);
            if (got <= 0)
                limit = delivered + done; // the rest of the file is missing or damaged
            done += std::max<std::int64_t>(got, 0);
        }
        for (std::int64_t i = 0; i < done * channelsOut; ++i)
            loudest = std::max(loudest, std::abs(out[i]));
        delivered += done;
        return done;
    }

private:
    // Back to the first frame, for a stand-in with nothing loud at its start.
    bool rewind()
    {
        leadIn = 0;
        pending.resize(std::size_t(ChunkFrames * channelsOut));
        if (lib::sf_seek(file, 0, SEEK_SET) != 0)
            return false;
        const std::int64_t got = decode(pending.data(), ChunkFrames);
        pending.resize(std::size_t(std::max<std::int64_t>(got, 0) * channelsOut));
        return got > 0;
    }

    // The file's own channel map where it has one, else the order its channel count has in a
    // wave file.
    void readChannelMap()
    {
        map.channels = std::uint8_t(channelsOut);
        if (channelsOut == 1 && fileInfo.channels > 1) {
            map.map[0] = PA_CHANNEL_POSITION_MONO;
            return;
        }
        int positions[StreamChannels] = {};
        bool known = lib::sf_command(file, SFC_GET_CHANNEL_MAP_INFO, positions,
                         int(sizeof(int)) * fileInfo.channels)
            == SF_TRUE;
        for (int c = 0; known && c < channelsOut; ++c) {
            map.map[c] = serverPosition(positions[c]);
            known = map.map[c] != PA_CHANNEL_POSITION_INVALID;
        }
        if (known)
            return;
        for (int c = 0; c < channelsOut; ++c) {
            if (channelsOut == 1)
                map.map[c] = PA_CHANNEL_POSITION_MONO;
            else if (c < int(std::size(WaveOrder)))
                map.map[c] = WaveOrder[c];
            else
                map.map[c] = pa_channel_position_t(
                    PA_CHANNEL_POSITION_AUX0 + (c - int(std::size(WaveOrder))));
        }
    }

    std::int64_t decode(float *out, std::int64_t frames)
    {
        if (fileInfo.channels == channelsOut)
            return lib::sf_readf_float(file, out, frames);
        // Mixed down a block at a time, however much the server asks for at once.
        std::int64_t done = 0;
        wide.resize(std::size_t(ChunkFrames * fileInfo.channels));
        while (done < frames) {
            const sf_count_t got = lib::sf_readf_float(
                file, wide.data(), std::min<std::int64_t>(frames - done, ChunkFrames));
            if (got <= 0)
                return done > 0 ? done : got;
            for (sf_count_t f = 0; f < got; ++f) {
                float sum = 0;
                for (int c = 0; c < fileInfo.channels; ++c)
                    sum += wide[std::size_t(f * fileInfo.channels + c)];
                out[done + f] = sum / float(fileInfo.channels);
            }
            done += got;
        }
        return done;
    }

    int descriptor = -1;
    SNDFILE *file = nullptr;
    SF_INFO fileInfo {};
    int channelsOut = 1;
    pa_channel_map map {};
    std::int64_t limit = 0;
    std::int64_t delivered = 0;
    std::int64_t leadIn = 0;
    std::vector<float> pending;
    std::size_t pendingAt = 0;
    std::vector<float> wide;
    float loudest = 0;
};

// One request's connection to the sound server: its own main loop, run by the sound thread,
// which the caller's thread wakes through the mailbox when a newer request comes. Everything
// in it goes when the request is done; the server drops a stream's unplayed sound with it.
class ServerConnection
{
public:
    explicit ServerConnection(SoundMailbox &mailbox)
        : mailbox(mailbox)
        , loop(lib::pa_mainloop_new())
    {
        std::lock_guard<std::mutex> lock(mailbox.mutex);
        mailbox.serverLoop = loop;
    }
    ServerConnection(const ServerConnection &) = delete;
    ServerConnection &operator=(const ServerConnection &) = delete;
    ~ServerConnection()
    {
        if (drain)
            lib::pa_operation_unref(drain);
        if (stream) {
            lib::pa_stream_disconnect(stream);
            lib::pa_stream_unref(stream);
        }
        if (context) {
            lib::pa_context_disconnect(context);
            lib::pa_context_unref(context);
        }
        {
            std::lock_guard<std::mutex> lock(mailbox.mutex);
            mailbox.serverLoop = nullptr;
        }
        if (loop)
            lib::pa_mainloop_free(loop);
    }

    // Found as every PulseAudio client finds its server (PULSE_SERVER, client.conf,
    // XDG_RUNTIME_DIR); a server is never started for the program.
    bool connect()
    {
        if (!loop)
            return false;
        pa_proplist *properties = lib::pa_proplist_new();
        lib::pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, AppName);
        lib::pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, YUGEPOT_APP_ID);
        lib::pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, YUGEPOT_APP_ID);
        context = lib::pa_context_new_with_proplist(
            lib::pa_mainloop_get_api(loop), AppName, properties);
        lib::pa_proplist_free(properties);
        return context
            && lib::pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }

    // An event sound, so that mixers list it with the desktop's other alerts and remember
    // the volume the user gives it.
    bool openStream(const SoundStream &sound)
    {
        pa_sample_spec format {};
        format.format = PA_SAMPLE_FLOAT32NE;
        format.rate = std::uint32_t(sound.info().samplerate);
        format.channels = std::uint8_t(sound.channels());
        pa_proplist *properties = lib::pa_proplist_new();
        lib::pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
        lib::pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, StreamName);
        stream = lib::pa_stream_new_with_proplist(
            context, StreamName, &format, &sound.channelMap(), properties);
        lib::pa_proplist_free(properties);
        if (!stream)
            return false;
        pa_buffer_attr buffer;
        buffer.maxlength = std::uint32_t(-1);
        buffer.tlength = std::uint32_t(
            std::int64_t(sound.info().samplerate) * BufferMs / 1000 * sound.frameBytes());
        buffer.prebuf = std::uint32_t(-1);
        buffer.minreq = std::uint32_t(-1);
        buffer.fragsize = std::uint32_t(-1);
        return lib::pa_stream_connect_playback(
                   stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr)
            >= 0;
    }

    // Writes as much as the server asks for.
    bool feed(SoundStream &sound)
    {
        std::size_t writable = lib::pa_stream_writable_size(stream);
        if (writable == std::size_t(-1))
            return false;
        const std::size_t frameBytes = std::size_t(sound.frameBytes());
        while (writable >= frameBytes && !sound.atEnd()) {
            void *data = nullptr;
            std::size_t bytes = writable;
            if (lib::pa_stream_begin_write(stream, &data, &bytes) < 0 || !data)
                return false;
            const std::int64_t frames = std::int64_t(std::min(bytes, writable) / frameBytes);
            const std::int64_t got
                = frames > 0 ? sound.read(static_cast<float *>(data), frames) : 0;
            if (got <= 0) {
                lib::pa_stream_cancel_write(stream);
                break;
            }
            if (lib::pa_stream_write(
                    stream, data, std::size_t(got) * frameBytes, nullptr, 0, PA_SEEK_RELATIVE)
                < 0)
                return false;
            writable -= std::size_t(got) * frameBytes;
        }
        if (sound.atEnd() && !drain)
            drain = lib::pa_stream_drain(stream, nullptr, nullptr);
        return true;
    }

    bool drained() const
    {
        return drain && lib::pa_operation_get_state(drain) != PA_OPERATION_RUNNING;
    }

    SoundMailbox &mailbox;
    pa_mainloop *loop;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_operation *drain = nullptr;
};

std::int64_t microsecondsUntil(SteadyClock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(when - SteadyClock::now()).count();
}

} // namespace

// Lives on the sound thread: picks the file, decodes it and feeds the sound server.
class SoundWorker
{
public:
    SoundWorker(std::shared_ptr<SoundMailbox> mailbox, SoundSetup setup)
        : mailbox(std::move(mailbox))
        , setup(std::move(setup))
    { }

    // Serves the newest request until the player goes.
    void run()
    {
        std::uint64_t handled = 0;
        for (;;) {
            std::string path;
            {
                std::unique_lock<std::mutex> lock(mailbox->mutex);
                mailbox->changed.wait(
                    lock, [&] { return mailbox->stopping || mailbox->latest != handled; });
                if (mailbox->stopping)
                    return;
                path = mailbox->path;
                handled = mailbox->latest;
            }
            handle(path, handled);
        }
    }

private:
    bool stale(std::uint64_t id) const { return mailbox->stopping || mailbox->latest != id; }

    void handle(const std::string &path, std::uint64_t id)
    {
        SoundReport report;
        std::unique_ptr<SoundStream> opened;
        if (loadSndfile())
            opened = openFirstPlayable(path, report);
        if (opened) {
            const SF_INFO &info = opened->info();
            report.format = info.format;
            report.sampleRate = info.samplerate;
            report.channels = info.channels;
            const pa_channel_map &map = opened->channelMap();
            report.positions.assign(map.map, map.map + map.channels);
            report.leadIn = opened->leadInFrames();
            if (!setup.audible) {
                std::vector<float> buffer(std::size_t(ChunkFrames * opened->channels()));
                while (!stale(id) && opened->read(buffer.data(), ChunkFrames) > 0) { }
                report.frames = opened->deliveredFrames();
                report.peak = opened->peak();
                report.bufferBytes = opened->bufferBytes() + buffer.capacity() * sizeof(float);
            } else {
                report.frames = opened->playableFrames();
                report.bufferBytes = opened->bufferBytes();
                if (playOut(*opened, id, report))
                    return; // reported when the sound started
            }
            if (stale(id))
                return;
        }
        if (setup.report)
            setup.report(report);
    }

    std::unique_ptr<SoundStream> openFirstPlayable(const std::string &path, SoundReport &report)
    {
        auto stream = std::make_unique<SoundStream>();
        if (stream->openFile(path, false)) {
            report.file = path;
            return stream;
        }
        for (const std::string &fallback : setup.fallbacks) {
            stream = std::make_unique<SoundStream>();
            if (stream->openFile(fallback, true)) {
                report.file = fallback;
                report.fallback = true;
                return stream;
            }
        }
        return nullptr;
    }

    // Plays the sound to its end, or until a newer request or the player's end cuts it.
    // Reports as soon as the server has taken the stream and its first samples, and returns
    // whether it did; with no server, or one that does not answer in time, the alarm stays
    // silent.
    bool playOut(SoundStream &sound, std::uint64_t id, SoundReport &report)
    {
        if (!loadPulse())
            return false;
        ServerConnection server(*mailbox);
        if (!server.connect())
            return false;
        SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(ProbeMs);
        bool started = false;
        for (;;) {
            const pa_context_state_t state = lib::pa_context_get_state(server.context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            if (state == PA_CONTEXT_READY && !server.stream) {
                if (setup.beforeOutput)
                    setup.beforeOutput();
                if (!server.openStream(sound))
                    break;
                deadline = SteadyClock::now() + std::chrono::milliseconds(ProbeMs);
            }
            if (server.stream) {
                const pa_stream_state_t streamState = lib::pa_stream_get_state(server.stream);
                if (!PA_STREAM_IS_GOOD(streamState))
                    break;
                if (streamState == PA_STREAM_READY) {
                    if (!server.feed(sound) || server.drained())
                        break;
                    if (!started) {
                        started = true;
                        report.output = true;
                        if (setup.report)
                            setup.report(report);
                        // However the server fares from here, the request ends a little after
                        // the sound would have.
                        deadline = SteadyClock::now()
                            + std::chrono::milliseconds(
                                sound.playableFrames() * 1000 / sound.info().samplerate + ProbeMs);
                    }
                }
            }
            const std::int64_t left = microsecondsUntil(deadline);
            if (left <= 0)
                break;
            // The mailbox's wake-up is cleared here; one sent after the look at the mailbox
            // below ends the poll at once.
            if (lib::pa_mainloop_prepare(server.loop, int(std::min<std::int64_t>(left, 1000000)))
                    < 0
                || stale(id) || lib::pa_mainloop_poll(server.loop) < 0
                || lib::pa_mainloop_dispatch(server.loop) < 0)
                break;
        }
        return started;
    }

    std::shared_ptr<SoundMailbox> mailbox;
    SoundSetup setup;
};

namespace {

void runSoundThread(std::shared_ptr<SoundMailbox> mailbox, SoundSetup setup)
{
    pthread_setname_np(pthread_self(), "sound");
    SoundWorker(mailbox, std::move(setup)).run();
    std::lock_guard<std::mutex> lock(mailbox->mutex);
    mailbox->finished = true;
    if (mailbox->stranded)
        --strandedThreads;
    mailbox->changed.notify_all();
}

} // namespace

std::vector<std::string> DefaultAlarmSounds(const std::string &dataFolder)
{
    // The data folders of the XDG base directories, most personal first. "freedesktop" is the
    // theme that every sound theme falls back on.
    std::vector<std::string> folders;
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    if (dataHome && *dataHome == '/')
        folders.emplace_back(dataHome);
    else if (home && *home == '/')
        folders.push_back(std::string(home) + "/.local/share");
    const char *dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start && list[start] == '/')
            folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }

    std::vector<std::string> sounds;
    for (const std::string &folder : folders)
        for (const char *extension : {"oga", "ogg", "wav"})
            sounds.push_back(
                folder + "/sounds/freedesktop/stereo/alarm-clock-elapsed." + extension);
    sounds.push_back(dataFolder + "/media/chime.wav");
    return sounds;
}

WavePlayer::WavePlayer()
    : WavePlayer(SoundSetup {DefaultAlarmSounds(ProgramDataFolder().path()), true, {}, {}})
{ }

WavePlayer::WavePlayer(SoundSetup setup)
    : setup(std::move(setup))
    , mailbox(std::make_shared<SoundMailbox>())
{ }

WavePlayer::~WavePlayer()
{
    if (!thread.joinable())
        return;
    std::unique_lock<std::mutex> lock(mailbox->mutex);
    mailbox->stopping = true;
    if (mailbox->serverLoop)
        lib::pa_mainloop_wakeup(mailbox->serverLoop);
    mailbox->changed.notify_all();
    if (mailbox->changed.wait_for(
            lock, std::chrono::milliseconds(StopWaitMs), [this] { return mailbox->finished; })) {
        lock.unlock();
        thread.join();
        return;
    }
    // The thread is stuck in a system call, on a dead disk say. It is left to run out, and
    // should the process end first, it ends without tearing anything down under that thread.
    mailbox->stranded = true;
    ++strandedThreads;
    lock.unlock();
    thread.detach();
    static std::once_flag registered;
    std::call_once(registered, [] { on_exit(endAtOnceIfStranded, nullptr); });
}

void WavePlayer::play(const std::string &path)
{
    if (!thread.joinable())
        thread = std::thread(runSoundThread, mailbox, setup);
    std::lock_guard<std::mutex> lock(mailbox->mutex);
    mailbox->path = path;
    ++mailbox->latest;
    if (mailbox->serverLoop)
        lib::pa_mainloop_wakeup(mailbox->serverLoop);
    mailbox->changed.notify_all();
}
