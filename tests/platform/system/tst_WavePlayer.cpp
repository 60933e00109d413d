/*
 * Runs a WavePlayer against real files in a temporary directory and checks what it reports: which
 * file it chose, its format, frames, peak level and speaker positions. A case makes its sound with
 * sox, libsndfile or a hand-written header, and a Reports object supplies the player's setup and
 * gathers its results from the sound thread. The request is made inside a short-lived event loop,
 * which runs until the expected number of reports is in and measures how long the calling thread
 * was held up. Directory, chime path and environment variables are shared between the cases, so
 * the set-up must run first and a case that changes a variable has to put it back.
 */
#include "SoundThreads.h"
#include "WaveHeader.h"
#include "WavePlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <pulse/channelmap.h>
#include <sndfile.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <mutex>
#include <utility>

// Most cases use a silent player: it decodes every frame as it would for the sound server and
// reports what it chose, so no sound server is needed and nothing is heard. The audible cases
// talk to a server socket that does not exist, or to one that takes connections and never
// answers.
class tst_WavePlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesEveryEncoding_data();
    void decodesEveryEncoding();
    void shippedChimesPlay_data();
    void shippedChimesPlay();
    void truncatedFilePlaysWhatIsThere();
    void longFilePlaysToItsEnd_data();
    void longFilePlaysToItsEnd();
    void channelsKeepTheirPlaces_data();
    void channelsKeepTheirPlaces();
    void unplayableFileRingsTheStandIn_data();
    void unplayableFileRingsTheStandIn();
    void desktopAlarmSoundComesFirst_data();
    void desktopAlarmSoundComesFirst();
    void standInFoldersFollowTheBaseDirectories_data();
    void standInFoldersFollowTheBaseDirectories();
    void standInStartsAtItsFirstSound_data();
    void standInStartsAtItsFirstSound();
    void nothingPlayableStaysSilent();
    void newRequestReplacesTheOneBefore();
    void soundThreadLivesFromFirstRequestToDestruction();
    void absentSoundServerIsSilentAndQuiet_data();
    void absentSoundServerIsSilentAndQuiet();

private:
    // The options go to sox just ahead of the output path, so they describe the file being
    // written. The path comes back even if sox failed.
    QString makeSound(const QString &name, const QStringList &soxOptions, double seconds = 0.5,
        int rate = 8000, int channels = 1);

    // One directory serves the whole run and is removed with the test object. Files stay from case
    // to case, which is why names are built from the data tag or are particular to a case.
    QTemporaryDir dir;
    QString chime;
};

namespace {

// The caller's thread never waits for the sound thread: the longest the sound thread waits, two
// seconds for a server that does not answer, would show far above this, and so would decoding
// on the caller's thread.
constexpr qint64 StallLimitMs = 1000;

// Collects a player's reports, which arrive on its sound thread.
class Reports
{
public:
    // The returned callback holds a pointer to this object and is called from the sound thread, so
    // the Reports must outlive the player. Declaring it before the player ensures that, as locals
    // are destroyed in reverse order.
    SoundSetup setup(std::vector<std::string> fallbacks, bool audible = false)
    {
        SoundSetup result;
        result.fallbacks = std::move(fallbacks);
        result.audible = audible;
        result.report = [this](const SoundReport &report) {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(report);
        };
        return result;
    }

    // Hands out a copy taken under the lock, so the caller can examine it while the sound thread
    // goes on adding. Calling front() or back() on an empty copy is undefined, hence the check of
    // count() that comes before it in the cases.
    std::vector<SoundReport> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    std::size_t count() { return all().size(); }

    // Runs `request` from the event loop and lets the loop run until `count` reports are in.
    // A 5 ms timer ticks meanwhile; the longest gap between its ticks is how long the thread
    // was kept from its events, the request included.
    qint64 longestStallMs(const std::function<void()> &request, std::size_t count = 1)
    {
        // `count` is the total since this object was made, not the number of new reports. A second
        // request on the same object therefore has to wait for 2; with 1 the loop would end at the
        // first tick, on the report already there.
        QEventLoop loop;
        QTimer tick;
        QElapsedTimer sinceTick;
        QElapsedTimer total;
        qint64 longest = 0;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            // A tick that was due during a blocking call arrives late, and its delay is the stall.
            // A request that blocks for 1200 ms makes the next tick see at least that much, which
            // is over the limit of 1000.
            longest = std::max(longest, sinceTick.elapsed());
            sinceTick.restart();
            // Ten seconds without enough reports ends the loop too, so a player that never reports
            // fails the caller's count check instead of hanging the run. `this->` is needed
            // because the parameter hides the method.
            if (this->count() >= count || total.elapsed() > 10000)
                loop.quit();
        });
        // Posted, not called directly: it runs once exec() has started, with the clocks already
        // going, so the time spent inside the request is part of the measurement.
        QTimer::singleShot(0, &loop, request);
        tick.start(5);
        sinceTick.start();
        total.start();
        loop.exec();
        return longest;
    }

private:
    std::mutex mutex;
    std::vector<SoundReport> received;
};

