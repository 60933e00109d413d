// Plays sounds through WavePlayer and listens to them on a sound server's monitor.
//
//   sound_check record MONITOR CHIME LONG [FILE...]
//       MONITOR delivers the monitor of the server's only sink as raw signed 16-bit mono at
//       48 kHz (parec into a named pipe). Checks that CHIME and every FILE are heard and end;
//       that CHIME replaces LONG while LONG is still playing; and that destroying the player
//       silences LONG at once and leaves no thread behind. How soon each sound starts is
//       printed; the benchmark kit holds that to its goal.
//   sound_check levels MONITOR FILE[=TWIN]...
//       MONITOR as for record. Plays each FILE through WavePlayer and then TWIN (FILE itself
//       unless given) through paplay, on the same server, and checks that both are heard at the
//       same level, within a decibel. Prints both levels.
//   sound_check hold FILE
//       Plays FILE and says "playing" once the server has taken it; then names any network,
//       proxy, Kerberos or TLS library mapped into the process, and keeps the sound going until
//       its standard input closes, so that the caller can look at the stream meanwhile.
//   sound_check quiet FILE...
//       For a machine without a sound server: plays each FILE, ends, and says nothing.
//   sound_check frozen FILE
//       For a server that takes connections but never answers (stopped with SIGSTOP): the
//       request ends silent within the time the server has to answer, and a player destroyed
//       while it waits for the server goes at once. Says nothing when all is well.
//   sound_check freezing PID REQUEST FILE
//       Plays FILE REQUEST times; the server, process PID, answers each time and is stopped
//       with SIGSTOP just before the last sound goes to it, so the sound thread waits for a
//       stream the server never opens when the player is destroyed. The player must still go
//       at once, and the process end after main() with status 0 and say nothing; the caller
//       measures that.
//   sound_check stuck FILE
//       The sound thread is held just before the sound goes to the server, as a read from a
//       dead disk would hold it, until after the process has ended. The player gives up on it
//       after its wait, and the process must still end at once after main() with status 0 and
//       say nothing.
// The exit status is 0 when every check holds.

#include "ProgramDataFolder.h"
#include "SoundThreads.h"
#include "WavePlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Frame = std::int64_t;
using Samples = std::vector<std::int16_t>;

constexpr int Rate = 48000;
constexpr int Loud = 328; // -40 dBFS: anything above is sound
constexpr Frame QuietFrames = Rate * 3 / 10; // 300 ms below Loud is silence
// Limits for a hang only, wide enough for a slow, loaded machine: a sound that is not heard at
// all, or one that plays on to its end (the long one has seven seconds left) when it should
// have been cut.
constexpr double HeardLimitSeconds = 10;
constexpr double CutLimitMs = 2000;

double ms(Frame frames)
{
    return double(frames) * 1000.0 / Rate;
}

// Everything the monitor has delivered, read by a thread of its own. Frame numbers are the
// time base: a frame's number says when the server played it.
class Monitor
{
public:
    explicit Monitor(const char *path)
        : descriptor(::open(path, O_RDONLY | O_CLOEXEC))
    {
        if (descriptor >= 0 && ::pipe2(wake, O_CLOEXEC) == 0)
            reader = std::thread([this] { readAll(); });
    }
    ~Monitor()
    {
        if (reader.joinable()) {
            const char stop = 0;
            (void)!::write(wake[1], &stop, 1);
            reader.join();
            ::close(wake[0]);
            ::close(wake[1]);
        }
        if (descriptor >= 0)
            ::close(descriptor);
    }
    bool isOpen() const { return reader.joinable(); }

