#include "FileBytes.h"
#include "ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <iconv.h>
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

QByteArray cp932(const QString &text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out(in.size() * 2 + 4, '\0');
    iconv_t cd = iconv_open("CP932", "UTF-8");
    char *input = const_cast<char *>(in.data());
    size_t inLeft = size_t(in.size());
    char *output = out.data();
    size_t outLeft = size_t(out.size());
    const size_t done = iconv(cd, &input, &inLeft, &output, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1))
        qFatal("no CP932 form for %s", qPrintable(text));
    out.resize(out.size() - qsizetype(outLeft));
    return out;
}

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

class tst_ProfileFile : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void windowsFileKeepsEveryOtherByte();
    void readsTheFileAfreshEachTime();
    void sameValueLeavesTheFileAlone();
    void badFilesGiveDefaults_data();
    void badFilesGiveDefaults();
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
    void readsAFiftyMegabyteFile();
};

void tst_ProfileFile::reads_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file at all
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("value");

    const QByteArray head = "[ユゲポット]\n";
    QTest::newRow("plain") << head + "Time=3\n" << Section << "Time" << true << "3";
    QTest::newRow("key case") << head + "tIME=3\n" << Section << "Time" << true << "3";
    QTest::newRow("section case") << QByteArray("[sounds]\nA=1\n") << "SOUNDS"
                                  << "a" << true << "1";
    QTest::newRow("blanks around everything")
        << QByteArray(" \t[ \tユゲポット \t] \t\n \t Time \t= \t3 \t\n") << Section << "Time"
        << true << "3";
    QTest::newRow("blanks around the names asked for") << head + "Time=3\n"
                                                       << " ユゲポット\t"
                                                       << " Time " << true << "3";
    QTest::newRow("blanks inside a value") << head + "SoundFile= /a b/c d.wav \n"
                                           << Section << "SoundFile" << true << "/a b/c d.wav";
    QTest::newRow("double quotes") << head + "SoundFile=\"C:\\a b.wav\"\n"
                                   << Section << "SoundFile" << true << "C:\\a b.wav";
    QTest::newRow("single quotes") << head + "SoundFile='/x.wav'\n"
                                   << Section << "SoundFile" << true << "/x.wav";
    QTest::newRow("blanks inside quotes stay") << head + "SoundFile = \" x \"  \n"
                                               << Section << "SoundFile" << true << " x ";
    QTest::newRow("mismatched quotes stay") << head + "SoundFile=\"x'\n"
                                            << Section << "SoundFile" << true << "\"x'";
    QTest::newRow("lone quote stays") << head + "SoundFile=\"\n"
                                      << Section << "SoundFile" << true << "\"";
    QTest::newRow("empty quotes") << head + "SoundFile=\"\"\n"
                                  << Section << "SoundFile" << true << "";
    QTest::newRow("comment line") << head + ";Time=4\n  ; Time=5\nTime=3\n"
                                  << Section << "Time" << true << "3";
    QTest::newRow("only a commented key") << head + ";Time=4\n" << Section << "Time" << false << "";
    QTest::newRow("semicolon inside a value") << head + "Time=3 ; minutes\n"
                                              << Section << "Time" << true << "3 ; minutes";
    QTest::newRow("CRLF") << QByteArray("[ユゲポット]\r\nTime=3\r\nSound=1\r\n") << Section
                          << "Sound" << true << "1";
    QTest::newRow("CR") << QByteArray("[ユゲポット]\rTime=3\rSound=1\r") << Section << "Sound"
                        << true << "1";
    QTest::newRow("mixed line ends")
        << QByteArray("[a]\r\nx=1\n[ユゲポット]\rTime=3\r\n") << Section << "Time" << true << "3";
    QTest::newRow("first key wins") << head + "Time=3\ntime=4\n"
                                    << Section << "Time" << true << "3";
    QTest::newRow("only the first section counts") << head + "Time=3\n[ユゲポット]\nSound=1\n"
                                                   << Section << "Sound" << false << "";
    QTest::newRow("key of another section")
        << QByteArray("[Other]\nTime=4\n[ユゲポット]\nSound=1\n") << Section << "Time" << false
        << "";
    QTest::newRow("key above every header")
        << QByteArray("Time=4\n[ユゲポット]\nSound=1\n") << Section << "Time" << false << "";
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + head + "Time=3\n"
                                     << Section << "Time" << true << "3";
    QTest::newRow("empty value") << head + "SoundFile=\n" << Section << "SoundFile" << true << "";
    QTest::newRow("blank value") << head + "SoundFile= \t \n"
                                 << Section << "SoundFile" << true << "";
    QTest::newRow("line without =") << head + "Time\n" << Section << "Time" << false << "";
    QTest::newRow("= inside a value") << head + "SoundFile=/a=b.wav\n"
                                      << Section << "SoundFile" << true << "/a=b.wav";
    QTest::newRow("[ without ] is no header") << head + "Time=3\n[Other\nSound=1\n"
                                              << Section << "Sound" << true << "1";
    QTest::newRow("text after ]") << QByteArray("[ユゲポット] ; mine\nTime=3\n") << Section
                                  << "Time" << true << "3";
    QTest::newRow("last ] ends the header") << QByteArray("[a]b]\nx=1\n") << "a]b"
                                            << "x" << true << "1";
    QTest::newRow("NUL ends a value")
        << head + QByteArray("Time=3\0junk\n", 12) << Section << "Time" << true << "3";
    QTest::newRow("NUL after the last line")
        << QByteArray("[ユゲポット]\r\nTime=3\r\n") + QByteArray(1, 0) << Section << "Time" << true
        << "3";
    QTest::newRow("empty file") << QByteArray("") << Section << "Time" << false << "";
    QTest::newRow("no file") << QByteArray() << Section << "Time" << false << "";
    QTest::newRow("empty key asked for")
        << QByteArray("[ユゲポット]\n=3\n") << Section << "" << false << "";
    const QString longPath = "/" + QString(9999, 'a');
    QTest::newRow("10 000-byte value") << head + "SoundFile=" + longPath.toUtf8() + "\n"
                                       << Section << "SoundFile" << true << longPath;

    // CP932 puts '\', '[' and ']' into the second byte of ソ, ー and ゾ.
    QTest::newRow("CP932") << cp932("[ユゲポット]\r\nSoundFile=C:\\ソフト\\表示ー.wav\r\n")
                           << Section << "SoundFile" << true << "C:\\ソフト\\表示ー.wav";
    QTest::newRow("CP932 ] inside a character")
        << cp932("[ゾ]\r\nx=1\r\n[ゾーン]\r\nx=2\r\n") << "ゾーン"
        << "x" << true << "2";
    QTest::newRow("CP932 ソ] is no header")
        << cp932("[ユゲポット]\r\nx=1\r\n[ソ\r\nx=2\r\n") << Section << "x" << true << "1";
    QTest::newRow("CP932 key case")
        << cp932("[ユゲポット]\r\ntime=4\r\n") << Section << "TIME" << true << "4";
    QTest::newRow("CP932 duplicate codes of one character")
        << QByteArray("[\xED\x40]\r\nx=1\r\n") << "纊"
        << "x" << true << "1";
    QTest::newRow("undecodable bytes read as U+FFFD")
        << cp932("[ユゲポット]\r\nSoundFile=a") + "\x80\xFF" + "b\r\n"
        << Section << "SoundFile" << true << "a\uFFFD\uFFFDb";
    QTest::newRow("mixed encodings are CP932")
        << head + "Time=4\n" + cp932("[ユゲポット]\nTime=3\n") << Section << "Time" << true << "3";
}