// True only if the file opened and took all the bytes. The file is closed on return, which flushes
// it, so callers may resize it or play it straight away.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A 44-byte header of a mono 16-bit PCM wave file whose data chunk claims `dataBytes`.
QByteArray waveHeader(quint32 dataBytes, quint32 rate = 8000)
{
    // Yields the header alone. Callers leave the sound out on purpose or grow the file with
    // QFile::resize(), which fills it with zeros, that is, silence.
    return QByteArray::fromStdString(WaveHeader(dataBytes, rate));
}

// A 16-bit wave file of `frames` frames of silence; WAVE_FORMAT_EXTENSIBLE beyond two channels,
// as libsndfile writes it.
bool writeSilence(const QString &path, qint64 frames, int channels, int rate)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = (channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    SNDFILE *out = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!out)
        return false;
    // One zeroed block is written again and again, so memory does not grow with the length. For
    // 190 s at 8000 Hz, 1,520,000 frames go out as 185 blocks of 8192 and a last one of 4480.
    const std::vector<short> block(std::size_t(8192 * channels));
    bool written = true;
    for (qint64 done = 0; written && done < frames; done += 8192) {
        const sf_count_t count = std::min<qint64>(8192, frames - done);
        written = sf_writef_short(out, block.data(), count) == count;
    }
    // sf_close() stands first so that it also runs after a failed write; with the operands
    // swapped, `&&` would skip it and leave the file open.
    return sf_close(out) == 0 && written;
}

} // namespace

// QtTest runs this before the other cases and skips them all if it fails, so they can rely on the
// directory, on sox and on the chime without checking again.
void tst_WavePlayer::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty(),
        "sox makes the test sounds; scripts/ensure-deps installs it");
    // Audible players must never reach the desktop's sound server, and the PulseAudio client
    // keeps the cookie it makes for a server in here instead of the user's configuration.
    qputenv("PULSE_SERVER", QByteArray("unix:") + dir.filePath("no-server").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    // The macro has to expand to a string literal, as it is joined to the file name at compile
    // time.
    chime = QStringLiteral(YUGEPOT_MEDIA_DIR "/chime.wav");
    QVERIFY(QFile::exists(chime));
}

QString tst_WavePlayer::makeSound(
    const QString &name, const QStringList &soxOptions, double seconds, int rate, int channels)
{
    const QString path = dir.filePath(name);
    // `-n` means no input file; the synth effect generates the tone. What stands between it and
    // the path, rate and channel count included, applies to the output.
    QStringList arguments {"-n", "-r", QString::number(rate), "-c", QString::number(channels)};
    arguments << soxOptions << path << "synth" << QString::number(seconds) << "sine"
              << "660"
              << "gain"
              << "-6";
    QProcess sox;
    sox.start(QStringLiteral("sox"), arguments);
    // waitForFinished() is also false when sox could not be started. The failure is just a warning
    // here; the case then fails at its own checks, with the reason already in the log.
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        qWarning("sox %s: %s", qPrintable(arguments.join(' ')), sox.readAllStandardError().data());
    return path;
}

// The expected format is libsndfile's container constant combined with its encoding constant, so a
// row checks both at once.
void tst_WavePlayer::decodesEveryEncoding_data()
{
    QTest::addColumn<QStringList>("sox");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("slack"); // frames a block-coded file may add at its end

    const int wav = SF_FORMAT_WAV;
    const int wavex = SF_FORMAT_WAVEX;
    // clang-format off
    QTest::newRow("PCM 8-bit") << QStringList { "-t", "wavpcm", "-e", "unsigned", "-b", "8" } << 1 << (wav | SF_FORMAT_PCM_U8) << 0;
    QTest::newRow("PCM 16-bit") << QStringList { "-t", "wavpcm", "-e", "signed", "-b", "16" } << 1 << (wav | SF_FORMAT_PCM_16) << 0;
    QTest::newRow("PCM 24-bit") << QStringList { "-t", "wavpcm", "-e", "signed", "-b", "24" } << 1 << (wav | SF_FORMAT_PCM_24) << 0;
    QTest::newRow("PCM 32-bit") << QStringList { "-t", "wavpcm", "-e", "signed", "-b", "32" } << 1 << (wav | SF_FORMAT_PCM_32) << 0;
    // With `wav` in place of `wavpcm`, sox writes the extensible header for 24-bit samples and for
    // more than two channels, hence the different container constant in this row and the next.
    QTest::newRow("extensible, 24-bit stereo") << QStringList { "-t", "wav", "-e", "signed", "-b", "24" } << 2 << (wavex | SF_FORMAT_PCM_24) << 0;
    QTest::newRow("extensible, 6 channels") << QStringList { "-t", "wav", "-e", "signed", "-b", "16" } << 6 << (wavex | SF_FORMAT_PCM_16) << 0;
    QTest::newRow("float 32-bit") << QStringList { "-t", "wavpcm", "-e", "floating-point", "-b", "32" } << 1 << (wav | SF_FORMAT_FLOAT) << 0;
    QTest::newRow("float 64-bit") << QStringList { "-t", "wavpcm", "-e", "floating-point", "-b", "64" } << 1 << (wav | SF_FORMAT_DOUBLE) << 0;
    QTest::newRow("mu-law") << QStringList { "-t", "wav", "-e", "mu-law" } << 1 << (wav | SF_FORMAT_ULAW) << 0;
    QTest::newRow("A-law") << QStringList { "-t", "wav", "-e", "a-law" } << 1 << (wav | SF_FORMAT_ALAW) << 0;
    // ADPCM is stored in whole blocks, and the last one is filled up. With a slack of 1024, the
    // 4000 frames asked for may come back as anything up to 5024.
    QTest::newRow("IMA ADPCM") << QStringList { "-t", "wav", "-e", "ima-adpcm" } << 1 << (wav | SF_FORMAT_IMA_ADPCM) << 1024;
    QTest::newRow("Microsoft ADPCM") << QStringList { "-t", "wav", "-e", "ms-adpcm" } << 1 << (wav | SF_FORMAT_MS_ADPCM) << 1024;
    QTest::newRow("GSM 6.10") << QStringList { "-t", "wav", "-e", "gsm-full-rate" } << 1 << (wav | SF_FORMAT_GSM610) << 640;
    QTest::newRow("Ogg Vorbis, as sound themes ship") << QStringList { "-t", "vorbis" } << 1 << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << 0;
    QTest::newRow("FLAC") << QStringList { "-t", "flac", "-b", "16" } << 1 << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 0;
    // clang-format on
}