    Frame frames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return Frame(samples.size());
    }

    // Waits until `find` finds its frame in what has been recorded, at most `seconds`. The
    // calling thread's event loop keeps running meanwhile, as the program's own would.
    template<typename Find>
    std::optional<Frame> waitFor(double seconds, Find find)
    {
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::microseconds(std::int64_t(seconds * 1e6));
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (std::optional<Frame> found = find(samples))
                return found;
            if (ended || std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            lock.unlock();
            QCoreApplication::processEvents();
            lock.lock();
            arrived.wait_for(lock, std::chrono::milliseconds(2));
        }
    }

    std::optional<Frame> waitForFrames(Frame count, double seconds)
    {
        return waitFor(seconds, [count](const Samples &s) -> std::optional<Frame> {
            return Frame(s.size()) >= count ? std::optional<Frame>(count) : std::nullopt;
        });
    }

    // The first loud frame at or after `from`.
    std::optional<Frame> waitForSound(Frame from, double seconds)
    {
        return waitFor(seconds, [from](const Samples &s) -> std::optional<Frame> {
            for (Frame i = from; i < Frame(s.size()); ++i)
                if (std::abs(int(s[std::size_t(i)])) > Loud)
                    return i;
            return std::nullopt;
        });
    }

    // The first frame at or after `from` that starts a whole stretch of silence.
    std::optional<Frame> waitForSilence(Frame from, double seconds)
    {
        return waitFor(seconds, [from](const Samples &s) -> std::optional<Frame> {
            Frame quietSince = from;
            for (Frame i = from; i < Frame(s.size()); ++i) {
                if (std::abs(int(s[std::size_t(i)])) > Loud)
                    quietSince = i + 1;
                else if (i + 1 - quietSince >= QuietFrames)
                    return quietSince;
            }
            return std::nullopt;
        });
    }

    // The RMS level in dB of a full-scale sine, so that a sine tone reads as its peak in dBFS.
    double levelDb(Frame from, Frame to)
    {
        std::lock_guard<std::mutex> lock(mutex);
        double sum = 0;
        Frame count = 0;
        for (Frame i = from; i < to && i < Frame(samples.size()); ++i, ++count)
            sum += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
        if (count == 0 || sum == 0)
            return -200;
        return 10 * std::log10(sum / double(count) * 2 / (32768.0 * 32768.0));
    }

    int peak(Frame from, Frame to)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int loudest = 0;
        for (Frame i = from; i < to && i < Frame(samples.size()); ++i)
            loudest = std::max(loudest, std::abs(int(samples[std::size_t(i)])));
        return loudest;
    }

private:
    void readAll()
    {
        std::int16_t buffer[512];
        for (;;) {
            pollfd ready[2] = {{descriptor, POLLIN, 0}, {wake[0], POLLIN, 0}};
            ssize_t got = 0;
            if (::poll(ready, 2, -1) > 0 && !(ready[1].revents & POLLIN))
                got = ::read(descriptor, buffer, sizeof buffer);
            std::lock_guard<std::mutex> lock(mutex);
            if (got <= 0) {
                ended = true;
                arrived.notify_all();
                return;
            }
            samples.insert(samples.end(), buffer, buffer + got / 2);
            arrived.notify_all();
        }
    }

    int descriptor;
    int wake[2] = {-1, -1};
    std::thread reader;
    std::mutex mutex;
    std::condition_variable arrived;
    Samples samples;
    bool ended = false;
};

// The player's own account of each request, with the time it came.
struct Watch
{
    QElapsedTimer clock;
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<SoundReport> last;
    qint64 reportedNs = 0;

    std::optional<SoundReport> take(double seconds = 0, qint64 *atNs = nullptr)
    {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, std::chrono::microseconds(std::int64_t(seconds * 1e6)),
            [this] { return last.has_value(); });
        if (atNs)
            *atNs = reportedNs;
        return std::exchange(last, std::nullopt);
    }
};

// The watch is shared with the player's thread, which may outlive the player when a sound
// server hangs.
std::unique_ptr<WavePlayer> makePlayer(const std::shared_ptr<Watch> &watch)
{
    SoundSetup setup;
    setup.fallbacks = DefaultAlarmSounds(ProgramDataFolder().path());
    setup.report = [watch](const SoundReport &report) {
        std::lock_guard<std::mutex> lock(watch->mutex);
        watch->last = report;
        watch->reportedNs = watch->clock.nsecsElapsed();
        watch->arrived.notify_all();
    };
    return std::make_unique<WavePlayer>(setup);
}

