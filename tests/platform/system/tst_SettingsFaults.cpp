#include "FileBytes.h"
#include "IniText.h"
#include "ProfileFile.h"
#include "SettingsFileStorage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

// settings_writer (SettingsWriter.cpp) is the program doing the writes; see its usage there.
#ifndef SETTINGS_WRITER
#error "SETTINGS_WRITER must name the settings_writer program"
#endif
// NfsFlock.cpp, preloaded into settings_writer to make its locks fail as on NFS.
#ifndef NFS_FLOCK
#error "NFS_FLOCK must name the nfs_flock library"
#endif

namespace {

const std::string Section = "ユゲポット";

// Other sections and comments around ours, which no write may touch.
QByteArray otherSettings(int sections)
{
    QByteArray text = "; written by hand\r\n";
    for (int i = 0; i < sections; ++i)
        text += "[Other " + QByteArray::number(i) + "]\r\nName = some value\r\n\r\n";
    return text;
}

// Locks as on NFS in the given way (see NfsFlock.cpp), or as on a local disk when empty.
void lockAs(QProcess &writer, const QString &nfs)
{
    if (nfs.isEmpty())
        return;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", NFS_FLOCK);
    environment.insert("NFS_FLOCK", nfs);
    // A sanitizer build wants its runtime first; the shim only passes calls on.
    const QString asan = environment.value("ASAN_OPTIONS");
    environment.insert(
        "ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0");
    writer.setProcessEnvironment(environment);
}

QByteArray withValue(const QByteArray &text, const std::string &key, const std::string &value)
{
    const std::optional<std::string> result
        = IniText::withValue(text.toStdString(), Section, key, value);
    if (!result)
        qFatal("cannot set %s", key.c_str());
    return QByteArray::fromStdString(*result);
}

} // namespace

class tst_SettingsFaults : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLeavesOldOrNewFile();
    void twoProgramsSavingAtOnceLeaveOneWholeSet_data();
    void twoProgramsSavingAtOnceLeaveOneWholeSet();
    void savesWhereNoLockCanBeHad_data();
    void savesWhereNoLockCanBeHad();
    void failedSaveSaysSoOnStandardError();
};

void tst_SettingsFaults::killedWriterLeavesOldOrNewFile()
{
    const int length = 4000;
    // As large as a settings file may be, to give each write some length.
    const QByteArray base = otherSettings(6000) + "[ユゲポット]\r\nTime=3\r\nSound=1\r\n";
    const QByteArray fileA = withValue(base, "SoundFile", "/" + std::string(length, 'a'));
    const QByteArray fileB = withValue(base, "SoundFile", "/" + std::string(length, 'b'));
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    put(path, fileA);

    // A write takes a few milliseconds, most of them reading and editing; the kill is sent the
    // moment the folder shows a chosen step of a write (the new file made, written to, closed,
    // renamed), after a few whole writes, so that it lands at every stage of one.
    const int events = inotify_init1(IN_CLOEXEC);
    QVERIFY(events >= 0);
    const uint32_t steps[] = {IN_CREATE, IN_MODIFY, IN_CLOSE_WRITE, IN_MOVED_TO};
    QVERIFY(inotify_add_watch(events, QFile::encodeName(dir.path()).constData(),
                IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO)
        >= 0);
    QRandomGenerator random(6);
    int midWrite = 0;
    const int rounds = 200;
    alignas(inotify_event) char buffer[4096];
    for (int round = 0; round < rounds; ++round) {
        while (poll(std::array {pollfd {events, POLLIN, 0}}.data(), 1, 0) > 0)
            QVERIFY(read(events, buffer, sizeof buffer) > 0);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.setStandardOutputFile(QProcess::nullDevice());
        writer.start(SETTINGS_WRITER, {"churn", path, QString::number(length)});
        QVERIFY(writer.waitForStarted());
        const uint32_t step = steps[round % 4];
        int skip = int(random.bounded(3));
        bool sent = false;
        const QDeadlineTimer deadline(30000);
        while (!sent) {
            pollfd ready {events, POLLIN, 0};
            QVERIFY2(
                poll(&ready, 1, int(deadline.remainingTime())) == 1, "the writer made no new file");
            const ssize_t got = read(events, buffer, sizeof buffer);
            QVERIFY(got > 0);
            for (ssize_t at = 0; at < got && !sent;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                // The lock file comes and goes with every write; only the settings count.
                if (event->len > 0 && std::strcmp(event->name, ".YugePot.ini.lock") == 0)
                    continue;
                if ((event->mask & step) && skip-- == 0) {
                    kill(pid_t(writer.processId()), SIGKILL);
                    sent = true;
                }
            }
        }
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        midWrite += QDir(dir.path()).exists(".YugePot.ini.tmp");
        const QByteArray now = get(path);
        QVERIFY2(now == fileA || now == fileB,
            qPrintable(
                QStringLiteral("round %1: torn file of %2 bytes").arg(round).arg(now.size())));
    }
    close(events);
    qInfo("%d of %d kills left a half-made new file behind", midWrite, rounds);
    QVERIFY(midWrite > 0);

    // The next write takes the place of what a killed one left behind.
    SettingsFileStorage storage(path.toStdString());
    QVERIFY(ProfileFile(storage).write(Section, "Time", "4"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files), QStringList {"YugePot.ini"});
}