void tst_ProfileFile::reads()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, present);
    QFETCH(QString, value);

    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    if (!file.isNull())
        put(path, file);
    const std::optional<std::string> read = ProfileFile(str(path)).read(str(section), str(key));
    QCOMPARE(read.has_value(), present);
    if (present)
        QCOMPARE(QString::fromStdString(*read), value);
}

void tst_ProfileFile::writes_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file yet
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArrayList>("values");
    QTest::addColumn<bool>("written"); // what the last write returns; the others succeed
    QTest::addColumn<QByteArray>("after");

    const QStringList time {"Time"};
    const QStringList sound {"Sound"};
    const QStringList soundFile {"SoundFile"};

    QTest::newRow("first save") << QByteArray() << Section
                                << QStringList {"Time", "Sound", "SoundFile"}
                                << QByteArrayList {"3", "0", ""} << true
                                << QByteArray("[ユゲポット]\nTime=3\nSound=0\nSoundFile=\n");
    QTest::newRow("overwrite in CRLF")
        << QByteArray("[ユゲポット]\r\nTime=3\r\nSound=1\r\n") << Section << time
        << QByteArrayList {"5"} << true << QByteArray("[ユゲポット]\r\nTime=5\r\nSound=1\r\n");
    QTest::newRow("overwrite keeps the line's layout")
        << QByteArray("[ユゲポット]\n  time = 180 \t\n") << Section << time << QByteArrayList {"4"}
        << true << QByteArray("[ユゲポット]\n  time = 4 \t\n");
    QTest::newRow("overwrite a quoted value")
        << QByteArray("[ユゲポット]\nSoundFile = \"/a b.wav\" \n") << Section << soundFile
        << QByteArrayList {"/c.wav"} << true << QByteArray("[ユゲポット]\nSoundFile = /c.wav \n");
    QTest::newRow("overwrite an empty value")
        << QByteArray("[ユゲポット]\nTime=\nSound=0\n") << Section << time << QByteArrayList {"3"}
        << true << QByteArray("[ユゲポット]\nTime=3\nSound=0\n");
    QTest::newRow("overwrite in a section spelled otherwise")
        << QByteArray("[sounds]\nA=1\n") << "Sounds" << QStringList {"a"} << QByteArrayList {"2"}
        << true << QByteArray("[sounds]\nA=2\n");
    QTest::newRow("new key in a section that is not the last")
        << QByteArray("[ユゲポット]\nTime=3\n\n[Other]\nx=1\n") << Section << sound
        << QByteArrayList {"1"} << true
        << QByteArray("[ユゲポット]\nTime=3\nSound=1\n\n[Other]\nx=1\n");
    QTest::newRow("new key after the section's last non-blank line")
        << QByteArray("[ユゲポット]\nTime=3\n; next: other\n\n\n[Other]\n") << Section << sound
        << QByteArrayList {"1"} << true
        << QByteArray("[ユゲポット]\nTime=3\n; next: other\nSound=1\n\n\n[Other]\n");
    QTest::newRow("new key under a bare header")
        << QByteArray("[ユゲポット]\r\n[Other]\r\n") << Section << sound << QByteArrayList {"1"}
        << true << QByteArray("[ユゲポット]\r\nSound=1\r\n[Other]\r\n");
    QTest::newRow("new key at the end of a file without a last line end")
        << QByteArray("[ユゲポット]\r\nTime=3") << Section << sound << QByteArrayList {"1"} << true
        << QByteArray("[ユゲポット]\r\nTime=3\r\nSound=1\r\n");
    QTest::newRow("new key takes the line end of the line before it")
        << QByteArray("[ユゲポット]\r\nTime=3\n\n[Other]\r\n") << Section << sound
        << QByteArrayList {"1"} << true
        << QByteArray("[ユゲポット]\r\nTime=3\nSound=1\n\n[Other]\r\n");
    QTest::newRow("new key goes into the first of two sections")
        << QByteArray("[ユゲポット]\nTime=3\n[ユゲポット]\nSound=0\n") << Section << sound
        << QByteArrayList {"1"} << true
        << QByteArray("[ユゲポット]\nTime=3\nSound=1\n[ユゲポット]\nSound=0\n");
    QTest::newRow("new section after a file without a last line end")
        << QByteArray("[Other]\r\nx=1") << Section << time << QByteArrayList {"3"} << true
        << QByteArray("[Other]\r\nx=1\r\n[ユゲポット]\r\nTime=3\r\n");
    QTest::newRow("new section in a CR file")
        << QByteArray("[Other]\rx=1\r") << Section << time << QByteArrayList {"3"} << true
        << QByteArray("[Other]\rx=1\r[ユゲポット]\rTime=3\r");
    QTest::newRow("new section into an empty file")
        << QByteArray("") << Section << time << QByteArrayList {"3"} << true
        << QByteArray("[ユゲポット]\nTime=3\n");
    QTest::newRow("new section after NULs and a lone [")
        << QByteArray("\0\0[\0", 4) << Section << time << QByteArrayList {"3"} << true
        << QByteArray("\0\0[\0", 4) + "\n[ユゲポット]\nTime=3\n";
    QTest::newRow("byte order mark stays")
        << QByteArray("\xEF\xBB\xBF[ユゲポット]\nTime=3\n") << Section << time
        << QByteArrayList {"4"} << true << QByteArray("\xEF\xBB\xBF[ユゲポット]\nTime=4\n");
    QTest::newRow("file of only a byte order mark")
        << QByteArray("\xEF\xBB\xBF") << Section << time << QByteArrayList {"4"} << true
        << QByteArray("\xEF\xBB\xBF[ユゲポット]\nTime=4\n");
    QTest::newRow("same value twice")
        << QByteArray("[ユゲポット]\r\nTime = \"3\"\r\n") << Section << QStringList {"Time", "TIME"}
        << QByteArrayList {"3", "3"} << true << QByteArray("[ユゲポット]\r\nTime = \"3\"\r\n");
    QTest::newRow("value that would lose its blanks is quoted")
        << QByteArray() << Section << soundFile << QByteArrayList {" /a.wav "} << true
        << QByteArray("[ユゲポット]\nSoundFile=\" /a.wav \"\n");
    QTest::newRow("value that would lose its quotes is quoted")
        << QByteArray() << Section << soundFile << QByteArrayList {"'a'"} << true
        << QByteArray("[ユゲポット]\nSoundFile=\"'a'\"\n");

    const QByteArray windows = cp932("[Other]\r\nx=ソ\r\n[ユゲポット]\r\nTime=3\r\n");
    QTest::newRow("CP932 stays CP932")
        << windows << Section << soundFile << QByteArrayList {"C:\\ソフト\\表.wav"} << true
        << windows + cp932("SoundFile=C:\\ソフト\\表.wav\r\n");
    QTest::newRow("CP932 new section")
        << cp932("[Other]\r\nx=ソ\r\n") << Section << time << QByteArrayList {"3"} << true
        << cp932("[Other]\r\nx=ソ\r\n[ユゲポット]\r\nTime=3\r\n");
    QTest::newRow("undecodable bytes stay")
        << QByteArray("[Other]\r\nx=\x80\xFF\x81\r\n") + cp932("[ユゲポット]\r\nTime=3\r\n")
        << Section << time << QByteArrayList {"4"} << true
        << QByteArray("[Other]\r\nx=\x80\xFF\x81\r\n") + cp932("[ユゲポット]\r\nTime=4\r\n");
    // CP932 has no Hangul: writing '?' instead would break the path, so the file turns UTF-8.
    QTest::newRow("text without a CP932 form turns the file UTF-8")
        << windows << Section << soundFile << QByteArrayList {"/음악/ソ.wav"} << true
        << QByteArray("[Other]\r\nx=ソ\r\n[ユゲポット]\r\nTime=3\r\nSoundFile=/음악/ソ.wav\r\n");
    // glibc would write ￡ for £, which reads back as another character.
    QTest::newRow("text with only a look-alike in CP932 turns the file UTF-8")
        << windows << Section << soundFile << QByteArrayList {"/£.wav"} << true
        << QByteArray("[Other]\r\nx=ソ\r\n[ユゲポット]\r\nTime=3\r\nSoundFile=/£.wav\r\n");
    QTest::newRow("a file that is neither refuses such text")
        << windows + "\x80" << Section << soundFile << QByteArrayList {"/음악.wav"} << false
        << windows + "\x80";

    const QByteArray mine = "[ユゲポット]\nTime=3\n";
    QTest::newRow("LF in a value")
        << mine << Section << soundFile << QByteArrayList {"/a\nTime=5"} << false << mine;
    QTest::newRow("CR in a value")
        << mine << Section << soundFile << QByteArrayList {"/a\r.wav"} << false << mine;
    QTest::newRow("NUL in a value") << mine << Section << soundFile
                                    << QByteArrayList {QByteArray("/a\0.wav", 7)} << false << mine;
    QTest::newRow("value not UTF-8")
        << mine << Section << soundFile << QByteArrayList {"/\xFF.wav"} << false << mine;
    QTest::newRow("LF in a key") << mine << Section << QStringList {"Ti\nme"}
                                 << QByteArrayList {"4"} << false << mine;
    QTest::newRow("= in a key") << mine << Section << QStringList {"Ti=me"} << QByteArrayList {"4"}
                                << false << mine;
    QTest::newRow("key that reads as a comment")
        << mine << Section << QStringList {";Time"} << QByteArrayList {"4"} << false << mine;
    QTest::newRow("empty key") << mine << Section << QStringList {" "} << QByteArrayList {"4"}
                               << false << mine;
    QTest::newRow("LF in a section")
        << QByteArray() << "a\nb" << time << QByteArrayList {"4"} << false << QByteArray();
}

