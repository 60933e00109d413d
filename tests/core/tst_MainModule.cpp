/*
 * Checks the countdown arithmetic, the calls that reach the player and folder services, and the
 * round trip of the settings, with a MainModule on fake services in each test. The clock is a
 * plain number handed to StartCountdown and RemainingSeconds, so no test waits for time to pass.
 * Each settings test compares what the module returns with the bytes left in the fake storage, and
 * failures are provoked by setting that storage's error fields before the save. Nothing is shared
 * between tests, because every one builds its own fakes before the module that refers to them.
 */
#include "FakeServices.h"
#include "MainModule.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

class tst_MainModule : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls the private slots as tests. One whose name ends in _data is no test itself: it
    // fills the table of rows first, and the slot without the suffix then runs once for each row.
    void countdown_data();
    void countdown();
    void restartReplacesTheCountdown();
    void noSelectionKeepsThePreviousMinutes();
    void clockReadingsFarApartNeverWrap_data();
    void clockReadingsFarApartNeverWrap();
    void wholeSecondsOfTheClockCount_data();
    void wholeSecondsOfTheClockCount();
    void remainingChangesAtTheNextWholeSecond_data();
    void remainingChangesAtTheNextWholeSecond();
    void servicesReachTheirImplementations();
    void settingsGoThroughTheProfileSection();
    void settingsLoadAndSave();
    void foreignFileLoadsAndSavesAsItWas_data();
    void foreignFileLoadsAndSavesAsItWas();
    void failedSaveIsReportedOnce_data();
    void failedSaveIsReportedOnce();
};

namespace {
// Clock readings are nanoseconds; the rows give whole seconds, and noon is an arbitrary but
// readable origin.
constexpr qint64 Second = 1000000000;
// Counted in whole seconds, 43200, the unit of StartTime. It has to go through at() before it is
// passed as a clock reading.
constexpr qint64 Noon = 12 * 3600;

// Turns whole seconds into the nanoseconds the module takes: at(180) is 180000000000. The 64-bit
// type matters, as three seconds would already overflow 32 bits.
constexpr qint64 at(qint64 seconds)
{
    return seconds * Second;
}
} // namespace

void tst_MainModule::countdown_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("up");

    // The remaining time is the total less the whole seconds gone by, so 3 * 60 - 115 gives 65 two
    // rows further down, shown as 1:05.
    QTest::newRow("3 min, at the start") << 3 << Noon << 180 << "3:00" << false;
    QTest::newRow("3 min, one second in") << 3 << Noon + 1 << 179 << "2:59" << false;
    QTest::newRow("3 min, 1:05 left") << 3 << Noon + 115 << 65 << "1:05" << false;
    QTest::newRow("3 min, 0:09 left") << 3 << Noon + 171 << 9 << "0:09" << false;
    QTest::newRow("3 min, last second") << 3 << Noon + 179 << 1 << "0:01" << false;
    QTest::newRow("3 min, time up") << 3 << Noon + 180 << 0 << "0:00" << true;
    // Past zero, minutes and seconds each carry their own sign, as division towards zero gives
    // them: -1 is 0 minutes and -1 seconds, -65 is -1 and -5. The seconds keep two digits after
    // the sign.
    QTest::newRow("late tick, one second over") << 3 << Noon + 181 << -1 << "0:-01" << true;
    QTest::newRow("late tick, 65 seconds over") << 3 << Noon + 245 << -65 << "-1:-05" << true;
    QTest::newRow("1 min, at the start") << 1 << Noon << 60 << "1:00" << false;
    QTest::newRow("5 min, at the start") << 5 << Noon << 300 << "5:00" << false;
    QTest::newRow("5 min, 4:59 left") << 5 << Noon + 1 << 299 << "4:59" << false;
    // A new module has no earlier choice to fall back on, so 0 leaves a total of 0 seconds and the
    // time is up at the very start.
    QTest::newRow("first start without a choice") << 0 << Noon << 0 << "0:00" << true;
}

void tst_MainModule::countdown()
{
    QFETCH(int, choice);
    QFETCH(qint64, now);
    QFETCH(int, remaining);
    QFETCH(QString, text);
    QFETCH(bool, up);

    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    MainModule module(storage, player, folder);
    module.StartCountdown(choice, at(Noon));

    // The start is handed over in nanoseconds but kept in whole seconds, hence Noon here and not
    // at(Noon).
    QCOMPARE(module.StartTime, Noon);
    // Compares with the minutes the module settled on and not with the row's choice, since the two
    // may differ when a choice is not taken.
    QCOMPARE(module.TotalSeconds, module.ChosenMinutes * 60);
    const std::int16_t left = module.RemainingSeconds(at(now));
    // QCOMPARE wants the same type on both sides, so the 16-bit result is widened first.
    QCOMPARE(int(left), remaining);
    QCOMPARE(QString::fromStdString(MainModule::DisplayText(left)), text);
    QCOMPARE(MainModule::TimeIsUp(left), up);
}