void tst_WavePlayer::decodesEveryEncoding()
{
    QFETCH(QStringList, sox);
    QFETCH(int, channels);
    QFETCH(int, format);
    QFETCH(int, slack);

    // The name comes from the tag and has no sound file extension: "PCM 8-bit" becomes PCM_8-bit.
    // The player has to recognise the encoding from the content.
    const QString file = makeSound(
        QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'), sox, 0.5, 8000, channels);
    Reports reports;
    WavePlayer player(reports.setup({chime.toStdString()}));
    reports.longestStallMs([&] { player.play(file.toStdString()); });

    QCOMPARE(reports.count(), std::size_t(1));
    const SoundReport report = reports.all().front();
    // Together with the fallback flag, this rules out that the chime was played in place of a file
    // that could not be decoded.
    QCOMPARE(QString::fromStdString(report.file), file);
    QVERIFY(!report.fallback);
    QCOMPARE(report.format, format);
    QCOMPARE(report.sampleRate, 8000);
    QCOMPARE(report.channels, channels);
    // Half a second at 8000 Hz is 4000 frames. Fewer would mean a lost ending; more is accepted
    // only up to the row's slack.
    QVERIFY2(report.frames >= 4000 && report.frames <= 4000 + slack,
        qPrintable(QString::number(report.frames)));
    // The tone is at -6 dB: the frames carry it, not silence or noise at full scale.
    QVERIFY2(report.peak > 0.35f && report.peak < 0.75f, qPrintable(QString::number(report.peak)));
}

void tst_WavePlayer::shippedChimesPlay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("frames");
    // The lengths are exact: 2.2 s at 44100 Hz is 97,020 frames, and the 3 s of the bell are
    // 132,300.
    QTest::newRow("chime") << "chime.wav" << qint64(2.2 * 44100);
    QTest::newRow("bell") << "bell.wav" << qint64(3.0 * 44100);
}

void tst_WavePlayer::shippedChimesPlay()
{
    QFETCH(QString, name);
    QFETCH(qint64, frames);

    const QString file = QStringLiteral(YUGEPOT_MEDIA_DIR "/") + name;
    Reports reports;
    WavePlayer player(reports.setup({}));
    reports.longestStallMs([&] { player.play(file.toStdString()); });

    QCOMPARE(reports.count(), std::size_t(1));
    const SoundReport report = reports.all().front();
    QCOMPARE(QString::fromStdString(report.file), file);
    QCOMPARE(report.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QCOMPARE(report.sampleRate, 44100);
    QCOMPARE(report.frames, frames);
    // -3 dB is a peak of about 0.71, inside these bounds.
    QVERIFY(report.peak > 0.6f && report.peak < 0.75f); // made to peak at -3 dB
}

void tst_WavePlayer::truncatedFilePlaysWhatIsThere()
{
    const QString whole = makeSound("whole.wav", {"-t", "wavpcm", "-b", "16"}, 1.0);
    QFile source(whole);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString cut = dir.filePath("cut.wav");
    // Counts on the 44-byte header that `wavpcm` gives a 16-bit mono file; the 8000 bytes after it
    // are 4000 frames of two bytes. A longer header would change the expected count.
    QVERIFY(writeFile(cut, source.read(44 + 4000 * 2))); // header and the first half second

    Reports reports;
    WavePlayer player(reports.setup({chime.toStdString()}));
    reports.longestStallMs([&] { player.play(cut.toStdString()); });

    QCOMPARE(reports.count(), std::size_t(1));
    QCOMPARE(QString::fromStdString(reports.all().front().file), cut);
    QCOMPARE(reports.all().front().frames, qint64(4000));
}

void tst_WavePlayer::longFilePlaysToItsEnd_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("seconds");
    // Zero stands for an honest header; the length then follows from `seconds`.
    QTest::addColumn<qint64>("claimedBytes"); // what a mono file's header says, if not the truth
    QTest::addColumn<qint64>("frames");

    QTest::newRow("ten minutes, mono") << 1 << 600 << qint64(0) << qint64(600 * 8000);
    QTest::newRow("a little over three minutes, 5.1")
        << 6 << 190 << qint64(0) << qint64(190 * 8000);
    QTest::newRow("a little over three minutes, 40 channels mixed down")
        << 40 << 190 << qint64(0) << qint64(190 * 8000);
    // A 64 MB file whose header claims 2 GB, 18 hours at 8 kHz: what is there, 70 minutes.
    QTest::newRow("header claims 18 hours, the file holds 70")
        << 1 << 0 << qint64(0x7fffffff) << qint64(((qint64(64) << 20) - 44) / 2);
}