void tst_ProfileFile::writes()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QStringList, keys);
    QFETCH(QByteArrayList, values);
    QFETCH(bool, written);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    if (!before.isNull())
        put(path, before);
    ProfileFile file(str(path));
    for (int i = 0; i < keys.size(); ++i) {
        const bool last = i == keys.size() - 1;
        QCOMPARE(file.write(str(section), str(keys[i]), str(values[i])), last ? written : true);
        if (last && written)
            QCOMPARE(file.read(str(section), str(keys[i])), std::optional(str(values[i])));
    }
    QCOMPARE(QFile::exists(path), !after.isNull());
    QCOMPARE(get(path), after);
    // The temporary file is gone again.
    QCOMPARE(entries(dir.path()), after.isNull() ? QStringList() : QStringList {"YugePot.ini"});
}

void tst_ProfileFile::windowsFileKeepsEveryOtherByte()
{
    // CP932 with CRLF, comments, other sections, half-width kana and a second section of ours,
    // as a Japanese Windows system writes it.
    const QByteArray windows = get(QFINDTESTDATA("fixtures/windows-cp932.ini"));
    QVERIFY(!windows.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    put(path, windows);
    ProfileFile file(str(path));

    QCOMPARE(file.read(str(Section), "Time"), std::optional<std::string>("5"));
    QCOMPARE(file.read(str(Section), "sound"), std::optional<std::string>("1"));
    QCOMPARE(file.read(str(Section), "SoundFile"),
        std::optional(str(QStringLiteral("C:\\WINDOWS\\Media\\ソフト\\表示音.wav"))));
    QCOMPARE(file.read("その他", "フォルダ"),
        std::optional(str(QStringLiteral("C:\\Program Files\\ゲーム"))));
    QCOMPARE(file.read("その他", "ｶﾀｶﾅ"), std::optional(str(QStringLiteral("半角カナ ①"))));
    QCOMPARE(file.read("ゾーン", "Time"), std::optional<std::string>("2"));

    const QString chosen = QStringLiteral("/home/ユーザー/音/チャイム.wav");
    QVERIFY(file.write(str(Section), "SoundFile", str(chosen)));
    QByteArray expected = windows;
    const QByteArray old = cp932(QStringLiteral("C:\\WINDOWS\\Media\\ソフト\\表示音.wav"));
    QCOMPARE(expected.count(old), 1);
    expected.replace(old, cp932(chosen));
    QCOMPARE(get(path), expected);
    QCOMPARE(file.read(str(Section), "SoundFile"), std::optional(str(chosen)));
}

void tst_ProfileFile::readsTheFileAfreshEachTime()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    ProfileFile file(str(path));
    put(path, "[ユゲポット]\nTime=3\n");
    QCOMPARE(file.read(str(Section), "Time"), std::optional<std::string>("3"));
    put(path, "[ユゲポット]\nTime=4\n");
    QCOMPARE(file.read(str(Section), "Time"), std::optional<std::string>("4"));
    QVERIFY(QFile::remove(path));
    QCOMPARE(file.read(str(Section), "Time"), std::nullopt);
}