// The second start must replace both the start time and the total. One second after it 120 - 1 =
// 119 are left; the old start with the new total would give 120 - 101 = 19.
void tst_MainModule::restartReplacesTheCountdown()
{
    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    MainModule module(storage, player, folder);
    module.StartCountdown(5, at(Noon));
    module.StartCountdown(2, at(Noon + 100));

    QCOMPARE(module.StartTime, Noon + 100);
    QCOMPARE(int(module.ChosenMinutes), 2);
    QCOMPARE(int(module.TotalSeconds), 120);
    QCOMPARE(int(module.RemainingSeconds(at(Noon + 101))), 119);
}

// A choice of 0 or 7 leaves the minutes alone, yet the countdown itself begins anew: ten seconds
// after the first start there are 240 seconds left again, not 230.
void tst_MainModule::noSelectionKeepsThePreviousMinutes()
{
    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    MainModule module(storage, player, folder);
    module.StartCountdown(4, at(Noon));
    module.StartCountdown(0, at(Noon + 10));
    QCOMPARE(int(module.ChosenMinutes), 4);
    QCOMPARE(int(module.RemainingSeconds(at(Noon + 10))), 240);
    module.StartCountdown(7, at(Noon + 20));
    QCOMPARE(int(module.ChosenMinutes), 4);
}

// The result is a 16-bit number and must stop at its limits. After ten hours 180 - 36000 is
// -35820, which cut to 16 bits would turn into 29716, and the alarm would stay silent for hours.
void tst_MainModule::clockReadingsFarApartNeverWrap_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<int>("remaining");

    // The clock counts through suspend: a lid closed for hours must find the time up at once.
    QTest::newRow("slept ten hours") << qint64(10 * 3600) << -32768;
    QTest::newRow("slept a day") << qint64(24 * 3600) << -32768;
    // These two rows stand on either side of the limit: 180 - 32948 is exactly -32768 and still
    // fits, while one second more gives -32769, which would wrap to 32767.
    QTest::newRow("exactly to the 16-bit limit") << qint64(180 + 32768) << -32768;
    QTest::newRow("one past the 16-bit limit") << qint64(180 + 32769) << -32768;
    // A reading before the start makes the remaining time grow: 180 + 40000 = 40180, held at
    // 32767. Wrapped, it would be negative and count as time up.
    QTest::newRow("reading from before the start") << qint64(-40000) << 32767;
}

void tst_MainModule::clockReadingsFarApartNeverWrap()
{
    QFETCH(qint64, elapsed);
    QFETCH(int, remaining);

    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    MainModule module(storage, player, folder);
    module.StartCountdown(3, at(Noon));
    const std::int16_t left = module.RemainingSeconds(at(Noon + elapsed));
    QCOMPARE(int(left), remaining);
    QCOMPARE(MainModule::TimeIsUp(left), remaining <= 0);
}

// Both readings are cut to whole seconds before they are subtracted. Subtracting the nanoseconds
// first would give other results whenever the start lies inside a second.
void tst_MainModule::wholeSecondsOfTheClockCount_data()
{
    QTest::addColumn<qint64>("start"); // nanoseconds after noon
    QTest::addColumn<qint64>("now");
    QTest::addColumn<int>("remaining");

    // A start late in a second still ends on a whole second of the clock: its first boundary
    // already counts, as the ticks show it.
    QTest::newRow("late in the second, before its end") << 900000000LL << 999999999LL << 180;
    // Only 0.1 s has passed, but the clock has moved from second 0 to second 1 after noon, so one
    // second counts as gone.
    QTest::newRow("late in the second, at the next") << 900000000LL << Second << 179;
    QTest::newRow("early in the second, at the next") << 1LL << Second << 179;
    QTest::newRow("the last nanosecond") << 900000000LL << at(180) - 1 << 1;
    QTest::newRow("time up on the second") << 900000000LL << at(180) << 0;
    // The start comes to -1 ns, which belongs to second -1, and the reading to 0. Rounding towards
    // zero would put both into second 0 and leave 180.
    QTest::newRow("start before the clock's origin") << -at(Noon) - 1 << -at(Noon) << 179;
}

void tst_MainModule::wholeSecondsOfTheClockCount()
{
    QFETCH(qint64, start);
    QFETCH(qint64, now);
    QFETCH(int, remaining);

    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    MainModule module(storage, player, folder);
    module.StartCountdown(3, at(Noon) + start);
    // StartTime is the start rounded down. The one row with a negative start lands at -1; the
    // others start within the first second after noon.
    QCOMPARE(module.StartTime, start < 0 ? -1 : Noon);
    QCOMPARE(int(module.RemainingSeconds(at(Noon) + now)), remaining);
}

