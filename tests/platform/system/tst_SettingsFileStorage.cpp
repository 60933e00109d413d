#include "FakeServices.h"
#include "FileBytes.h"
#include "MainModule.h"
#include "ProfileFile.h"
#include "SettingsFileStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString Section = QStringLiteral("ユゲポット");

std::string str(const QString &text)
{
    return text.toStdString();
}

std::string str(const QByteArray &bytes)
{
    return bytes.toStdString();
}

// ProfileFile over the settings file on disk, as the program has it.
struct OnDisk
{
    explicit OnDisk(const std::string &path)
        : disk(path)
    { }
    SettingsFileStorage disk;
};

class DiskProfile : private OnDisk, public ProfileFile
{
public:
    explicit DiskProfile(const std::string &path)
        : OnDisk(path)
        , ProfileFile(disk)
    { }
};

QStringList entries(const QString &folder)
{
    // System for links whose target is missing too.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Root passes every permission check, so a test about permissions runs its body in a child
// process as an ordinary user ("nobody") when the tests run as root, and in a child as the
// same user otherwise. fileSizeLimit stands in for a full disk. Returns the child's exit code.
int runAsUser(const std::function<int()> &body, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (fileSizeLimit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit {fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (geteuid() == 0
            && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives a folder (and what is in it) to the user runAsUser runs as.
void handOver(const QString &path)
{
    if (geteuid() == 0 && chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
        qFatal("cannot hand over %s", qPrintable(path));
}

} // namespace

// Settings files on disk: links, hard links, permissions, failed writes and the lock.
class tst_SettingsFileStorage : public QObject
{
    Q_OBJECT

private slots:
    void readsTheFileAfreshEachTime();
    void sameValueLeavesTheFileAlone();
    void badFilesGiveDefaults_data();
    void badFilesGiveDefaults();
    void writesLeaveOnlyTheFile_data();
    void writesLeaveOnlyTheFile();
    void failedWritesChangeNothing_data();
    void failedWritesChangeNothing();
    void keepsPermissionsAndMakesPrivateFolders();
    void writesThroughALink();
    void keepsLinksWhoseTargetIsMissing_data();
    void keepsLinksWhoseTargetIsMissing();
    void keepsHardLinks_data();
    void keepsHardLinks();
    void lockKeepsOtherWritersOut();
    void lockedWriteGivesUpInsteadOfHanging();
    void lockWithoutAFolder();
    void waitForALockGivesUpWhenAsked();
    void leftoversOfAKilledSave_data();
    void leftoversOfAKilledSave();
    void sizeLimit_data();
    void sizeLimit();
    void settingsGoThroughTheProfileSection();
    void failedSaveIsReportedOnce_data();
    void failedSaveIsReportedOnce();
};

void tst_SettingsFileStorage::readsTheFileAfreshEachTime()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    DiskProfile file(str(path));
    put(path, "[ユゲポット]\nTime=3\n");
    QCOMPARE(file.read(str(Section), "Time"), std::optional<std::string>("3"));
    put(path, "[ユゲポット]\nTime=4\n");
    QCOMPARE(file.read(str(Section), "Time"), std::optional<std::string>("4"));
    QVERIFY(QFile::remove(path));
    QCOMPARE(file.read(str(Section), "Time"), std::nullopt);
}

void tst_SettingsFileStorage::sameValueLeavesTheFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    DiskProfile file(str(path));
    QVERIFY(file.write(str(Section), "Time", "3"));
    struct stat first = {};
    QCOMPARE(stat(QFile::encodeName(path).constData(), &first), 0);
    QVERIFY(file.write(str(Section), "Time", "3"));
    struct stat second = {};
    QCOMPARE(stat(QFile::encodeName(path).constData(), &second), 0);
    QCOMPARE(second.st_ino, first.st_ino); // not even replaced by an identical copy
}

void tst_SettingsFileStorage::badFilesGiveDefaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("folder in its place") << "folder" << QByteArray();
    QTest::newRow("named pipe in its place") << "fifo" << QByteArray();
    QTest::newRow("link to /dev/zero") << "devzero" << QByteArray();
    QTest::newRow("file in place of its folder") << "notfolder" << QByteArray();
    QTest::newRow("unreadable file") << "unreadable" << QByteArray("[ユゲポット]\nTime=4\n");
}

void tst_SettingsFileStorage::badFilesGiveDefaults()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);

    QTemporaryDir dir;
    QString path = dir.filePath("YugePot.ini");
    const QByteArray name = QFile::encodeName(path);
    if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (kind == "fifo")
        QCOMPARE(mkfifo(name.constData(), 0600), 0);
    else if (kind == "devzero")
        QCOMPARE(symlink("/dev/zero", name.constData()), 0);
    else if (kind == "notfolder") {
        put(dir.filePath("config"), "x");
        path = dir.filePath("config/YugePot.ini");
    } else {
        put(path, content);
    }

    if (kind == "unreadable") {
        QVERIFY(chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QCOMPARE(chmod(name.constData(), 0200), 0);
        handOver(dir.path());
        handOver(path);
        const int result = runAsUser([&] {
            DiskProfile file(str(path));
            return file.read(str(Section), "Time")      ? 1
                : file.write(str(Section), "Time", "3") ? 2
                                                        : 0;
        });
        QCOMPARE(result, 0);
        QCOMPARE(chmod(name.constData(), 0600), 0);
        QCOMPARE(get(path), content);
        return;
    }

    DiskProfile file(str(path));
    QCOMPARE(file.read(str(Section), "Time"), std::nullopt);
    QVERIFY(!file.write(str(Section), "Time", "3"));
    if (kind == "folder")
        QVERIFY(QFileInfo(path).isDir());
    if (kind == "fifo")
        QVERIFY(QFileInfo(path).isFile() == false && QFileInfo::exists(path));
}

void tst_SettingsFileStorage::writesLeaveOnlyTheFile_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file yet
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after"); // null: still no file

    const QByteArray mine = "[ユゲポット]\r\nTime=3\r\n";
    QTest::newRow("new file") << QByteArray() << "4" << QByteArray("[ユゲポット]\nTime=4\n");
    QTest::newRow("changed file") << mine << "4" << QByteArray("[ユゲポット]\r\nTime=4\r\n");
    QTest::newRow("refused value") << mine << "4\n" << mine;
    QTest::newRow("refused value, no file yet") << QByteArray() << "4\n" << QByteArray();
}

