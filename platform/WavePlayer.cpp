#include "WavePlayer.h"

#include "DataFolder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

// The newest request, handed from the caller's thread to the sound thread. Only the newest one
// counts: requests that pile up while a file is being opened are simply skipped.
struct SoundMailbox
{
    std::mutex mutex;
    std::string path;
    std::atomic<std::uint64_t> latest {0};
    std::atomic<bool> stopping {false};
    std::atomic<int> thread {0}; // a ThreadState
};

namespace {

// A long file plays for this long at most, so that a huge file or one whose header claims
// hours of sound can neither keep the alarm going for ever nor keep the decoder busy.
constexpr int MaxSeconds = 180;
constexpr int MaxChannels = 64;
constexpr int MaxSampleRate = 384000; // the most a PulseAudio stream accepts
constexpr sf_count_t ChunkFrames = 4096;
// How long the destructor waits for the sound thread. Only a read stuck on a dead disk or a
// sound server that froze after it last answered takes longer; the thread is then left to the
// end of the process, which skips its teardown for it (see endAtOnceIfStranded).
constexpr int StopWaitMs = 2000;
// How long the sound server has to answer before a sound goes to it, and how often the wait
// for it looks whether the player is being destroyed.
constexpr int ProbeMs = 2000;
constexpr int ProbeSliceMs = 20;

enum ThreadState { Running, Stranded, Finished };
// Sound threads the destructor gave up waiting for that have not finished since.
std::atomic<int> strandedThreads {0};

thread_local bool onSoundThread = false;
std::atomic<QtMessageHandler> previousHandler {nullptr};

// Qt Multimedia and the PulseAudio client talk on stderr when there is no sound server, or when
// it goes away. The program reports nothing about its sound, so that talk is dropped: whatever
// is said on the sound thread, and the lines PulseAudio's own thread sends through Qt.
void dropSoundMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool chatter = type != QtFatalMsg;
    // Lines streamed into qWarning() come in quotes.
    const QStringView text = QStringView(message).mid(message.startsWith(u'"') ? 1 : 0);
    if (chatter
        && (onSoundThread || text.startsWith(u"PulseAudioService: ")
            || text.startsWith(u"Stream error: ") || text.startsWith(u"Got a buffer ")))
        return;
    QtMessageHandler previous;
    while (!(previous = previousHandler.load())) // only just installed on another thread
        std::this_thread::yield();
    previous(type, context, message);
}

// Whether the desktop's sound server answers: connected, let in and named within ProbeMs. Qt
// Multimedia waits for its own connection with no limit but the PulseAudio client's 30 s, and
// holds a lock meanwhile that the process takes again at its exit; a server that accepts the
// connection and then never answers (stopped, or hung) is found out here instead, on a
// connection of our own, and Qt Multimedia is not touched for the request. Like Qt, this finds
// the server as libpulse does (PULSE_SERVER, client.conf, XDG_RUNTIME_DIR); unlike Qt, it never
// starts a server of its own.
bool soundServerAnswers(const std::atomic<bool> &stopping)
{
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return false;
    QByteArray name = QCoreApplication::applicationName().toUtf8();
    if (name.isEmpty())
        name = "yugepot";
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), name.constData());
    bool ready = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ProbeMs);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            const auto left
                = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (!PA_CONTEXT_IS_GOOD(state) || stopping || left.count() <= 0)
                break;
            const int slice = int(std::min<std::int64_t>(left.count(), ProbeSliceMs * 1000));
            if (pa_mainloop_prepare(loop, slice) < 0 || pa_mainloop_poll(loop) < 0
                || pa_mainloop_dispatch(loop) < 0)
                break;
        }
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return ready;
}