// Plays a one-second file and then a long one with the same channels and rate, on the same player.
// The first report gives the buffer size to expect, so the case needs no figure of its own for it.
void tst_WavePlayer::longFilePlaysToItsEnd()
{
    QFETCH(int, channels);
    QFETCH(int, seconds);
    QFETCH(qint64, claimedBytes);
    QFETCH(qint64, frames);

    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    const QString shortFile = dir.filePath(name + "-short.wav");
    const QString longFile = dir.filePath(name + ".wav");
    QVERIFY(writeSilence(shortFile, 8000, channels, 8000));
    // The claim is 2,147,483,647 bytes, but the file is cut to 64 MB: 67,108,864 less 44 for the
    // header, halved, leaves 33,554,410 frames, about 70 minutes at 8 kHz.
    if (claimedBytes > 0) {
        QVERIFY(writeFile(longFile, waveHeader(quint32(claimedBytes))));
        QVERIFY(QFile::resize(longFile, qint64(64) << 20));
    } else if (channels == 1) {
        // Ten minutes need 9,600,000 bytes of sound. Growing the file leaves a hole that reads as
        // zeros, so nothing is written beyond the header.
        QVERIFY(writeFile(longFile, waveHeader(quint32(seconds * 8000 * 2))));
        QVERIFY(QFile::resize(longFile, 44 + qint64(seconds) * 8000 * 2)); // zeros, sparse
    } else {
        // waveHeader() describes mono only, so files with more channels are written out in full
        // through libsndfile.
        QVERIFY(writeSilence(longFile, qint64(seconds) * 8000, channels, 8000));
    }

    Reports reports;
    WavePlayer player(reports.setup({chime.toStdString()}));
    reports.longestStallMs([&] { player.play(shortFile.toStdString()); });
    // Waits for 2 because the short file's report is already counted.
    const qint64 stall = reports.longestStallMs([&] { player.play(longFile.toStdString()); }, 2);

    QCOMPARE(reports.count(), std::size_t(2));
    const SoundReport shortReport = reports.all().front();
    const SoundReport report = reports.all().back();
    QCOMPARE(QString::fromStdString(report.file), longFile);
    // This is the file's own count: the 40-channel row expects 40 here, although its sound is
    // mixed down for the stream.
    QCOMPARE(report.channels, channels);
    QCOMPARE(report.frames, frames);
    // Decoded a block at a time: the long sound needs no more than one of a second.
    QCOMPARE(shortReport.frames, qint64(8000));
    // Without this, two reports that both say 0 would pass the comparison below.
    QVERIFY(report.bufferBytes > 0);
    QCOMPARE(report.bufferBytes, shortReport.bufferBytes);
    QVERIFY2(stall < StallLimitMs, qPrintable(QString::number(stall)));
}

void tst_WavePlayer::channelsKeepTheirPlaces_data()
{
    QTest::addColumn<QStringList>("sox");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QList<int>>("positions"); // where the sound server is told each one goes

    const int left = PA_CHANNEL_POSITION_FRONT_LEFT;
    const int right = PA_CHANNEL_POSITION_FRONT_RIGHT;
    const int centre = PA_CHANNEL_POSITION_FRONT_CENTER;
    const int lfe = PA_CHANNEL_POSITION_LFE;
    const int rearLeft = PA_CHANNEL_POSITION_REAR_LEFT;
    const int rearRight = PA_CHANNEL_POSITION_REAR_RIGHT;
    const int sideLeft = PA_CHANNEL_POSITION_SIDE_LEFT;
    const int sideRight = PA_CHANNEL_POSITION_SIDE_RIGHT;
    // The order in which the channels of a 5.1 file are stored. The same list is expected with a
    // mask and without one, as the default order begins with these six.
    const QList<int> surround51 {left, right, centre, lfe, rearLeft, rearRight};
    // The order of the speaker bits of a wave file's channel mask, for a file without one.
    QList<int> twenty = surround51;
    // The first six and the twelve speakers added here make 18. Channels 19 and 20 have no speaker
    // left and go to the auxiliary positions.
    twenty << PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER << PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER
           << PA_CHANNEL_POSITION_REAR_CENTER << sideLeft << sideRight
           << PA_CHANNEL_POSITION_TOP_CENTER << PA_CHANNEL_POSITION_TOP_FRONT_LEFT
           << PA_CHANNEL_POSITION_TOP_FRONT_CENTER << PA_CHANNEL_POSITION_TOP_FRONT_RIGHT
           << PA_CHANNEL_POSITION_TOP_REAR_LEFT << PA_CHANNEL_POSITION_TOP_REAR_CENTER
           << PA_CHANNEL_POSITION_TOP_REAR_RIGHT << PA_CHANNEL_POSITION_AUX0
           << PA_CHANNEL_POSITION_AUX1;

    // `plain` forces a header with no room for a channel mask, so the player has to fall back on
    // the default order. `extensible` has the field, though sox may leave it empty.
    const QStringList plain {"-t", "wavpcm", "-b", "16"};
    const QStringList extensible {"-t", "wav", "-b", "16"};
    // clang-format off
    QTest::newRow("mono") << plain << 1 << QList<int> {PA_CHANNEL_POSITION_MONO};
    QTest::newRow("stereo") << plain << 2 << QList<int> {left, right};
    QTest::newRow("5.1 with its channel mask") << extensible << 6 << surround51;
    QTest::newRow("5.1 without a channel mask") << plain << 6 << surround51;
    // This row and the next show what the mask changes: with it, channels 3 and 4 are the rear
    // pair; without it, they are centre and LFE, the next two in the default order.
    QTest::newRow("quadraphonic, with its mask") << extensible << 4 << QList<int> {left, right, rearLeft, rearRight};
    QTest::newRow("4 channels without a mask") << plain << 4 << QList<int> {left, right, centre, lfe};
    QTest::newRow("3 channels, mask left empty") << extensible << 3 << QList<int> {left, right, centre};
    // The braces copy the list, so the side speakers are added to the copy and surround51 stays at
    // six.
    QTest::newRow("7.1 with its mask") << extensible << 8 << (QList<int> {surround51} << sideLeft << sideRight);
    QTest::newRow("20 channels without a mask") << plain << 20 << twenty;
    // A PulseAudio stream carries at most 32 channels, so 40 cannot be mapped one to one.
    QTest::newRow("40 channels, more than a stream has: mixed down") << plain << 40 << QList<int> {PA_CHANNEL_POSITION_MONO};
    // clang-format on
}