void tst_SettingsFileStorage::writesLeaveOnlyTheFile()
{
    // The temporary file a write makes is gone again, whether the write went through or not.
    QFETCH(QByteArray, before);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    if (!before.isNull())
        put(path, before);
    QCOMPARE(DiskProfile(str(path)).write(str(Section), "Time", str(value)), after != before);
    QCOMPARE(get(path), after);
    QCOMPARE(entries(dir.path()), after.isNull() ? QStringList() : QStringList {"YugePot.ini"});
}

void tst_SettingsFileStorage::failedWritesChangeNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    // The same write with nothing in its way, so that the others fail for their own reason.
    QTest::newRow("control: nothing in the way") << "none" << 0;
    QTest::newRow("read-only folder") << "folder" << EACCES;
    QTest::newRow("read-only file") << "file" << EACCES;
    QTest::newRow("folder that cannot be made") << "parent" << EACCES;
    QTest::newRow("no room for the new file") << "full" << EFBIG;
    // Written in place, and still not half-written.
    QTest::newRow("no room, file with a second name") << "full, linked" << EFBIG;
}

void tst_SettingsFileStorage::failedWritesChangeNothing()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString folder = dir.filePath("config");
    QVERIFY(QDir().mkdir(folder));
    handOver(folder);
    QString path = folder + "/YugePot.ini";
    const QByteArray before = "[Other]\nx=1\n[ユゲポット]\nTime=3\n";
    put(path, before);
    handOver(path);
    if (kind == "folder" || kind == "parent")
        QCOMPARE(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    if (kind == "file")
        QCOMPARE(chmod(QFile::encodeName(path).constData(), 0444), 0);
    if (kind == "parent")
        path = folder + "/sub/YugePot.ini";
    const QString secondName = dir.filePath("second.ini");
    if (kind == "full, linked")
        QCOMPARE(link(QFile::encodeName(path).constData(), QFile::encodeName(secondName)), 0);

    // The new file would be a few bytes longer than the old one, just over the limit.
    const rlim_t limit = kind.startsWith("full") ? rlim_t(before.size() + 2) : RLIM_INFINITY;
    const int result = runAsUser(
        [&] {
            DiskProfile file(str(path));
            const bool written = file.write(str(Section), "SoundFile", "/a.wav");
            if (written != (file.lastFailure().error == 0))
                return 100;
            return file.lastFailure().path == (written ? "" : str(path)) ? file.lastFailure().error
                                                                         : 101;
        },
        limit);
    chmod(QFile::encodeName(folder).constData(), 0755);
    QCOMPARE(result, error);
    if (kind == "full, linked")
        QCOMPARE(get(secondName), before);
    QCOMPARE(get(folder + "/YugePot.ini"), kind == "none" ? before + "SoundFile=/a.wav\n" : before);
    QCOMPARE(entries(folder), QStringList {"YugePot.ini"});
}