// Qt Multimedia's global state goes at the process's exit, in destructors that take the lock a
// sound thread stuck in its connection holds (the exit then waits until libpulse gives up, 30 s)
// or free the PulseAudio main loop a stuck stream still waits on (a crash). While such a
// thread runs, the process therefore ends as soon as exit() is called, with the status it was
// given, before any of that teardown: by then main() has returned and the program's work is
// done; the system takes back the rest. Registered when a thread is stranded, so it runs before
// every exit handler that came earlier.
void endAtOnceIfStranded(int status, void *)
{
    if (strandedThreads.load() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
}

// Decodes a sound file on demand into 32-bit float samples, in the file's own one or two
// channels (more are mixed down to one), for at most MaxSeconds.
class SoundStream : public QIODevice
{
public:
    ~SoundStream() override
    {
        if (file)
            sf_close(file);
        if (descriptor >= 0)
            ::close(descriptor);
    }

    // Only a regular file is opened, and without waiting: a named pipe would block open() until
    // a writer came, a device could deliver data for ever. The type is checked on the opened
    // descriptor again, in case the name was swapped in between.
    bool openFile(const std::string &path)
    {
        struct stat status;
        if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)
            || status.st_size == 0)
            return false;
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        file = sf_open_fd(descriptor, SFM_READ, &fileInfo, SF_FALSE);
        if (!file || fileInfo.channels < 1 || fileInfo.channels > MaxChannels
            || fileInfo.samplerate < 1 || fileInfo.samplerate > MaxSampleRate
            || fileInfo.frames <= 0)
            return false;
        channelsOut = fileInfo.channels <= 2 ? fileInfo.channels : 1;
        limit = std::min<std::int64_t>(
            fileInfo.frames, std::int64_t(fileInfo.samplerate) * MaxSeconds);
        // A file is playable when its first frames decode; a header alone is not enough.
        pending.resize(std::size_t(std::min<std::int64_t>(limit, ChunkFrames) * channelsOut));
        const std::int64_t first
            = decode(pending.data(), std::int64_t(pending.size()) / channelsOut);
        if (first <= 0)
            return false;
        pending.resize(std::size_t(first * channelsOut));
        return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    const SF_INFO &info() const { return fileInfo; }
    int channels() const { return channelsOut; }
    std::int64_t playableFrames() const { return limit; }
    std::int64_t deliveredFrames() const { return delivered; }
    float peak() const { return loudest; }

    bool isSequential() const override { return true; }
    qint64 size() const override { return limit * bytesPerFrame(); }
    qint64 bytesAvailable() const override
    {
        return (limit - delivered) * bytesPerFrame() + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const std::int64_t wanted
            = std::min<std::int64_t>(maxSize / bytesPerFrame(), limit - delivered);
        std::int64_t done = 0;
        while (done < wanted && pendingAt < pending.size()) {
            const std::size_t samples = std::min<std::size_t>(
                std::size_t(wanted - done) * channelsOut, pending.size() - pendingAt);
            std::memcpy(
                data + done * bytesPerFrame(), pending.data() + pendingAt, samples * sizeof(float));
            pendingAt += samples;
            done += std::int64_t(samples) / channelsOut;
        }
        if (done < wanted) {
            scratch.resize(std::size_t((wanted - done) * channelsOut));
            const std::int64_t got = decode(scratch.data(), wanted - done);
            if (got <= 0)
                limit = delivered + done; // the rest of the file is missing or damaged
            else
                std::memcpy(data + done * bytesPerFrame(), scratch.data(),
                    std::size_t(got * bytesPerFrame()));
            done += std::max<std::int64_t>(got, 0);
        }
        const auto *samples = reinterpret_cast<const float *>(data);
        for (std::int64_t i = 0; i < done * channelsOut; ++i)
            loudest = std::max(loudest, std::abs(samples[i]));
        delivered += done;
        return done * bytesPerFrame();
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 bytesPerFrame() const { return qint64(channelsOut) * qint64(sizeof(float)); }

    std::int64_t decode(float *out, std::int64_t frames)
    {
        if (fileInfo.channels == channelsOut)
            return sf_readf_float(file, out, frames);
        wide.resize(std::size_t(frames * fileInfo.channels));
        const sf_count_t got = sf_readf_float(file, wide.data(), frames);
        for (sf_count_t f = 0; f < got; ++f) {
            float sum = 0;
            for (int c = 0; c < fileInfo.channels; ++c)
                sum += wide[std::size_t(f * fileInfo.channels + c)];
            out[f] = sum / float(fileInfo.channels);
        }
        return got;
    }

    int descriptor = -1;
    SNDFILE *file = nullptr;
    SF_INFO fileInfo {};
    int channelsOut = 1;
    std::int64_t limit = 0;
    std::int64_t delivered = 0;
    std::vector<float> pending;
    std::size_t pendingAt = 0;
    std::vector<float> scratch;
    std::vector<float> wide;
    float loudest = 0;
};

} // namespace