void tst_WavePlayer::channelsKeepTheirPlaces()
{
    QFETCH(QStringList, sox);
    QFETCH(int, channels);
    QFETCH(QList<int>, positions);

    const QString file = makeSound(
        QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').replace(':', '_') + ".wav",
        sox, 0.2, 8000, channels);
    Reports reports;
    WavePlayer player(reports.setup({}));
    reports.longestStallMs([&] { player.play(file.toStdString()); });

    QCOMPARE(reports.count(), std::size_t(1));
    const SoundReport report = reports.all().front();
    QCOMPARE(QString::fromStdString(report.file), file);
    QCOMPARE(report.channels, channels);
    QCOMPARE(QList<int>(report.positions.begin(), report.positions.end()), positions);
    // Frames, not samples: 0.2 s at 8000 Hz is 1600 whether the file has one channel or 40.
    QCOMPARE(report.frames, qint64(1600));
}

void tst_WavePlayer::unplayableFileRingsTheStandIn_data()
{
    QTest::addColumn<QString>("kind");
    const char *kinds[]
        = {"missing file", "empty path", "0-byte file", "header, no sound", "cut inside header",
            "text file", "directory", "named pipe", "/dev/zero", "1 GB sparse file"};
    for (const char *kind : kinds)
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// Makes one unplayable path per row and expects a single report, naming the chime. The rows differ
// in where the player has to give up: at opening, at the kind of file, in the header or at the
// missing sound.
void tst_WavePlayer::unplayableFileRingsTheStandIn()
{
    QFETCH(QString, kind);

    QString path = dir.filePath(QString(kind).replace(' ', '_').replace('/', '_'));
    // Clears what an earlier run of the row may have left. For "missing file" nothing below
    // creates the path again.
    QFile::remove(path);
    if (kind == "empty path") {
        path.clear();
    } else if (kind == "0-byte file") {
        QVERIFY(writeFile(path, {}));
    } else if (kind == "header, no sound") {
        // The header is complete and claims 16,000 bytes, but the file ends right after it, so
        // there is not one frame to play.
        QVERIFY(writeFile(path, waveHeader(16000)));
    } else if (kind == "cut inside header") {
        QVERIFY(writeFile(path, waveHeader(16000).left(20)));
    } else if (kind == "text file") {
        QVERIFY(writeFile(path, "[ユゲポット]\nTime=3\n"));
    } else if (kind == "directory") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == "named pipe") {
        // An ordinary open of a pipe for reading blocks until someone opens it for writing. The
        // stall check below covers the caller; the report arriving at all shows the sound thread
        // did not get stuck.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0); // no writer, ever
    } else if (kind == "/dev/zero") {
        // Never comes to an end, so a player that read on in search of a header would not finish.
        path = kind;
    } else if (kind == "1 GB sparse file") {
        QVERIFY(writeFile(path, {}));
        // Sparse, so it takes next to no disk space, yet reads as a gigabyte of zeros.
        QVERIFY(QFile::resize(path, qint64(1) << 30));
    }

    // The first stand-in is broken too; the chime after it rings.
    const QString brokenStandIn = dir.filePath("broken-stand-in.oga");
    QVERIFY(writeFile(brokenStandIn, "OggS but not really"));
    Reports reports;
    WavePlayer player(reports.setup({brokenStandIn.toStdString(), chime.toStdString()}));
    const qint64 stall = reports.longestStallMs([&] { player.play(path.toStdString()); });

    QCOMPARE(reports.count(), std::size_t(1));
    const SoundReport report = reports.all().front();
    QCOMPARE(QString::fromStdString(report.file), chime);
    QVERIFY(report.fallback);
    QVERIFY(report.frames > 0);
    QVERIFY2(stall < StallLimitMs, qPrintable(QString::number(stall)));
}