void tst_SettingsFileStorage::keepsPermissionsAndMakesPrivateFolders()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("YugePot.ini");
    put(existing, "[ユゲポット]\nTime=3\n");
    const QByteArray name = QFile::encodeName(existing);
    QCOMPARE(chmod(name.constData(), 0640), 0);
    handOver(existing); // run as root, a write must not take the user's file away
    QVERIFY(DiskProfile(str(existing)).write(str(Section), "Time", "4"));
    struct stat info = {};
    QCOMPARE(stat(name.constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    if (geteuid() == 0)
        QCOMPARE(info.st_uid, uid_t(65534));

    const mode_t oldMask = umask(022);
    const QString fresh = dir.filePath("new/config/YugePot.ini");
    const bool written = DiskProfile(str(fresh)).write(str(Section), "Time", "4");
    umask(oldMask);
    QVERIFY(written);
    QCOMPARE(stat(QFile::encodeName(fresh).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0644));
    for (const char *folder : {"new", "new/config"}) {
        QCOMPARE(stat(QFile::encodeName(dir.filePath(folder)).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
    }
}

void tst_SettingsFileStorage::writesThroughALink()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("dotfiles") && QDir(dir.path()).mkpath("config"));
    const QString target = dir.filePath("dotfiles/YugePot.ini");
    const QString link = dir.filePath("config/YugePot.ini");
    put(target, "[ユゲポット]\nTime=3\n");
    QVERIFY(QFile::link("../dotfiles/YugePot.ini", link));
    QVERIFY(DiskProfile(str(link)).write(str(Section), "Time", "4"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(get(target), QByteArray("[ユゲポット]\nTime=4\n"));
    QCOMPARE(entries(dir.filePath("dotfiles")), QStringList {"YugePot.ini"});
}

void tst_SettingsFileStorage::keepsLinksWhoseTargetIsMissing_data()
{
    // Links as "name>target" in the order they are made, inside the test's folder, which has
    // config/ and dotfiles/ in it; the settings file is config/YugePot.ini.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("written"); // the file that then holds the value, or nothing
    QTest::addColumn<int>("error");

    QTest::newRow("relative target") << QStringList {"config/YugePot.ini>../dotfiles/YugePot.ini"}
                                     << "dotfiles/YugePot.ini" << 0;
    QTest::newRow("absolute target")
        << QStringList {"config/YugePot.ini>@/dotfiles/ini"} << "dotfiles/ini" << 0;
    // Each relative target is relative to the folder of its own link.
    QTest::newRow("link to a link")
        << QStringList {"dotfiles/current>yugepot.ini", "config/YugePot.ini>../dotfiles/current"}
        << "dotfiles/yugepot.ini" << 0;
    QTest::newRow("link through a linked folder")
        << QStringList {"config/dots>../dotfiles", "config/YugePot.ini>dots/YugePot.ini"}
        << "dotfiles/YugePot.ini" << 0;
    // A missing folder may be a dotfiles repository not cloned yet, or a drive not mounted: a
    // save must not make it in the user's place.
    QTest::newRow("target in a missing folder")
        << QStringList {"config/YugePot.ini>../dotfiles/yugepot/YugePot.ini"} << "" << ENOENT;
    QTest::newRow("link to itself")
        << QStringList {"config/YugePot.ini>YugePot.ini"} << "" << ELOOP;
    QTest::newRow("two links round")
        << QStringList {"dotfiles/a>../config/YugePot.ini", "config/YugePot.ini>../dotfiles/a"}
        << "" << ELOOP;
}

void tst_SettingsFileStorage::keepsLinksWhoseTargetIsMissing()
{
    QFETCH(QStringList, links);
    QFETCH(QString, written);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("dotfiles") && QDir(dir.path()).mkpath("config"));
    for (const QString &link : std::as_const(links)) {
        QString target = link.section('>', 1);
        target.replace('@', dir.path());
        QCOMPARE(symlink(QFile::encodeName(target).constData(),
                     QFile::encodeName(dir.filePath(link.section('>', 0, 0))).constData()),
            0);
    }
    const QString path = dir.filePath("config/YugePot.ini");
    DiskProfile file(str(path));
    QCOMPARE(file.write(str(Section), "Time", "4"), error == 0);
    QCOMPARE(file.lastFailure().error, error);
    QVERIFY(QFileInfo(path).isSymLink());
    if (error == 0) {
        QCOMPARE(get(dir.filePath(written)), QByteArray("[ユゲポット]\nTime=4\n"));
        QCOMPARE(file.read(str(Section), "Time"), std::optional<std::string>("4"));
        QVERIFY(file.write(str(Section), "Time", "5"));
        QCOMPARE(get(dir.filePath(written)), QByteArray("[ユゲポット]\nTime=5\n"));
    } else {
        QVERIFY(!QFileInfo::exists(dir.filePath("dotfiles/yugepot")));
    }
    // Nothing but the links and what was written, in either folder.
    QStringList expected;
    for (const QString &link : std::as_const(links))
        expected << link.section('>', 0, 0);
    if (!written.isEmpty())
        expected << written;
    QStringList found;
    for (const char *folder : {"config", "dotfiles"}) {
        for (const QString &name : entries(dir.filePath(folder)))
            found << QString(folder) + "/" + name;
    }
    expected.sort();
    found.sort();
    QCOMPARE(found, expected);
}

void tst_SettingsFileStorage::keepsHardLinks_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("longer value") << QByteArray("/home/u/音/長い名前のチャイム.wav");
    QTest::newRow("shorter value") << QByteArray("/a.wav");
    QTest::newRow("value of the same length") << QByteArray("/media/old-x.wav");
}

void tst_SettingsFileStorage::keepsHardLinks()
{
    // The file has a second name in a dotfiles folder: both names go on naming one file.
    QFETCH(QByteArray, value);
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    const QString second = dir.filePath("dotfiles-YugePot.ini");
    const QByteArray before
        = "; mine\n[ユゲポット]\nTime=3\nSoundFile=/media/old-0.wav\n[Later]\nx=1\n";
    put(path, before);
    QCOMPARE(chmod(QFile::encodeName(path).constData(), 0640), 0);
    QCOMPARE(link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
    struct stat old = {};
    QCOMPARE(stat(QFile::encodeName(path).constData(), &old), 0);

    QVERIFY(DiskProfile(str(path)).write(str(Section), "SoundFile", str(value)));
    QByteArray expected = before;
    expected.replace("/media/old-0.wav", value);
    QCOMPARE(get(path), expected);
    QCOMPARE(get(second), expected);
    struct stat now = {};
    QCOMPARE(stat(QFile::encodeName(path).constData(), &now), 0);
    QCOMPARE(now.st_ino, old.st_ino);
    QCOMPARE(now.st_nlink, nlink_t(2));
    QCOMPARE(now.st_mode & 07777, mode_t(0640));
    QCOMPARE(entries(dir.path()), QStringList({"dotfiles-YugePot.ini", "YugePot.ini"}));
}

namespace {
// Where another program's save holds the settings file's lock.
QByteArray lockFileOf(const QTemporaryDir &dir)
{
    return QFile::encodeName(dir.filePath(".YugePot.ini.lock"));
}
} // namespace

void tst_SettingsFileStorage::lockKeepsOtherWritersOut()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    DiskProfile file(str(path));
    int other = -1;
    {
        const ProfileFile::Lock held = file.lock();
        QVERIFY(held.held());
        other = open(lockFileOf(dir).constData(), O_RDWR);
        QVERIFY(other >= 0);
        QCOMPARE(flock(other, LOCK_EX | LOCK_NB), -1);
        QCOMPARE(errno, EWOULDBLOCK);
        // Writes under the object's own lock go straight through (a second flock of the
        // lock file would wait for ever, and give up after a while).
        QVERIFY(file.write(str(Section), "Time", "3"));
        {
            const ProfileFile::Lock again = file.lock();
            QVERIFY(again.held());
            QVERIFY(file.write(str(Section), "Sound", "1"));
        }
        QCOMPARE(flock(other, LOCK_EX | LOCK_NB), -1);
    }
    // Gone before it was let go, so that a program that waited for it knows to make a new one.
    struct stat waited = {};
    QCOMPARE(fstat(other, &waited), 0);
    QCOMPARE(waited.st_nlink, nlink_t(0));
    QCOMPARE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    QCOMPARE(entries(dir.path()), QStringList {"YugePot.ini"});
    QCOMPARE(get(path), QByteArray("[ユゲポット]\nTime=3\nSound=1\n"));
}

void tst_SettingsFileStorage::lockedWriteGivesUpInsteadOfHanging()
{
    // Another program holds the lock and never lets go: the write waits a few seconds, then
    // fails and leaves the file alone.
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    put(path, "[ユゲポット]\nTime=3\n");
    const int other = open(lockFileOf(dir).constData(), O_RDWR | O_CREAT, 0600);
    QCOMPARE(flock(other, LOCK_EX | LOCK_NB), 0);
    DiskProfile file(str(path));
    {
        const ProfileFile::Lock none = file.lock();
        QVERIFY(!none.held());
        // A save whose lock failed fails at once, without waiting once more for each key.
        QVERIFY(!file.write(str(Section), "Time", "4"));
        QCOMPARE(file.lastFailure().error, EWOULDBLOCK);
    }
    close(other);
    QCOMPARE(get(path), QByteArray("[ユゲポット]\nTime=3\n"));
    // The lock file the other program left is taken over, and removed with the lock.
    QVERIFY(file.write(str(Section), "Time", "4"));
    QCOMPARE(entries(dir.path()), QStringList {"YugePot.ini"});
}

void tst_SettingsFileStorage::lockWithoutAFolder()
{
    QTemporaryDir dir;
    const QString made = dir.filePath("a/b/YugePot.ini");
    QVERIFY(DiskProfile(str(made)).lock().held());
    QVERIFY(QFileInfo(dir.filePath("a/b")).isDir());

    put(dir.filePath("file"), "x");
    DiskProfile impossible(str(dir.filePath("file/YugePot.ini")));
    const ProfileFile::Lock none = impossible.lock();
    QVERIFY(!none.held());
    QVERIFY(!impossible.write(str(Section), "Time", "3"));
}

void tst_SettingsFileStorage::waitForALockGivesUpWhenAsked()
{
    // The program is told to quit while another program holds the lock: the save gives up at
    // once instead of waiting the seconds out.
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    put(path, "[ユゲポット]\nTime=3\n");
    const int other = open(lockFileOf(dir).constData(), O_RDWR | O_CREAT, 0600);
    QCOMPARE(flock(other, LOCK_EX | LOCK_NB), 0);
    SettingsFileStorage storage(str(path));
    int asked = 0;
    storage.GiveUpWaiting = [&asked] { return ++asked >= 2; };
    ProfileFile file(storage);
    QVERIFY(!file.write(str(Section), "Time", "4"));
    QCOMPARE(file.lastFailure().error, EWOULDBLOCK);
    QCOMPARE(asked, 2);
    close(other);
    QCOMPARE(get(path), QByteArray("[ユゲポット]\nTime=3\n"));
}

void tst_SettingsFileStorage::leftoversOfAKilledSave_data()
{
    QTest::addColumn<QStringList>("left"); // beside the settings file, in a folder "config"
    QTest::addColumn<bool>("held"); // a live program holds the lock
    QTest::addColumn<QStringList>("after");

    const QString lock = QStringLiteral(".YugePot.ini.lock");
    const QString temporary = QStringLiteral(".YugePot.ini.tmp");
    QTest::newRow("lock and temporary file")
        << QStringList {lock, temporary} << false << QStringList {"YugePot.ini"};
    QTest::newRow("lock alone") << QStringList {lock} << false << QStringList {"YugePot.ini"};
    QTest::newRow("temporary file alone")
        << QStringList {temporary} << false << QStringList {"YugePot.ini"};
    QTest::newRow("a live program's save")
        << QStringList {lock, temporary} << true << QStringList {lock, temporary, "YugePot.ini"};
    QTest::newRow("nothing left") << QStringList() << false << QStringList {"YugePot.ini"};
}

void tst_SettingsFileStorage::leftoversOfAKilledSave()
{
    QFETCH(QStringList, left);
    QFETCH(bool, held);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("config"));
    const QString folder = dir.filePath("config");
    put(folder + "/YugePot.ini", "[ユゲポット]\nTime=3\n");
    for (const QString &name : std::as_const(left))
        put(folder + "/" + name, "[ユゲポット]\nTi");
    int other = -1;
    if (held) {
        other = open(QFile::encodeName(folder + "/.YugePot.ini.lock").constData(), O_RDWR);
        QCOMPARE(flock(other, LOCK_EX | LOCK_NB), 0);
    }
    // Also through a link, whose target's folder is where a save leaves them.
    QVERIFY(QFile::link(folder + "/YugePot.ini", dir.filePath("link.ini")));
    SettingsFileStorage(str(dir.filePath("link.ini"))).removeLeftovers();
    QCOMPARE(entries(folder), after);
    QCOMPARE(get(folder + "/YugePot.ini"), QByteArray("[ユゲポット]\nTime=3\n"));
    if (other >= 0)
        close(other);
    // No folder is made for a file that is not there yet.
    SettingsFileStorage(str(dir.filePath("missing/YugePot.ini"))).removeLeftovers();
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
}