struct Heard
{
    Frame requested = 0;
    Frame start = 0;
    qint64 requestedNs = 0;
};

// Requests `file` after a fresh stretch of silence and waits until it is heard.
std::optional<Heard> playAfterSilence(
    Monitor &monitor, Watch &watch, WavePlayer &player, const char *file)
{
    if (!monitor.waitForSilence(monitor.frames(), 10)) {
        std::printf("%s: the monitor does not go quiet\n", file);
        return std::nullopt;
    }
    Heard heard;
    heard.requested = monitor.frames();
    heard.requestedNs = watch.clock.nsecsElapsed();
    player.play(file);
    const std::optional<Frame> start = monitor.waitForSound(heard.requested, HeardLimitSeconds);
    if (!start) {
        std::printf("%s: not heard\n", file);
        return std::nullopt;
    }
    heard.start = *start;
    return heard;
}

// Every file is heard, starting in time. Returns the heard length of the first one.
bool checkHeard(Monitor &monitor, const std::vector<const char *> &files, double &firstMs)
{
    auto watch = std::make_shared<Watch>();
    watch->clock.start();
    auto player = makePlayer(watch);
    bool ok = true;
    for (const char *file : files) {
        const std::optional<Heard> heard = playAfterSilence(monitor, *watch, *player, file);
        if (!heard) {
            ok = false;
            continue;
        }
        const std::optional<Frame> end = monitor.waitForSilence(heard->start, 10);
        qint64 reportedNs = 0;
        const std::optional<SoundReport> report = watch->take(0, &reportedNs);
        const double latency = ms(heard->start - heard->requested);
        const double length = end ? ms(*end - heard->start) : -1;
        if (file == files.front())
            firstMs = length;
        std::printf("%-28s started %5.1f ms, first sample %5.1f ms, heard %5.0f ms, peak %5d%s\n",
            QFileInfo(QString::fromLocal8Bit(file)).fileName().toLocal8Bit().constData(),
            report ? (reportedNs - heard->requestedNs) / 1e6 : -1.0, latency, length,
            monitor.peak(heard->start, end.value_or(monitor.frames())),
            report && report->fallback ? " (stand-in)" : "");
        if (!end) {
            std::printf("  does not end\n");
            ok = false;
        }
    }
    return ok;
}

// A new request cuts the sound still playing: after the switch, sound lasts only as long as
// the new one does, not as long as the old one would have.
bool checkReplaced(Monitor &monitor, const char *longFile, const char *chime, double chimeMs)
{
    auto watch = std::make_shared<Watch>();
    watch->clock.start();
    auto player = makePlayer(watch);
    const std::optional<Heard> heard = playAfterSilence(monitor, *watch, *player, longFile);
    if (!heard)
        return false;
    monitor.waitForFrames(heard->start + Rate / 2, 2); // half a second into the long sound
    const Frame switched = monitor.frames();
    player->play(chime);
    const std::optional<Frame> end = monitor.waitForSilence(switched, 10);
    const double afterSwitch = end ? ms(*end - switched) : -1;
    std::printf("replaced after %.0f ms of the long sound; sound went on for %.0f ms "
                "(the chime alone: %.0f ms)\n",
        ms(switched - heard->start), afterSwitch, chimeMs);
    if (!end || afterSwitch > chimeMs + CutLimitMs) {
        std::printf("  the long sound was not replaced\n");
        return false;
    }
    return true;
}