// The wait is the distance to the next whole second, and a reading exactly on one has a full
// second to go. At 950 ms into a second, 1000 - 950 = 50 ms remain.
void tst_MainModule::remainingChangesAtTheNextWholeSecond_data()
{
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("left");

    QTest::newRow("on a whole second: a whole second") << at(Noon) << Second;
    QTest::newRow("50 ms before the next") << at(Noon) + 950000000 << 50000000LL;
    QTest::newRow("one nanosecond before it") << at(Noon + 1) - 1 << 1LL;
    QTest::newRow("just after a second") << at(Noon) + 1 << Second - 1;
    // Below zero the next whole second is still the later one: from -1 ns it is 0, one nanosecond
    // away, and from -1 s it is 0 as well, a full second away.
    QTest::newRow("before the clock's origin") << -1LL << 1LL;
    QTest::newRow("a whole second before the origin") << -Second << Second;
}

void tst_MainModule::remainingChangesAtTheNextWholeSecond()
{
    QFETCH(qint64, now);
    QFETCH(qint64, left);
    // `left` nanoseconds after a start the remaining seconds have moved on by one, and not before.
    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    MainModule module(storage, player, folder);
    module.StartCountdown(1, now);
    QCOMPARE(int(module.RemainingSeconds(now + left - 1)), 60);
    QCOMPARE(int(module.RemainingSeconds(now + left)), 59);
}

// The module passes the sound path on untouched. An empty path reaches the player too, as an empty
// string, so the module neither drops the request nor picks a sound in its place.
void tst_MainModule::servicesReachTheirImplementations()
{
    FakePlayer player;
    FakeFolder folder("/opt/yugepot/share");
    FakeStorage storage;
    MainModule module(storage, player, folder);
    module.SoundPath = "/home/user/音/chime.wav";
    module.PlayAlarmSound();
    module.SoundPath.clear();
    module.PlayAlarmSound();

    QCOMPARE(player.played.size(), size_t(2));
    QCOMPARE(player.played[0], std::string("/home/user/音/chime.wav"));
    QCOMPARE(player.played[1], std::string());
    QCOMPARE(module.WindowsDirectory(), std::string("/opt/yugepot/share"));
}

void tst_MainModule::settingsGoThroughTheProfileSection()
{
    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    MainModule module(storage, player, folder);

    // A setting that is not there reads as an empty string, just like one stored empty; callers of
    // ReadSetting cannot tell the two apart.
    QCOMPARE(module.ReadSetting("Time"), std::string());
    QCOMPARE(int(module.WriteSetting("Time", "3")), 1);
    QCOMPARE(int(module.WriteSetting("Sound", "0")), 1);
    QCOMPARE(int(module.WriteSetting("SoundFile", "")), 1);
    // Key names match whatever their case, so "time" finds what was written as "Time".
    QCOMPARE(module.ReadSetting("time"), std::string("3"));
    QCOMPARE(QString::fromStdString(storage.bytes.value_or("")),
        QStringLiteral("[ユゲポット]\nTime=3\nSound=0\nSoundFile=\n"));
}

void tst_MainModule::settingsLoadAndSave()
{
    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    MainModule module(storage, player, folder);
    // With nothing stored the minutes load as 0, the value that stands for no choice in
    // StartCountdown.
    QCOMPARE(int(module.LoadSettings().Minutes), 0);

    Settings saved;
    saved.Minutes = 4;
    // The third state of the switch must survive the round trip. It is stored as 2, so reading the
    // setting as a mere yes or no would lose it.
    saved.Sound = Settings::SoundSwitch::Greyed;
    saved.SoundFile = "/home/user/音/chime.wav";
    storage.bytes = "[ユゲポット]\nSoundFile=old\n";
    module.SaveSettings(saved);
    // Existing keys keep their places; new ones follow in the order of a save.
    QCOMPARE(QString::fromStdString(storage.bytes.value_or("")),
        QStringLiteral("[ユゲポット]\nSoundFile=/home/user/音/chime.wav\nTime=4\nSound=2\n"));
    QCOMPARE(storage.locks, 0);
    const Settings read = module.LoadSettings();
    QCOMPARE(int(read.Minutes), 4);
    QCOMPARE(int(read.Sound), 2);
    QCOMPARE(read.SoundFile, saved.SoundFile);
}