void tst_SettingsFileStorage::sizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("taken");

    // Other sections first and ours at the very end, the farthest a read has to go.
    QTest::newRow("just under 256 KiB") << 256 * 1024 - 1 << true;
    QTest::newRow("256 KiB") << 256 * 1024 << true;
    QTest::newRow("a byte more") << 256 * 1024 + 1 << false;
    QTest::newRow("60 MB") << 60 * 1000 * 1000 << false;
}

void tst_SettingsFileStorage::sizeLimit()
{
    // No settings file comes near the limit; past it the file is neither read (the defaults
    // apply) nor rewritten, and a save says why.
    QFETCH(int, size);
    QFETCH(bool, taken);
    const QByteArray ours = "[ユゲポット]\r\nTime=4\r\n";
    QByteArray text;
    text.reserve(size);
    for (int i = 0; text.size() < size - ours.size(); ++i)
        text += "[Other " + QByteArray::number(i) + "]\r\nName=Value of some length\r\n\r\n";
    text.truncate(size - ours.size() - 2);
    text += "\r\n" + ours;
    QCOMPARE(text.size(), size);
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    put(path, text);
    DiskProfile file(str(path));
    QCOMPARE(file.read(str(Section), "time"),
        taken ? std::optional<std::string>("4") : std::optional<std::string>());
    QCOMPARE(file.write(str(Section), "Sound", "1"), taken);
    if (taken) {
        QCOMPARE(QFileInfo(path).size(), text.size() + 9);
    } else {
        QCOMPARE(file.lastFailure().error, EFBIG);
        QCOMPARE(file.lastFailure().path, str(path));
        QCOMPARE(get(path), text);
    }
    QCOMPARE(entries(dir.path()), QStringList {"YugePot.ini"});
}

// The settings of the program as they land in a real file.
void tst_SettingsFileStorage::settingsGoThroughTheProfileSection()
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

void tst_SettingsFileStorage::failedSaveIsReportedOnce_data()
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

void tst_SettingsFileStorage::failedSaveIsReportedOnce()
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

QTEST_APPLESS_MAIN(tst_SettingsFileStorage)
#include "tst_SettingsFileStorage.moc"