void tst_WavePlayer::desktopAlarmSoundComesFirst_data()
{
    QTest::addColumn<QString>("themeSound"); // what the theme folder holds, if anything
    QTest::addColumn<bool>("themeRings");
    QTest::newRow("theme sound installed") << "vorbis" << true;
    QTest::newRow("theme sound broken") << "text" << false;
    QTest::newRow("no theme sound") << "" << false;
}

void tst_WavePlayer::desktopAlarmSoundComesFirst()
{
    QFETCH(QString, themeSound);
    QFETCH(bool, themeRings);

    // The theme sits in the second of two system data folders; the personal one has none.
    const QString root
        = dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    const QString stereo = root + "/system/sounds/freedesktop/stereo";
    QVERIFY(QDir().mkpath(stereo));
    QVERIFY(QDir().mkpath(root + "/home/sounds"));
    const QString alarm = stereo + "/alarm-clock-elapsed.oga";
    // Any other value, the empty one included, leaves the theme folder without a sound.
    if (themeSound == "vorbis")
        QVERIFY(QFile::rename(makeSound("alarm.oga", {"-t", "vorbis"}, 0.5, 44100), alarm));
    else if (themeSound == "text")
        QVERIFY(writeFile(alarm, "not a sound"));
    qputenv("XDG_DATA_HOME", (root + "/home").toLocal8Bit());
    // The first folder is never created, so the search has to get past an entry that does not
    // exist.
    qputenv("XDG_DATA_DIRS", (root + "/other:" + root + "/system").toLocal8Bit());
    // DefaultAlarmSounds() appends the media folder itself. Cleaning removes the "/..", which
    // would otherwise remain in the last entry and make it differ, as text, from the chime's path.
    const QString dataFolder = QDir::cleanPath(QStringLiteral(YUGEPOT_MEDIA_DIR "/.."));
    const std::vector<std::string> standIns = DefaultAlarmSounds(dataFolder.toStdString());
    // The list is built, so the variables can go at once; doing it ahead of the checks means a
    // failing check cannot leave them set for later cases.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");

    // Holds in the row without a theme sound as well: the list names candidates, whether or not
    // they exist. Finding out which one plays is left to the player.
    QVERIFY(std::find(standIns.begin(), standIns.end(), alarm.toStdString()) != standIns.end());
    QCOMPARE(QString::fromStdString(standIns.back()), chime);

    Reports reports;
    WavePlayer player(reports.setup(standIns));
    reports.longestStallMs([&] { player.play(dir.filePath("missing.wav").toStdString()); });

    QCOMPARE(reports.count(), std::size_t(1));
    const SoundReport report = reports.all().front();
    QVERIFY(report.fallback);
    if (themeRings) {
        QCOMPARE(QString::fromStdString(report.file), alarm);
        QCOMPARE(report.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    } else {
        QCOMPARE(report.file, standIns.back());
    }
}

void tst_WavePlayer::standInFoldersFollowTheBaseDirectories_data()
{
    // Unset variables are given as "-"; "~" stands for HOME, which is /home/cook.
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QString>("dataDirs");
    QTest::addColumn<QStringList>("folders"); // where the theme sound is looked for, in order

    // Apply when a variable is unset and also when it is empty. The two variables are independent:
    // setting one leaves the default of the other in place.
    const QStringList defaults {"~/.local/share", "/usr/local/share", "/usr/share"};
    QTest::newRow("nothing set") << "-"
                                 << "-" << defaults;
    QTest::newRow("both empty") << ""
                                << "" << defaults;
    QTest::newRow("both set") << "/data/home"
                              << "/a:/b" << QStringList {"/data/home", "/a", "/b"};
    // A relative path is invalid and ignored, so the folders never depend on where the
    // program was started.
    QTest::newRow("relative data home") << "share"
                                        << "-" << defaults;
    QTest::newRow("dot data home") << "./.local/share"
                                   << "/a" << QStringList {"~/.local/share", "/a"};
    QTest::newRow("relative entry among the data folders")
        << "-"
        << "/a:share:/b:./c" << QStringList {"~/.local/share", "/a", "/b"};
    QTest::newRow("empty entries among the data folders")
        << "-"
        << ":/a::/b:" << QStringList {"~/.local/share", "/a", "/b"};
    // The defaults do not return here: the variable is set, and dropping its invalid entries
    // leaves just the personal folder.
    QTest::newRow("only relative data folders") << "/h"
                                                << "share:usr/share" << QStringList {"/h"};
}

// Compares paths as text, so neither /home/cook nor /opt/yugepot has to exist.
void tst_WavePlayer::standInFoldersFollowTheBaseDirectories()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, dataDirs);
    QFETCH(QStringList, folders);

    const QByteArray home = qgetenv("HOME");
    // A guard, because a failing QCOMPARE returns from the function at once; HOME would otherwise
    // stay wrong for the cases that follow.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_DATA_DIRS");
    });
    qputenv("HOME", "/home/cook");
    for (const auto &[name, value] :
        {std::pair {"XDG_DATA_HOME", dataHome}, std::pair {"XDG_DATA_DIRS", dataDirs}}) {
        // Unset and empty are different states of the environment, and the data rows test both,
        // hence a marker of its own for unset.
        if (value == "-")
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }

    QStringList expected;
    for (QString folder : folders) {
        folder.replace('~', "/home/cook");
        // The folder outranks the extension: the three names in the first folder come before any
        // in the second. Three folders give nine paths, and the chime makes ten.
        for (const char *extension : {"oga", "ogg", "wav"})
            expected << folder + "/sounds/freedesktop/stereo/alarm-clock-elapsed." + extension;
    }
    expected << "/opt/yugepot/media/chime.wav";
    QStringList found;
    for (const std::string &sound : DefaultAlarmSounds("/opt/yugepot"))
        found << QString::fromStdString(sound);
    QCOMPARE(found, expected);
}