// Destroying the player ends its sound at once and leaves no thread of it behind.
bool checkDestroyed(Monitor &monitor, const char *longFile)
{
    auto watch = std::make_shared<Watch>();
    watch->clock.start();
    auto player = makePlayer(watch);
    const std::optional<Heard> heard = playAfterSilence(monitor, *watch, *player, longFile);
    if (!heard)
        return false;
    monitor.waitForFrames(heard->start + Rate / 2, 2); // half a second into the long sound
    const int threadsBefore = countSoundThreads();
    const Frame cut = monitor.frames();
    QElapsedTimer destroying;
    destroying.start();
    player.reset();
    const double destroyMs = destroying.nsecsElapsed() / 1e6;
    const std::optional<Frame> silent = monitor.waitForSilence(cut, 3);
    const int threadsAfter = countSoundThreads();
    std::printf("destroyed while playing: destructor %.1f ms, silent %.0f ms later, "
                "sound threads %d before, %d after\n",
        destroyMs, silent ? ms(*silent - cut) : -1.0, threadsBefore, threadsAfter);
    bool ok = true;
    if (!silent || ms(*silent - cut) > CutLimitMs) {
        std::printf("  the sound outlived the player\n");
        ok = false;
    }
    if (threadsBefore != 1 || threadsAfter != 0) {
        std::printf("  a thread outlived the player\n");
        ok = false;
    }
    return ok;
}

int record(int argc, char *argv[])
{
    Monitor monitor(argv[2]);
    if (!monitor.isOpen()) {
        std::printf("cannot open the monitor %s\n", argv[2]);
        return 1;
    }
    if (!monitor.waitForFrames(Rate / 5, 10)) {
        std::printf("the monitor delivers nothing\n");
        return 1;
    }
    const char *chime = argv[3];
    const char *longFile = argv[4];
    std::vector<const char *> files {chime};
    for (int i = 5; i < argc; ++i)
        files.push_back(argv[i]);

    double chimeMs = 0;
    bool ok = checkHeard(monitor, files, chimeMs);
    ok = checkReplaced(monitor, longFile, chime, chimeMs) && ok;
    ok = checkDestroyed(monitor, longFile) && ok;
    std::printf(ok ? "all heard as expected\n" : "FAILED\n");
    return ok ? 0 : 1;
}

// How far WavePlayer and paplay may differ: the same server mixes both, so what is left is
// the odd sample the monitor drops on a loaded machine.
constexpr double LevelToleranceDb = 1.0;

// Starts a sound after a fresh stretch of silence and returns its level in dBFS, measured
// between its first and last tenth of a second.
std::optional<double> heardLevel(
    Monitor &monitor, const char *what, const std::function<void()> &start)
{
    if (!monitor.waitForSilence(monitor.frames(), 10)) {
        std::printf("%s: the monitor does not go quiet\n", what);
        return std::nullopt;
    }
    const Frame requested = monitor.frames();
    start();
    const std::optional<Frame> begin = monitor.waitForSound(requested, HeardLimitSeconds);
    const std::optional<Frame> end
        = begin ? monitor.waitForSilence(*begin, HeardLimitSeconds) : std::nullopt;
    if (!end || *end - *begin < Rate / 2) {
        std::printf("%s: %s\n", what, begin ? "does not end, or ends too soon" : "not heard");
        return std::nullopt;
    }
    return monitor.levelDb(*begin + Rate / 10, *end - Rate / 10);
}

