#include "FakeServices.h"
#include "MainModule.h"
#include "SettingsFileStorage.h"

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
    void countdown_data();
    void countdown();
    void restartReplacesTheCountdown();
    void noSelectionKeepsThePreviousMinutes();
    void clockReadingsFarApartNeverWrap_data();
    void clockReadingsFarApartNeverWrap();
    void servicesReachTheirImplementations();
    void settingsGoThroughTheProfileSection();
    void failedSaveIsReportedOnce_data();
    void failedSaveIsReportedOnce();
};

namespace {
// Clock readings are whole seconds; noon is an arbitrary but readable origin.
constexpr qint64 Noon = 12 * 3600;
} // namespace

void tst_MainModule::countdown_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("up");

    QTest::newRow("3 min, at the start") << 3 << Noon << 180 << "3:00" << false;
    QTest::newRow("3 min, one second in") << 3 << Noon + 1 << 179 << "2:59" << false;
    QTest::newRow("3 min, 1:05 left") << 3 << Noon + 115 << 65 << "1:05" << false;
    QTest::newRow("3 min, 0:09 left") << 3 << Noon + 171 << 9 << "0:09" << false;
    QTest::newRow("3 min, last second") << 3 << Noon + 179 << 1 << "0:01" << false;
    QTest::newRow("3 min, time up") << 3 << Noon + 180 << 0 << "0:00" << true;
    QTest::newRow("late tick, one second over") << 3 << Noon + 181 << -1 << "0:-01" << true;
    QTest::newRow("late tick, 65 seconds over") << 3 << Noon + 245 << -65 << "-1:-05" << true;
    QTest::newRow("1 min, at the start") << 1 << Noon << 60 << "1:00" << false;
    QTest::newRow("5 min, at the start") << 5 << Noon << 300 << "5:00" << false;
    QTest::newRow("5 min, 4:59 left") << 5 << Noon + 1 << 299 << "4:59" << false;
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
    module.StartCountdown(choice, Noon);

    QCOMPARE(module.StartTime, Noon);
    QCOMPARE(module.TotalSeconds, module.ChosenMinutes * 60);
    const std::int16_t left = module.RemainingSeconds(now);
    QCOMPARE(int(left), remaining);
    QCOMPARE(QString::fromStdString(MainModule::DisplayText(left)), text);
    QCOMPARE(MainModule::TimeIsUp(left), up);
}

void tst_MainModule::restartReplacesTheCountdown()
{
    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    MainModule module(storage, player, folder);
    module.StartCountdown(5, Noon);
    module.StartCountdown(2, Noon + 100);

    QCOMPARE(module.StartTime, Noon + 100);
    QCOMPARE(int(module.ChosenMinutes), 2);
    QCOMPARE(int(module.TotalSeconds), 120);
    QCOMPARE(int(module.RemainingSeconds(Noon + 101)), 119);
}

void tst_MainModule::noSelectionKeepsThePreviousMinutes()
{
    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    MainModule module(storage, player, folder);
    module.StartCountdown(4, Noon);
    module.StartCountdown(0, Noon + 10);
    QCOMPARE(int(module.ChosenMinutes), 4);
    QCOMPARE(int(module.RemainingSeconds(Noon + 10)), 240);
    module.StartCountdown(7, Noon + 20);
    QCOMPARE(int(module.ChosenMinutes), 4);
}