void tst_WavePlayer::standInStartsAtItsFirstSound_data()
{
    QTest::addColumn<bool>("asStandIn");
    QTest::addColumn<int>("leadInMs"); // hiss before the tone
    QTest::addColumn<double>("hissDb");
    QTest::addColumn<int>("skippedMs");

    // As the freedesktop theme's alarm: a quarter of a second of hiss at -55 dBFS.
    QTest::newRow("stand-in with hiss before its sound") << true << 250 << -55.0 << 250;
    QTest::newRow("stand-in that starts at once") << true << 0 << -55.0 << 0;
    // A stand-in that only whispers for more than a second is played as it is.
    QTest::newRow("stand-in quiet for longer than a second") << true << 1500 << -55.0 << 0;
    QTest::newRow("stand-in with a soft start above the hiss level") << true << 250 << -30.0 << 0;
    // The user's own file is played as the user made it.
    QTest::newRow("chosen file with hiss before its sound") << false << 250 << -55.0 << 0;
}

void tst_WavePlayer::standInStartsAtItsFirstSound()
{
    QFETCH(bool, asStandIn);
    QFETCH(int, leadInMs);
    QFETCH(double, hissDb);
    QFETCH(int, skippedMs);

    // Hiss is alternating samples at the given level; then half a second of a full-scale tone.
    const int rate = 48000;
    const int leadFrames = rate * leadInMs / 1000;
    const int toneFrames = rate / 2;
    std::vector<float> samples;
    // Decibels to amplitude: -55 dB gives 10^(-2.75), about 0.0018, and -30 dB about 0.032.
    const float hiss = float(std::pow(10.0, hissDb / 20));
    for (int i = 0; i < leadFrames; ++i)
        samples.push_back(i % 2 ? hiss : -hiss);
    // The half-sample offset keeps the first sample away from zero: it is about 0.014, well above
    // hiss at -55 dB. Starting at exactly 0 would make that sample quieter than the hiss and blur
    // where the sound begins, while the check below is exact to the frame.
    for (int i = 0; i < toneFrames; ++i)
        samples.push_back(float(0.5 * std::sin(2 * M_PI * 440 * (i + 0.5) / rate)));
    const QString file
        = dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".wav");
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 1;
    // Float samples keep the levels as computed, with no rounding to 16 bits.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *out = sf_open(QFile::encodeName(file).constData(), SFM_WRITE, &info);
    QVERIFY(out);
    QCOMPARE(sf_writef_float(out, samples.data(), sf_count_t(samples.size())),
        sf_count_t(samples.size()));
    // Closing completes the header and writes out what is buffered, so it has to come before the
    // player opens the file.
    sf_close(out);

    Reports reports;
    WavePlayer player(reports.setup({file.toStdString()}));
    const QString request = asStandIn ? dir.filePath("missing.wav") : file;
    reports.longestStallMs([&] { player.play(request.toStdString()); });

    QCOMPARE(reports.count(), std::size_t(1));
    const SoundReport report = reports.all().front();
    QCOMPARE(report.fallback, asStandIn);
    // 250 ms at 48 kHz are 12,000 frames. Of the 36,000 in that file, 24,000 remain to be played,
    // exactly the tone. In the row with 1500 ms nothing is skipped and all 96,000 count.
    const qint64 skipped = qint64(rate) * skippedMs / 1000;
    QCOMPARE(report.leadIn, skipped);
    QCOMPARE(report.frames, qint64(leadFrames + toneFrames) - skipped);
}

void tst_WavePlayer::nothingPlayableStaysSilent()
{
    Reports reports;
    WavePlayer player(reports.setup({dir.filePath("gone.oga").toStdString(), "/dev/zero"}));
    reports.longestStallMs([&] { player.play(dir.filePath("missing.wav").toStdString()); });

    QCOMPARE(reports.count(), std::size_t(1));
    // Finding nothing is reported too, with an empty file name. Without that report the wait above
    // would last its full ten seconds.
    QVERIFY(reports.all().front().file.empty());
    QCOMPARE(reports.all().front().frames, qint64(0));
}