void tst_ProfileFile::sameValueLeavesTheFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    ProfileFile file(str(path));
    QVERIFY(file.write(str(Section), "Time", "3"));
    struct stat first = {};
    QCOMPARE(stat(QFile::encodeName(path).constData(), &first), 0);
    QVERIFY(file.write(str(Section), "Time", "3"));
    struct stat second = {};
    QCOMPARE(stat(QFile::encodeName(path).constData(), &second), 0);
    QCOMPARE(second.st_ino, first.st_ino); // not even replaced by an identical copy
}

void tst_ProfileFile::badFilesGiveDefaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("writable");

    QByteArray garbage(64 * 1024, '\0');
    QRandomGenerator random(20240601);
    for (char &c : garbage)
        c = char(random.bounded(256));

    QTest::newRow("folder in its place") << "folder" << QByteArray() << false;
    QTest::newRow("named pipe in its place") << "fifo" << QByteArray() << false;
    QTest::newRow("link to /dev/zero") << "devzero" << QByteArray() << false;
    QTest::newRow("file in place of its folder") << "notfolder" << QByteArray() << false;
    QTest::newRow("unreadable file")
        << "unreadable" << QByteArray("[ユゲポット]\nTime=4\n") << false;
    QTest::newRow("binary garbage") << "file" << garbage << true;
    QTest::newRow("NUL bytes") << "file" << QByteArray(4096, '\0') << true;
    QTest::newRow("[ with no ]") << "file" << QByteArray("[\n[ユゲポット\nTime=4\n[") << true;
    QTest::newRow("one long line") << "file"
                                   << "[" + QByteArray(1 << 20, ']') << true;
    QTest::newRow("UTF-8 section in a CP932 file")
        << "file" << QByteArray("[ユゲポット]\nTime=4\n") + cp932("; ソ\n") << true;
}