void tst_MainModule::clockReadingsFarApartNeverWrap_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<int>("remaining");

    // The clock counts through suspend: a lid closed for hours must find the time up at once.
    QTest::newRow("slept ten hours") << qint64(10 * 3600) << -32768;
    QTest::newRow("slept a day") << qint64(24 * 3600) << -32768;
    QTest::newRow("exactly to the 16-bit limit") << qint64(180 + 32768) << -32768;
    QTest::newRow("one past the 16-bit limit") << qint64(180 + 32769) << -32768;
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
    module.StartCountdown(3, Noon);
    const std::int16_t left = module.RemainingSeconds(Noon + elapsed);
    QCOMPARE(int(left), remaining);
    QCOMPARE(MainModule::TimeIsUp(left), remaining <= 0);
}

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
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string file = dir.filePath("sub/YugePot.ini").toStdString();
    FakePlayer player;
    FakeFolder folder;
    SettingsFileStorage storage(file);
    MainModule module(storage, player, folder);

    QCOMPARE(module.ReadSetting("Time"), std::string());
    QCOMPARE(int(module.WriteSetting("Time", "3")), 1);
    QCOMPARE(int(module.WriteSetting("Sound", "0")), 1);
    QCOMPARE(int(module.WriteSetting("SoundFile", "")), 1);
    QCOMPARE(module.ReadSetting("time"), std::string("3"));

    QFile written(QString::fromStdString(file));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()),
        QStringLiteral("[ユゲポット]\nTime=3\nSound=0\nSoundFile=\n"));
}

void tst_MainModule::failedSaveIsReportedOnce_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("named"); // the file the line names, in the test's folder
    QTest::addColumn<QString>("reason");

    QTest::newRow("saved") << "none"
                           << ""
                           << "";
    QTest::newRow("file in place of the folder")
        << "file"
        << "file/YugePot.ini" << QString(std::strerror(ENOTDIR));
    QTest::newRow("folder in place of the file") << "folder"
                                                 << "YugePot.ini" << QString(std::strerror(EISDIR));
    // The link's target is what could not be written.
    QTest::newRow("link into a missing folder")
        << "link"
        << "missing/YugePot.ini" << QString(std::strerror(ENOENT));
    QTest::newRow("another program keeps the lock")
        << "locked"
        << "YugePot.ini" << QStringLiteral("ほかのプログラムが保存中です");
}

void tst_MainModule::failedSaveIsReportedOnce()
{
    QFETCH(QString, fault);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath("YugePot.ini");
    int other = -1;
    if (fault == "file") {
        QFile(dir.filePath("file")).open(QIODevice::WriteOnly);
        path = dir.filePath("file/YugePot.ini");
    } else if (fault == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("YugePot.ini"));
    } else if (fault == "link") {
        QVERIFY(QFile::link("missing/YugePot.ini", path));
    } else if (fault == "locked") {
        other = open(QFile::encodeName(dir.filePath(".YugePot.ini.lock")).constData(),
            O_RDWR | O_CREAT, 0600);
        QCOMPARE(flock(other, LOCK_EX | LOCK_NB), 0);
    }
    FakePlayer player;
    FakeFolder folder;
    SettingsFileStorage storage(path.toStdString());
    MainModule module(storage, player, folder);
    std::vector<std::string> lines;
    module.ReportProblem = [&lines](const std::string &line) { lines.push_back(line); };
    const std::vector<std::string> expected = fault == "none"
        ? std::vector<std::string>()
        : std::vector<std::string> {(QStringLiteral("ユゲポット: 設定を保存できません: ")
            + dir.filePath(named) + ": " + reason)
                                        .toStdString()};

    // A save as the main window does it: one line when the lock goes, not one per key.
    {
        const auto lock = module.LockSettings();
        module.WriteSetting("Time", "3");
        module.WriteSetting("Sound", "1");
        module.WriteSetting("SoundFile", "/a.wav");
        QVERIFY(lines.empty());
    }
    QCOMPARE(lines, expected);
    // The next save says so again; a write on its own says so at once.
    {
        const auto lock = module.LockSettings();
        module.WriteSetting("Time", "4");
        module.WriteSetting("Sound", "0");
    }
    QCOMPARE(lines.size(), expected.size() * 2);
    module.WriteSetting("Time", "5");
    QCOMPARE(lines.size(), expected.size() * 3);
    if (other >= 0)
        close(other);
    if (fault == "none")
        QCOMPARE(module.ReadSetting("Time"), std::string("5"));
}

QTEST_APPLESS_MAIN(tst_MainModule)
#include "tst_MainModule.moc"