void tst_WavePlayer::newRequestReplacesTheOneBefore()
{
    const QString huge = dir.filePath("long-first.wav");
    // Claims 2 GB and is grown to 200 MB below, about 36 minutes at 48 kHz, so the sound is long
    // enough to be overtaken by the requests behind it.
    QVERIFY(writeFile(huge, waveHeader(0x7fffffff, 48000)));
    QVERIFY(QFile::resize(huge, qint64(200) << 20));

    Reports reports;
    {
        WavePlayer player(reports.setup({}));
        reports.longestStallMs(
            [&] {
                // Three requests in a row from one event: they follow each other with no wait, so
                // the later ones arrive while the first is pending or being decoded.
                player.play(huge.toStdString());
                player.play(huge.toStdString());
                player.play(chime.toStdString());
            },
            1);
        // The loop above ends at the first report, whichever file it names. Should that be a long
        // file, this waits on for the chime, and the count below then shows the surplus.
        QTRY_COMPARE(reports.all().back().file, chime.toStdString());
    }
    // Destroying the player joined its thread, so this is all there will be: the long files
    // were dropped, unfinished, for the newest request.
    QCOMPARE(reports.count(), std::size_t(1));
}

// Qt's threads are detached: the system thread ends a moment after wait() has returned.
void tst_WavePlayer::soundThreadLivesFromFirstRequestToDestruction()
{
    // Retried, because a thread from an earlier case may still be on its way out; counting it
    // would spoil the checks that follow.
    QTRY_COMPARE(countSoundThreads(), 0);
    Reports reports;
    {
        WavePlayer player(reports.setup({}));
        QCOMPARE(countSoundThreads(), 0); // nothing of the sound machinery before a request
        reports.longestStallMs([&] { player.play(chime.toStdString()); });
        // The report is in, yet the thread is still there: it stays for further requests and ends
        // with the player.
        QCOMPARE(countSoundThreads(), 1);
    }
    QTRY_COMPARE(countSoundThreads(), 0);

    // Destroyed in the middle of decoding a long sound: stopped and joined.
    const QString huge = dir.filePath("long.wav");
    QVERIFY(writeFile(huge, waveHeader(0x7fffffff, 48000)));
    QVERIFY(QFile::resize(huge, qint64(100) << 20));
    {
        WavePlayer player(reports.setup({}));
        // No event loop and no wait for a report: the aim is to leave the scope while the thread
        // is still at work.
        player.play(huge.toStdString());
        QTRY_COMPARE(countSoundThreads(), 1);
    }
    QTRY_COMPARE(countSoundThreads(), 0);
}

void tst_WavePlayer::absentSoundServerIsSilentAndQuiet_data()
{
    QTest::addColumn<bool>("listening");
    // What a stopped or hung server looks like: the system completes each connection into the
    // backlog, and nobody ever reads from it.
    QTest::newRow("server takes connections, never answers") << true;
    QTest::newRow("no server") << false;
}

void tst_WavePlayer::absentSoundServerIsSilentAndQuiet()
{
    QFETCH(bool, listening);

    const QByteArray socketPath = QFile::encodeName(dir.filePath("hung-server"));
    const QByteArray noServer = qgetenv("PULSE_SERVER");
    int listener = -1;
    if (listening) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Strictly less, so at least one zero from the initialiser remains behind the path as its
        // terminator.
        QVERIFY(std::size_t(socketPath.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(listener, 16) == 0);
        qputenv("PULSE_SERVER", "unix:" + socketPath);
    }
    // Declared before the reports and the players, so it runs after they are gone: the socket
    // stays open and the variable set for as long as a player may use them. Without a listener,
    // the unlink finds nothing and does no harm.
    const auto restore = qScopeGuard([&] {
        if (listener >= 0)
            ::close(listener);
        ::unlink(socketPath.constData());
        qputenv("PULSE_SERVER", noServer);
    });

    // The pattern matches any text, so a single Qt warning during this case fails it. This is the
    // "quiet" half of the case.
    QTest::failOnWarning(QRegularExpression(".*"));
    Reports reports;
    {
        WavePlayer player(reports.setup({chime.toStdString()}, true));
        const qint64 stall = reports.longestStallMs([&] { player.play(chime.toStdString()); });
        reports.longestStallMs([&] { player.play(dir.filePath("missing.wav").toStdString()); }, 2);
        QVERIFY2(stall < StallLimitMs, qPrintable(QString::number(stall)));
    }
    QCOMPARE(reports.count(), std::size_t(2));
    for (const SoundReport &report : reports.all()) {
        QCOMPARE(QString::fromStdString(report.file), chime);
        // The sound was chosen and reported as usual; what is missing is the output.
        QVERIFY(!report.output);
    }

    // Destroyed while it waits for the server: it does not wait with it, which would take the
    // two seconds the server has to answer.
    auto player = std::make_unique<WavePlayer>(reports.setup({chime.toStdString()}, true));
    player->play(chime.toStdString());
    QElapsedTimer destroying;
    destroying.start();
    // The destructor stops the thread and joins it, so the time measured includes any waiting the
    // thread still does.
    player.reset();
    // The limit lies below the two seconds, so a destructor that sat out the server's time would
    // fail here.
    QVERIFY2(destroying.elapsed() < 1500, qPrintable(QString::number(destroying.elapsed())));
    QCOMPARE(countSoundThreads(), 0);
}

// The cases run event loops and timers, so they need an application object, but no display.
QTEST_GUILESS_MAIN(tst_WavePlayer)
#include "tst_WavePlayer.moc"