void tst_SettingsFaults::twoProgramsSavingAtOnceLeaveOneWholeSet_data()
{
    QTest::addColumn<QString>("nfs");
    QTest::newRow("local disk") << "";
    QTest::newRow("NFS: exclusive locks need a descriptor open for writing") << "write-only";
}

void tst_SettingsFaults::twoProgramsSavingAtOnceLeaveOneWholeSet()
{
    QFETCH(QString, nfs);
    QByteArray expected = otherSettings(3)
        + "[ユゲポット]\r\nTime=1\r\nSound=0\r\nSoundFile=/media/"
          "start-0.wav\r\n\r\n[Later]\r\nx=1\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    put(path, expected);
    SettingsFileStorage storage(path.toStdString());
    ProfileFile file(storage);

    // Round n starts two programs, lets both save at the same moment, and each checks under
    // the lock that its own three values are what the file holds.
    const int rounds = 40;
    for (int n = 1; n <= rounds; ++n) {
        QProcess one, two;
        for (QProcess *program : {&one, &two}) {
            program->setProcessChannelMode(QProcess::ForwardedChannels);
            lockAs(*program, nfs);
            program->start(SETTINGS_WRITER,
                {"save", path, program == &one ? "one" : "two", QString::number(n)});
        }
        QVERIFY(one.waitForStarted() && two.waitForStarted());
        one.write("\n");
        two.write("\n");
        QVERIFY(one.waitForBytesWritten() && two.waitForBytesWritten());
        QVERIFY(one.waitForFinished() && two.waitForFinished());
        QCOMPARE(one.exitStatus(), QProcess::NormalExit);
        QCOMPARE(one.exitCode(), 0);
        QCOMPARE(two.exitStatus(), QProcess::NormalExit);
        QCOMPARE(two.exitCode(), 0);

        // One whole set, whichever program saved last, and nothing else of the file changed.
        const std::string last = file.read(Section, "SoundFile").value_or("");
        const std::string suffix = "-" + std::to_string(n) + ".wav";
        QVERIFY2(last == "/media/one" + suffix || last == "/media/two" + suffix, last.c_str());
        expected = withValue(expected, "Time", std::to_string(n % 5 + 1));
        expected = withValue(expected, "Sound", std::to_string(n % 2));
        expected = withValue(expected, "SoundFile", last);
        QCOMPARE(get(path), expected);
    }
}

void tst_SettingsFaults::savesWhereNoLockCanBeHad_data()
{
    QTest::addColumn<QString>("nfs");
    QTest::newRow("NFS without its lock daemon") << "ENOLCK";
    QTest::newRow("no locks at all") << "EOPNOTSUPP";
    QTest::newRow("control: NFS with locks") << "write-only";
}

void tst_SettingsFaults::savesWhereNoLockCanBeHad()
{
    // Each write still replaces the whole file at once, so a save without a lock goes ahead.
    QFETCH(QString, nfs);
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    put(path, "[ユゲポット]\nTime=3\n");
    QProcess writer;
    lockAs(writer, nfs);
    writer.start(SETTINGS_WRITER, {"save", path, "nfs", "7"});
    QVERIFY(writer.waitForStarted());
    writer.write("\n");
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.readAllStandardError(), QByteArray());
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 0);
    QCOMPARE(get(path), QByteArray("[ユゲポット]\nTime=3\nSound=1\nSoundFile=/media/nfs-7.wav\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files), QStringList {"YugePot.ini"});
}

void tst_SettingsFaults::failedSaveSaysSoOnStandardError()
{
    // A file where the settings folder should be fails every write of the save, root or not.
    QTemporaryDir dir;
    put(dir.filePath("config"), "");
    const QString path = dir.filePath("config/YugePot.ini");
    QProcess writer;
    writer.start(SETTINGS_WRITER, {"save", path, "x", "1"});
    QVERIFY(writer.waitForStarted());
    writer.write("\n");
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.exitCode(), 1);
    // The program's own line, once for the three writes, then the writer's.
    QCOMPARE(QString::fromUtf8(writer.readAllStandardError()),
        QStringLiteral("ユゲポット: 設定を保存できません: ") + path + ": "
            + QString::fromLocal8Bit(std::strerror(ENOTDIR)) + "\nwrite failed\n");
}

QTEST_GUILESS_MAIN(tst_SettingsFaults)
#include "tst_SettingsFaults.moc"