void tst_ProfileFile::badFilesGiveDefaults()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(bool, writable);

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
            ProfileFile file(str(path));
            return file.read(str(Section), "Time")      ? 1
                : file.write(str(Section), "Time", "3") ? 2
                                                        : 0;
        });
        QCOMPARE(result, 0);
        QCOMPARE(chmod(name.constData(), 0600), 0);
        QCOMPARE(get(path), content);
        return;
    }

    ProfileFile file(str(path));
    QCOMPARE(file.read(str(Section), "Time"), std::nullopt);
    QCOMPARE(file.write(str(Section), "Time", "3"), writable);
    if (writable) {
        QCOMPARE(file.read(str(Section), "Time"), std::optional<std::string>("3"));
        QVERIFY(get(path).startsWith(content));
    }
    if (kind == "folder")
        QVERIFY(QFileInfo(path).isDir());
    if (kind == "fifo")
        QVERIFY(QFileInfo(path).isFile() == false && QFileInfo::exists(path));
}

void tst_ProfileFile::failedWritesChangeNothing_data()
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

void tst_ProfileFile::failedWritesChangeNothing()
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
            ProfileFile file(str(path));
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

void tst_ProfileFile::keepsPermissionsAndMakesPrivateFolders()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("YugePot.ini");
    put(existing, "[ユゲポット]\nTime=3\n");
    const QByteArray name = QFile::encodeName(existing);
    QCOMPARE(chmod(name.constData(), 0640), 0);
    handOver(existing); // run as root, a write must not take the user's file away
    QVERIFY(ProfileFile(str(existing)).write(str(Section), "Time", "4"));
    struct stat info = {};
    QCOMPARE(stat(name.constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    if (geteuid() == 0)
        QCOMPARE(info.st_uid, uid_t(65534));

    const mode_t oldMask = umask(022);
    const QString fresh = dir.filePath("new/config/YugePot.ini");
    const bool written = ProfileFile(str(fresh)).write(str(Section), "Time", "4");
    umask(oldMask);
    QVERIFY(written);
    QCOMPARE(stat(QFile::encodeName(fresh).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0644));
    for (const char *folder : {"new", "new/config"}) {
        QCOMPARE(stat(QFile::encodeName(dir.filePath(folder)).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
    }
}

void tst_ProfileFile::writesThroughALink()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("dotfiles") && QDir(dir.path()).mkpath("config"));
    const QString target = dir.filePath("dotfiles/YugePot.ini");
    const QString link = dir.filePath("config/YugePot.ini");
    put(target, "[ユゲポット]\nTime=3\n");
    QVERIFY(QFile::link("../dotfiles/YugePot.ini", link));
    QVERIFY(ProfileFile(str(link)).write(str(Section), "Time", "4"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(get(target), QByteArray("[ユゲポット]\nTime=4\n"));
    QCOMPARE(entries(dir.filePath("dotfiles")), QStringList {"YugePot.ini"});
}

void tst_ProfileFile::keepsLinksWhoseTargetIsMissing_data()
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

void tst_ProfileFile::keepsLinksWhoseTargetIsMissing()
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
    ProfileFile file(str(path));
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

void tst_ProfileFile::keepsHardLinks_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("longer value") << QByteArray("/home/u/音/長い名前のチャイム.wav");
    QTest::newRow("shorter value") << QByteArray("/a.wav");
    QTest::newRow("value of the same length") << QByteArray("/media/old-x.wav");
}

void tst_ProfileFile::keepsHardLinks()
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

    QVERIFY(ProfileFile(str(path)).write(str(Section), "SoundFile", str(value)));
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

void tst_ProfileFile::lockKeepsOtherWritersOut()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    ProfileFile file(str(path));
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

void tst_ProfileFile::lockedWriteGivesUpInsteadOfHanging()
{
    // Another program holds the lock and never lets go: the write waits a few seconds, then
    // fails and leaves the file alone.
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    put(path, "[ユゲポット]\nTime=3\n");
    const int other = open(lockFileOf(dir).constData(), O_RDWR | O_CREAT, 0600);
    QCOMPARE(flock(other, LOCK_EX | LOCK_NB), 0);
    ProfileFile file(str(path));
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

void tst_ProfileFile::lockWithoutAFolder()
{
    QTemporaryDir dir;
    const QString made = dir.filePath("a/b/YugePot.ini");
    QVERIFY(ProfileFile(str(made)).lock().held());
    QVERIFY(QFileInfo(dir.filePath("a/b")).isDir());

    put(dir.filePath("file"), "x");
    ProfileFile impossible(str(dir.filePath("file/YugePot.ini")));
    const ProfileFile::Lock none = impossible.lock();
    QVERIFY(!none.held());
    QVERIFY(!impossible.write(str(Section), "Time", "3"));
}

void tst_ProfileFile::readsAFiftyMegabyteFile()
{
    // Fifty megabytes of other sections with ours at the very end: read and write stay linear.
    QByteArray text;
    text.reserve(50 * 1000 * 1000 + 100);
    for (int i = 0; text.size() < 50 * 1000 * 1000; ++i)
        text += "[Other " + QByteArray::number(i) + "]\r\nName=Value of some length\r\n\r\n";
    text += "[ユゲポット]\r\nTime=4\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath("YugePot.ini");
    put(path, text);
    ProfileFile file(str(path));
    std::optional<std::string> value;
    QBENCHMARK_ONCE
    {
        value = file.read(str(Section), "time");
    }
    QCOMPARE(value, std::optional<std::string>("4"));
    QVERIFY(file.write(str(Section), "Sound", "1"));
    QCOMPARE(QFileInfo(path).size(), text.size() + 9);
}

QTEST_APPLESS_MAIN(tst_ProfileFile)
#include "tst_ProfileFile.moc"