// Lives on the sound thread: picks the file, decodes it and feeds the sound server.
class SoundWorker : public QObject
{
public:
    SoundWorker(std::shared_ptr<SoundMailbox> mailbox, SoundSetup setup)
        : mailbox(std::move(mailbox))
        , setup(std::move(setup))
    { }

    // The last that the sound thread does with Qt Multimedia; a thread the player gave up on is
    // harmless again from here.
    ~SoundWorker() override
    {
        release();
        if (mailbox->thread.exchange(Finished) == Stranded)
            --strandedThreads;
    }

    // Serves the newest request. Destroying a Qt audio sink runs the event loop, so this can be
    // entered again from inside itself; the outer call then goes on with the newest request.
    void serve()
    {
        if (busy)
            return;
        busy = true;
        while (!mailbox->stopping) {
            std::string path;
            std::uint64_t id;
            {
                std::lock_guard<std::mutex> lock(mailbox->mutex);
                path = mailbox->path;
                id = mailbox->latest;
            }
            if (id == handled)
                break;
            handled = id;
            release();
            if (!stale(id))
                handle(path, id);
        }
        busy = false;
    }

    void stop() { release(); }

private:
    bool stale(std::uint64_t id) const { return mailbox->stopping || mailbox->latest != id; }

    void handle(const std::string &path, std::uint64_t id)
    {
        SoundReport report;
        std::unique_ptr<SoundStream> opened = openFirstPlayable(path, report);
        if (!opened) {
            if (setup.report)
                setup.report(report);
            return;
        }
        const SF_INFO &info = opened->info();
        report.format = info.format;
        report.sampleRate = info.samplerate;
        report.channels = info.channels;
        if (!setup.audible) {
            char buffer[ChunkFrames * sizeof(float) * 2];
            while (!stale(id) && opened->read(buffer, sizeof buffer) > 0) { }
            if (stale(id))
                return;
            report.frames = opened->deliveredFrames();
            report.peak = opened->peak();
        } else {
            report.frames = opened->playableFrames();
            const bool answered = soundServerAnswers(mailbox->stopping);
            if (stale(id))
                return;
            if (answered) {
                if (setup.beforeOutput)
                    setup.beforeOutput();
                report.output = startOutput(std::move(opened));
            }
        }
        if (setup.report)
            setup.report(report);
    }

    std::unique_ptr<SoundStream> openFirstPlayable(const std::string &path, SoundReport &report)
    {
        auto stream = std::make_unique<SoundStream>();
        if (stream->openFile(path)) {
            report.file = path;
            return stream;
        }
        for (const std::string &fallback : setup.fallbacks) {
            stream = std::make_unique<SoundStream>();
            if (stream->openFile(fallback)) {
                report.file = fallback;
                report.fallback = true;
                return stream;
            }
        }
        return nullptr;
    }