int levels(int argc, char *argv[])
{
    Monitor monitor(argv[2]);
    if (!monitor.isOpen() || !monitor.waitForFrames(Rate / 5, 10)) {
        std::printf("the monitor %s delivers nothing\n", argv[2]);
        return 1;
    }
    auto watch = std::make_shared<Watch>();
    watch->clock.start();
    auto player = makePlayer(watch);
    bool ok = true;
    for (int i = 3; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const QString file = argument.section('=', 0, 0);
        const QString twin = argument.contains('=') ? argument.section('=', 1) : file;
        const QByteArray name = QFileInfo(file).fileName().toLocal8Bit();
        const std::optional<double> program = heardLevel(
            monitor, name.constData(), [&] { player->play(file.toLocal8Bit().constData()); });
        QProcess paplay;
        const std::optional<double> reference = heardLevel(
            monitor, "paplay", [&] { paplay.start(QStringLiteral("paplay"), {twin}); });
        paplay.waitForFinished(30000);
        if (paplay.state() != QProcess::NotRunning || paplay.exitStatus() != QProcess::NormalExit
            || paplay.exitCode() != 0) {
            std::printf("paplay %s: %s\n", twin.toLocal8Bit().constData(),
                paplay.readAllStandardError().constData());
            ok = false;
        }
        if (!program || !reference) {
            ok = false;
            continue;
        }
        const bool same = std::abs(*program - *reference) <= LevelToleranceDb;
        std::printf("%-24s %6.1f dBFS, paplay %6.1f dBFS%s%s\n", name.constData(), *program,
            *reference, twin == file ? "" : " (with its channel mask)",
            same ? "" : "  NOT THE SAME");
        ok = same && ok;
    }
    return ok ? 0 : 1;
}