// In the section name the string literal is split after \x83 because a hex escape runs on as long
// as hex digits follow, and the b would be taken into it.
void tst_MainModule::foreignFileLoadsAndSavesAsItWas_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("sound");
    QTest::addColumn<QByteArray>("soundFile");

    // ユゲポット in CP932.
    const QByteArray windowsSection = "[\x83\x86\x83Q\x83|\x83"
                                      "b\x83g]";
    const QByteArray latin1 = "[ユゲポット]\nTime=2\nSound=1\nSoundFile=/home/u/caf\xE9.wav\n";
    QTest::newRow("UTF-8 with a Latin-1 file name")
        << latin1 << 2 << int(Settings::SoundSwitch::On) << QByteArray("/home/u/caf\xE9.wav");
    // Both sections bear the same name in different encodings. The first one, in UTF-8, supplies
    // all three values; the 3 and 0 of the copy must not show through.
    QTest::newRow("the same and the CP932 copy an older save added")
        << latin1 + windowsSection + "\nTime=3\nSound=0\nSoundFile=\n"
        << 2 << int(Settings::SoundSwitch::On) << QByteArray("/home/u/caf\xE9.wav");
    QTest::newRow("CP932 from Windows")
        << windowsSection + "\r\nTime=5\r\nSound=1\r\nSoundFile=C:\\WINDOWS\\Media\\chimes.wav\r\n"
        << 5 << int(Settings::SoundSwitch::On) << QByteArray("C:\\WINDOWS\\Media\\chimes.wav");
}

// What the main window does with a file another program wrote: it takes the three settings and
// saves them again at a start, and a save of the same choices changes no byte of it.
void tst_MainModule::foreignFileLoadsAndSavesAsItWas()
{
    QFETCH(QByteArray, file);
    QFETCH(int, minutes);
    QFETCH(int, sound);
    QFETCH(QByteArray, soundFile);
    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    storage.bytes = file.toStdString();
    MainModule module(storage, player, folder);
    std::vector<std::string> lines;
    module.ReportProblem = [&lines](const std::string &line) { lines.push_back(line); };

    const Settings loaded = module.LoadSettings();
    QCOMPARE(int(loaded.Minutes), minutes);
    QCOMPARE(int(loaded.Sound), sound);
    // Compared as bytes: converted to text, the lone E9 would become a replacement character and a
    // damaged path could pass as equal.
    QCOMPARE(QByteArray::fromStdString(loaded.SoundFile), soundFile);
    module.SaveSettings(loaded);
    QCOMPARE(QByteArray::fromStdString(storage.bytes.value_or("")), file);
    QCOMPARE(lines, std::vector<std::string>());
}

void tst_MainModule::failedSaveIsReportedOnce_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("reason");

    QTest::newRow("saved") << "none"
                           << ""
                           << "";
    // The reason is the system's own wording for the error number, so the row asks strerror for it
    // instead of spelling it out.
    QTest::newRow("the disk is full") << "write"
                                      << "YugePot.ini" << QString(std::strerror(ENOSPC));
    // A held lock has a wording of its own in the report, in place of the system's text for
    // EWOULDBLOCK.
    QTest::newRow("another program keeps the lock")
        << "locked"
        << "YugePot.ini" << QStringLiteral("ほかのプログラムが保存中です");
}

// How a save reports what the storage says; what the storage says of real files is its own test.
void tst_MainModule::failedSaveIsReportedOnce()
{
    QFETCH(QString, fault);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    if (fault == "write")
        storage.failure = {"YugePot.ini", ENOSPC};
    else if (fault == "locked")
        storage.lockError = EWOULDBLOCK;
    MainModule module(storage, player, folder);
    std::vector<std::string> lines;
    module.ReportProblem = [&lines](const std::string &line) { lines.push_back(line); };
    // A report is one line made of the message, the file's name and the reason. Without a fault
    // the list stays empty, and the multiplied sizes below stay 0.
    const std::vector<std::string> expected = fault == "none"
        ? std::vector<std::string>()
        : std::vector<std::string> {
            (QStringLiteral("ユゲポット: 設定を保存できません: ") + named + ": " + reason)
                .toStdString()};

    Settings saved;
    saved.Minutes = 3;
    module.SaveSettings(saved);
    QCOMPARE(lines, expected);
    module.SaveSettings(saved);
    // A save stores three settings but reports a failure once, not three times. Nothing is muted
    // afterwards: the next failing save adds its own line.
    QCOMPARE(lines.size(), expected.size() * 2);
    module.WriteSetting("Time", "5");
    // A single setting written on its own reports in the same way.
    QCOMPARE(lines.size(), expected.size() * 3);
    // The lock count must return to zero after failures too, or a later save would find the lock
    // still taken.
    QCOMPARE(storage.locks, 0);
}

// Runs the tests without an application object, as nothing here needs an event loop. The moc
// output is included below because the Q_OBJECT class is declared in this .cpp file.
QTEST_APPLESS_MAIN(tst_MainModule)
#include "tst_MainModule.moc"