    // With no sound server there is no default output; the alarm then stays silent.
    bool startOutput(std::unique_ptr<SoundStream> opened)
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(opened->info().samplerate);
        format.setChannelCount(opened->channels());
        format.setSampleFormat(QAudioFormat::Float);
        stream = std::move(opened);
        sink = std::make_unique<QAudioSink>(device, format);
        QAudioSink *started = sink.get();
        connect(started, &QAudioSink::stateChanged, this, [this, started](QAudio::State state) {
            if (state == QAudio::IdleState && started->error() == QAudio::NoError)
                releaseWhenPlayed(started);
        });
        sink->start(stream.get());
        return sink->error() == QAudio::NoError && sink->state() != QAudio::StoppedState;
    }

    // The sink goes idle when it has read the last frame, while the server still holds up to
    // one buffer of sound; the stream is let go once that has been heard.
    void releaseWhenPlayed(QAudioSink *finished)
    {
        const QAudioFormat format = finished->format();
        const qint64 bytesPerSecond = std::max(1, format.bytesForFrames(format.sampleRate()));
        const int bufferedMs = int(finished->bufferSize() * 1000 / bytesPerSecond);
        QTimer::singleShot(bufferedMs + 250, this, [this, finished] {
            if (sink.get() == finished)
                release();
        });
    }

    // Stops the sound at once; what the server still buffers is dropped with the stream.
    void release()
    {
        // Moved out first: destroying a sink runs the event loop, which may come back here.
        std::unique_ptr<QAudioSink> oldSink = std::move(sink);
        std::unique_ptr<SoundStream> oldStream = std::move(stream);
        if (oldSink) {
            oldSink->disconnect(this);
            oldSink->stop();
            oldSink.reset(); // before the stream it reads from
        }
    }

    std::shared_ptr<SoundMailbox> mailbox;
    SoundSetup setup;
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<SoundStream> stream;
    std::uint64_t handled = 0;
    bool busy = false;
};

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

WavePlayer::WavePlayer(QObject *parent)
    : WavePlayer(SoundSetup {DefaultAlarmSounds(DataFolder().path()), true, {}, {}}, parent)
{ }

WavePlayer::WavePlayer(SoundSetup setup, QObject *parent)
    : QObject(parent)
    , setup(std::move(setup))
    , mailbox(std::make_shared<SoundMailbox>())
{ }

WavePlayer::~WavePlayer()
{
    if (!thread)
        return;
    mailbox->stopping = true;
    QMetaObject::invokeMethod(
        worker, [w = worker] { w->stop(); }, Qt::QueuedConnection);
    thread->quit();
    if (thread->wait(QDeadlineTimer(StopWaitMs))) {
        delete thread;
        return;
    }
    // The thread is stuck in a system call, on a dead disk or in a connection to a server that
    // froze. It is left to run out, and should the process end first, it ends without tearing
    // down the sound machinery under that thread.
    ++strandedThreads;
    int running = Running;
    if (!mailbox->thread.compare_exchange_strong(running, Stranded)) {
        --strandedThreads; // it has just finished after all
        if (thread->wait(QDeadlineTimer(StopWaitMs)))
            delete thread;
        return;
    }
    on_exit(endAtOnceIfStranded, nullptr);
}

void WavePlayer::play(const std::string &path)
{
    if (!thread) {
        static std::once_flag quiet;
        std::call_once(quiet, [] { previousHandler = qInstallMessageHandler(dropSoundMessages); });
        thread = new QThread;
        thread->setObjectName(QStringLiteral("sound"));
        worker = new SoundWorker(mailbox, setup);
        worker->moveToThread(thread);
        connect(
            thread, &QThread::started, worker, [] { onSoundThread = true; }, Qt::DirectConnection);
        connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
    }
    {
        std::lock_guard<std::mutex> lock(mailbox->mutex);
        mailbox->path = path;
        ++mailbox->latest;
    }
    QMetaObject::invokeMethod(
        worker, [w = worker] { w->serve(); }, Qt::QueuedConnection);
}