// Without a server each request still ends in a report, nothing is heard, nothing is said.
int quiet(int argc, char *argv[])
{
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        auto watch = std::make_shared<Watch>();
        auto player = makePlayer(watch);
        player->play(argv[i]);
        const std::optional<SoundReport> report = watch->take(5);
        if (!report || report->output) {
            std::printf("%s: %s\n", argv[i], report ? "played without a server" : "no report");
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

// How long the server has to answer before a request counts it as absent, with room for a
// loaded machine. A player that waited for such a server when it is destroyed would take as
// long.
constexpr double AnswerLimitSeconds = 2.0 + 1.5;
constexpr double DestroyLimitMs = 1500;

int frozen(const char *file)
{
    int failures = 0;
    {
        auto watch = std::make_shared<Watch>();
        watch->clock.start();
        auto player = makePlayer(watch);
        player->play(file);
        qint64 reportedNs = 0;
        const std::optional<SoundReport> report = watch->take(AnswerLimitSeconds, &reportedNs);
        if (!report || report->output) {
            std::printf(
                "%s: %s\n", file, report ? "played to a frozen server" : "no report in time");
            ++failures;
        }
    }
    {
        auto player = makePlayer(std::make_shared<Watch>());
        player->play(file);
        QElapsedTimer destroying;
        destroying.start();
        player.reset();
        const double destroyMs = destroying.nsecsElapsed() / 1e6;
        if (destroyMs > DestroyLimitMs) {
            std::printf("destroyed while waiting for the server: took %.0f ms\n", destroyMs);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

// Stops the server just before the `at`-th request's sound goes to it.
int freezing(const char *serverPid, int at, const char *file)
{
    struct Freeze
    {
        std::mutex mutex;
        std::condition_variable done;
        int requests = 0;
    };
    const pid_t server = pid_t(std::atoi(serverPid));
    auto freeze = std::make_shared<Freeze>();
    auto watch = std::make_shared<Watch>();
    SoundSetup setup;
    setup.fallbacks = DefaultAlarmSounds(ProgramDataFolder().path());
    setup.report = [watch](const SoundReport &report) {
        std::lock_guard<std::mutex> lock(watch->mutex);
        watch->last = report;
        watch->arrived.notify_all();
    };
    setup.beforeOutput = [server, freeze, at] {
        std::lock_guard<std::mutex> lock(freeze->mutex);
        if (++freeze->requests == at)
            ::kill(server, SIGSTOP);
        freeze->done.notify_all();
    };
    auto player = std::make_unique<WavePlayer>(setup);
    for (int request = 1; request < at; ++request) {
        player->play(file);
        const std::optional<SoundReport> report = watch->take(5);
        if (!report || !report->output) {
            std::printf("%s: not played before the server froze\n", file);
            return 1;
        }
    }
    player->play(file);
    {
        std::unique_lock<std::mutex> lock(freeze->mutex);
        if (!freeze->done.wait_for(
                lock, std::chrono::seconds(5), [&] { return freeze->requests == at; })) {
            std::printf("the server never answered, so it was never frozen\n");
            return 1;
        }
    }
    QElapsedTimer destroying;
    destroying.start();
    player.reset();
    const double destroyMs = destroying.nsecsElapsed() / 1e6;
    // A joined thread stays listed in /proc for a moment after it has ended; one that was
    // given up on stays for good.
    QElapsedTimer listed;
    listed.start();
    while (countSoundThreads() != 0 && listed.elapsed() < 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (destroyMs > DestroyLimitMs || countSoundThreads() != 0) {
        std::printf("destroyed while the server was frozen: took %.0f ms, %d sound threads left\n",
            destroyMs, countSoundThreads());
        return 1;
    }
    return 0;
}

// The thread stays in beforeOutput for good; only the end of the process ends it.
int stuck(const char *file)
{
    struct Hold
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false;
    };
    auto hold = std::make_shared<Hold>();
    SoundSetup setup;
    setup.fallbacks = DefaultAlarmSounds(ProgramDataFolder().path());
    setup.beforeOutput = [hold] {
        std::unique_lock<std::mutex> lock(hold->mutex);
        hold->reached = true;
        hold->changed.notify_all();
        hold->changed.wait(lock, [] { return false; });
    };
    auto player = std::make_unique<WavePlayer>(setup);
    player->play(file);
    {
        std::unique_lock<std::mutex> lock(hold->mutex);
        if (!hold->changed.wait_for(lock, std::chrono::seconds(5), [&] { return hold->reached; })) {
            std::printf("the server never answered, so the thread was never held\n");
            return 1;
        }
    }
    player.reset();
    if (countSoundThreads() != 1) {
        std::printf("the held thread is gone\n");
        return 1;
    }
    return 0;
}

// What a kitchen timer has no use for: a network stack, proxy lookup, Kerberos, TLS. They came
// with a media framework once; the sound path needs none of them.
int forbiddenLibraries()
{
    static const char *const forbidden[] = {"libQt6Network", "libQt6Multimedia", "libproxy",
        "libkrb5", "libgssapi", "libk5crypto", "libgnutls", "libssl", "libcurl"};
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        std::printf("cannot read /proc/self/maps\n");
        return 1;
    }
    QSet<QString> found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString name
            = QFileInfo(QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1))).fileName();
        for (const char *library : forbidden)
            if (name.startsWith(QLatin1String(library)))
                found.insert(name);
    }
    for (const QString &name : found)
        std::printf("mapped: %s\n", name.toLocal8Bit().constData());
    return found.isEmpty() ? 0 : 1;
}

int hold(const char *file)
{
    auto watch = std::make_shared<Watch>();
    auto player = makePlayer(watch);
    player->play(file);
    const std::optional<SoundReport> report = watch->take(HeardLimitSeconds);
    if (!report || !report->output) {
        std::printf("%s: not played\n", file);
        return 1;
    }
    std::printf("playing\n");
    const int status = forbiddenLibraries();
    std::printf("checked\n");
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) { }
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record" && argc >= 5)
        return record(argc, argv);
    if (mode == "levels" && argc >= 4)
        return levels(argc, argv);
    if (mode == "quiet" && argc >= 3)
        return quiet(argc, argv);
    if (mode == "frozen" && argc == 3)
        return frozen(argv[2]);
    if (mode == "freezing" && argc == 5)
        return freezing(argv[2], std::atoi(argv[3]), argv[4]);
    if (mode == "stuck" && argc == 3)
        return stuck(argv[2]);
    if (mode == "hold" && argc == 3)
        return hold(argv[2]);
    std::fprintf(stderr,
        "usage: %s record MONITOR CHIME LONG [FILE...] | levels MONITOR FILE[=TWIN]... | hold FILE"
        " | quiet FILE... | frozen FILE"
        " | freezing PID REQUEST FILE | stuck FILE\n",
        argv[0]);
    return 2;
}
