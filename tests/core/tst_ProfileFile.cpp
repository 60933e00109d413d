/*
 * Pins down how ProfileFile finds and edits settings in the bytes of an INI-like file that may be
 * UTF-8, CP932 or a mixture. Most cases are table rows: a row puts bytes into a FakeStorage,
 * ProfileFile reads or writes through it, and the result is compared with the expected value or
 * with the whole file byte for byte. A null byte array stands for a file that does not exist, an
 * empty one for a file without content. Two further tests run a real Windows sample and unreadable
 * content through the same calls.
 */
#include "FakeServices.h"
#include "FileBytes.h"
#include "ProfileFile.h"

#include <QRandomGenerator>
#include <QTest>

#include <iconv.h>

namespace {

// Has a form in CP932 as well as in UTF-8, so the same name serves the rows of both encodings.
const QString Section = QStringLiteral("ユゲポット");

// Names and values go to ProfileFile as UTF-8, whatever the encoding of the file.
std::string str(const QString &text)
{
    return text.toStdString();
}

// Copies the bytes as they are, with their length, so NULs and bytes that are not UTF-8 reach the
// storage unchanged.
std::string str(const QByteArray &bytes)
{
    return bytes.toStdString();
}

// Builds the CP932 form of a text for files and expected results. It uses iconv directly and not
// ProfileFile, so an error in the class cannot cancel itself out in the comparison.
QByteArray cp932(const QString &text)
{
    const QByteArray in = text.toUtf8();
    // CP932 takes at most two bytes for a character and UTF-8 at least one, so twice the input is
    // enough. For ソ that is 3 * 2 + 4 = 10 bytes, of which two get used.
    QByteArray out(in.size() * 2 + 4, '\0');
    iconv_t cd = iconv_open("CP932", "UTF-8");
    // iconv takes a non-const pointer to its input but only moves the pointer along; the text
    // itself is not written to.
    char *input = const_cast<char *>(in.data());
    size_t inLeft = size_t(in.size());
    char *output = out.data();
    size_t outLeft = size_t(out.size());
    const size_t done = iconv(cd, &input, &inLeft, &output, &outLeft);
    iconv_close(cd);
    // iconv returns this value on failure. Ending the run keeps a half-converted text from
    // becoming an expected result.
    if (done == size_t(-1))
        qFatal("no CP932 form for %s", qPrintable(text));
    // outLeft is the part of the buffer iconv did not fill; cutting it off leaves just the
    // converted bytes.
    out.resize(out.size() - qsizetype(outLeft));
    return out;
}

// What the settings file holds, null when there is none.
QByteArray bytesIn(const FakeStorage &storage)
{
    return storage.bytes ? QByteArray::fromStdString(*storage.bytes) : QByteArray();
}

} // namespace

// The settings file's text as ProfileFile reads and edits it, over a file kept in memory.
class tst_ProfileFile : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void windowsFileKeepsEveryOtherByte();
    void badFilesGiveDefaults_data();
    void badFilesGiveDefaults();
};

// The present column separates a key that is missing from one with an empty value, which both
// would show as an empty string.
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
    // Spaces and tabs are dropped around the brackets, the section name, the key and the value.
    // The next row asks for the same of the names passed to read().
    QTest::newRow("blanks around everything")
        << QByteArray(" \t[ \tユゲポット \t] \t\n \t Time \t= \t3 \t\n") << Section << "Time"
        << true << "3";
    QTest::newRow("blanks around the names asked for") << head + "Time=3\n"
                                                       << " ユゲポット\t"
                                                       << " Time " << true << "3";
    QTest::newRow("blanks inside a value") << head + "SoundFile= /a b/c d.wav \n"
                                           << Section << "SoundFile" << true << "/a b/c d.wav";
    // One matching pair of quotes around a value is taken off, and a backslash inside stays a
    // plain character.
    QTest::newRow("double quotes") << head + "SoundFile=\"C:\\a b.wav\"\n"
                                   << Section << "SoundFile" << true << "C:\\a b.wav";
    QTest::newRow("single quotes") << head + "SoundFile='/x.wav'\n"
                                   << Section << "SoundFile" << true << "/x.wav";
    // Blanks outside the quotes go and those inside stay, so the trimming has to come before the
    // quotes are removed and must not be repeated after it.
    QTest::newRow("blanks inside quotes stay") << head + "SoundFile = \" x \"  \n"
                                               << Section << "SoundFile" << true << " x ";
    QTest::newRow("mismatched quotes stay") << head + "SoundFile=\"x'\n"
                                            << Section << "SoundFile" << true << "\"x'";
    // A single quote character is both first and last in the value. It is no pair, so removing
    // quotes needs at least two characters.
    QTest::newRow("lone quote stays") << head + "SoundFile=\"\n"
                                      << Section << "SoundFile" << true << "\"";
    QTest::newRow("empty quotes") << head + "SoundFile=\"\"\n"
                                  << Section << "SoundFile" << true << "";
    // A semicolon starts a comment only as the first non-blank character of a line. Behind a value
    // it is part of the value, as the row "semicolon inside a value" shows.
    QTest::newRow("comment line") << head + ";Time=4\n  ; Time=5\nTime=3\n"
                                  << Section << "Time" << true << "3";
    QTest::newRow("only a commented key") << head + ";Time=4\n" << Section << "Time" << false << "";
    QTest::newRow("semicolon inside a value") << head + "Time=3 ; minutes\n"
                                              << Section << "Time" << true << "3 ; minutes";
    QTest::newRow("CRLF") << QByteArray("[ユゲポット]\r\nTime=3\r\nSound=1\r\n") << Section
                          << "Sound" << true << "1";
    // A CR alone ends a line too, but CR and LF together are one line end, not two.
    QTest::newRow("CR") << QByteArray("[ユゲポット]\rTime=3\rSound=1\r") << Section << "Sound"
                        << true << "1";
    QTest::newRow("mixed line ends")
        << QByteArray("[a]\r\nx=1\n[ユゲポット]\rTime=3\r\n") << Section << "Time" << true << "3";
    // The keys differ only in case and so count as the same one; the earlier line wins.
    QTest::newRow("first key wins") << head + "Time=3\ntime=4\n"
                                    << Section << "Time" << true << "3";
    // Sections of the same name are not merged: once the first one lacks the key, the search ends.
    QTest::newRow("only the first section counts") << head + "Time=3\n[ユゲポット]\nSound=1\n"
                                                   << Section << "Sound" << false << "";
    QTest::newRow("key of another section")
        << QByteArray("[Other]\nTime=4\n[ユゲポット]\nSound=1\n") << Section << "Time" << false
        << "";
    QTest::newRow("key above every header")
        << QByteArray("Time=4\n[ユゲポット]\nSound=1\n") << Section << "Time" << false << "";
    // The mark stands directly before the bracket. Unless it is skipped, the first line does not
    // begin with [ and the section is not found.
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + head + "Time=3\n"
                                     << Section << "Time" << true << "3";
    QTest::newRow("empty value") << head + "SoundFile=\n" << Section << "SoundFile" << true << "";
    QTest::newRow("blank value") << head + "SoundFile= \t \n"
                                 << Section << "SoundFile" << true << "";
    QTest::newRow("line without =") << head + "Time\n" << Section << "Time" << false << "";
    // The first = divides key from value; later ones belong to the value.
    QTest::newRow("= inside a value") << head + "SoundFile=/a=b.wav\n"
                                      << Section << "SoundFile" << true << "/a=b.wav";
    // Without a closing bracket the line opens no section, so Sound still belongs to the section
    // above it.
    QTest::newRow("[ without ] is no header") << head + "Time=3\n[Other\nSound=1\n"
                                              << Section << "Sound" << true << "1";
    QTest::newRow("text after ]") << QByteArray("[ユゲポット] ; mine\nTime=3\n") << Section
                                  << "Time" << true << "3";
    // The name runs to the last ], giving a]b here. Stopping at the first one would give a.
    QTest::newRow("last ] ends the header") << QByteArray("[a]b]\nx=1\n") << "a]b"
                                            << "x" << true << "1";
    // The length is passed because the literal contains a NUL, at which QByteArray would otherwise
    // stop. All 12 bytes go into the file, and the value still ends before the NUL.
    QTest::newRow("NUL ends a value")
        << head + QByteArray("Time=3\0junk\n", 12) << Section << "Time" << true << "3";
    QTest::newRow("NUL after the last line")
        << QByteArray("[ユゲポット]\r\nTime=3\r\n") + QByteArray(1, 0) << Section << "Time" << true
        << "3";
    // QByteArray("") is empty but not null, so this row makes a file of no bytes, while the next
    // one makes no file.
    QTest::newRow("empty file") << QByteArray("") << Section << "Time" << false << "";
    QTest::newRow("no file") << QByteArray() << Section << "Time" << false << "";
    // An empty name matches nothing, not even a line that has nothing before its =.
    QTest::newRow("empty key asked for")
        << QByteArray("[ユゲポット]\n=3\n") << Section << "" << false << "";
    const QString longPath = "/" + QString(9999, 'a');
    QTest::newRow("10 000-byte value") << head + "SoundFile=" + longPath.toUtf8() + "\n"
                                       << Section << "SoundFile" << true << longPath;

    // CP932 puts '\', '[' and ']' into the second byte of ソ, ー and ゾ.
    QTest::newRow("CP932") << cp932("[ユゲポット]\r\nSoundFile=C:\\ソフト\\表示ー.wav\r\n")
                           << Section << "SoundFile" << true << "C:\\ソフト\\表示ー.wav";
    // The second byte of ゾ equals ], so brackets have to be looked for character by character. The
    // two names share that first character and must still be told apart.
    QTest::newRow("CP932 ] inside a character")
        << cp932("[ゾ]\r\nx=1\r\n[ゾーン]\r\nx=2\r\n") << "ゾーン"
        << "x" << true << "2";
    QTest::newRow("CP932 ソ] is no header")
        << cp932("[ユゲポット]\r\nx=1\r\n[ソ\r\nx=2\r\n") << Section << "x" << true << "1";
    QTest::newRow("CP932 key case")
        << cp932("[ユゲポット]\r\ntime=4\r\n") << Section << "TIME" << true << "4";
    // CP932 has more than one code for this character, so the row spells out the bytes ED 40
    // instead of relying on the code cp932() would choose.
    QTest::newRow("CP932 duplicate codes of one character")
        << QByteArray("[\xED\x40]\r\nx=1\r\n") << "纊"
        << "x" << true << "1";
    // Each of the two bytes becomes one U+FFFD of its own, and the b after them is kept.
    QTest::newRow("undecodable bytes read as U+FFFD")
        << cp932("[ユゲポット]\r\nSoundFile=a") + "\x80\xFF" + "b\r\n"
        << Section << "SoundFile" << true << "a\uFFFD\uFFFDb";

    // The file's own text decides its encoding, not the bytes of a value: a path holds whatever
    // its name is on disk, and E9 74 would even be a CP932 character.
    QTest::newRow("Latin-1 byte in a path of a UTF-8 file")
        << head + "Sound=1\nSoundFile=/home/u/caf\xE9.wav\nTime=2\n"
        << Section << "Time" << true << "2";
    QTest::newRow("Latin-1 byte a CP932 lead would take")
        << head + "SoundFile=/caf\xE9t.wav\nTime=2\n"
        << Section << "Time" << true << "2";
    // A comment in the other encoding does not sway the choice: the section header reads as UTF-8,
    // and that settles it.
    QTest::newRow("CP932 comment in a UTF-8 file")
        << head + "Time=4\n" + cp932("; ソ\n") << Section << "Time" << true << "4";
    // The names are plain ASCII and fit both encodings, so here the value is what shows the file
    // to be CP932.
    QTest::newRow("CP932 value under ASCII names") << cp932("[Timer]\r\nName=ソフト\r\n") << "timer"
                                                   << "name" << true << "ソフト";
    // What an older save left: a UTF-8 section it could not read, and its CP932 copy after it.
    QTest::newRow("UTF-8 section and its CP932 copy")
        << head + "Time=4\n" + cp932("[ユゲポット]\nTime=3\n") << Section << "Time" << true << "4";
    // The reverse case: the header is CP932, and a later key line in UTF-8 does not change how the
    // section is read.
    QTest::newRow("CP932 section and a UTF-8 key line") << cp932("[ユゲポット]\nTime=3\n")
            + "ソ=1\n" << Section << "Time" << true << "3";
}

void tst_ProfileFile::reads()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, present);
    QFETCH(QString, value);

    FakeStorage storage;
    // An empty optional in the storage means no file, so a null column must leave it unset; an
    // empty string would be an existing file.
    if (!file.isNull())
        storage.bytes = str(file);
    const std::optional<std::string> read = ProfileFile(storage).read(str(section), str(key));
    QCOMPARE(read.has_value(), present);
    // The value may be taken out of the optional only when there is one. A failed comparison above
    // has already left the function.
    if (present)
        QCOMPARE(QString::fromStdString(*read), value);
}

// A row makes its writes one after another on the same file and gives the complete bytes expected
// at the end, so a change outside the written line fails it.
void tst_ProfileFile::writes_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file yet
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("keys");
    // Bytes and not text, since a path need not be valid UTF-8 and must arrive exactly as it is.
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
    // Just the value is replaced: 180 becomes 4, while the indent, the key's spelling, the blanks
    // around = and the trailing blanks stay.
    QTest::newRow("overwrite keeps the line's layout")
        << QByteArray("[ユゲポット]\n  time = 180 \t\n") << Section << time << QByteArrayList {"4"}
        << true << QByteArray("[ユゲポット]\n  time = 4 \t\n");
    // The old quotes are part of what gets replaced, and the new value needs none, as it has no
    // outer blanks or quotes to protect.
    QTest::newRow("overwrite a quoted value")
        << QByteArray("[ユゲポット]\nSoundFile = \"/a b.wav\" \n") << Section << soundFile
        << QByteArrayList {"/c.wav"} << true << QByteArray("[ユゲポット]\nSoundFile = /c.wav \n");
    QTest::newRow("overwrite an empty value")
        << QByteArray("[ユゲポット]\nTime=\nSound=0\n") << Section << time << QByteArrayList {"3"}
        << true << QByteArray("[ユゲポット]\nTime=3\nSound=0\n");
    QTest::newRow("overwrite in a section spelled otherwise")
        << QByteArray("[sounds]\nA=1\n") << "Sounds" << QStringList {"a"} << QByteArrayList {"2"}
        << true << QByteArray("[sounds]\nA=2\n");
    // The new line goes below the section's last line that is not blank, so the empty line before
    // the next header keeps its place.
    QTest::newRow("new key in a section that is not the last")
        << QByteArray("[ユゲポット]\nTime=3\n\n[Other]\nx=1\n") << Section << sound
        << QByteArrayList {"1"} << true
        << QByteArray("[ユゲポット]\nTime=3\nSound=1\n\n[Other]\nx=1\n");
    // A comment counts as such a line, so the key follows it even though the text speaks of the
    // next section.
    QTest::newRow("new key after the section's last non-blank line")
        << QByteArray("[ユゲポット]\nTime=3\n; next: other\n\n\n[Other]\n") << Section << sound
        << QByteArrayList {"1"} << true
        << QByteArray("[ユゲポット]\nTime=3\n; next: other\nSound=1\n\n\n[Other]\n");
    QTest::newRow("new key under a bare header")
        << QByteArray("[ユゲポット]\r\n[Other]\r\n") << Section << sound << QByteArrayList {"1"}
        << true << QByteArray("[ユゲポット]\r\nSound=1\r\n[Other]\r\n");
    // The last line has to be ended first, or the key would run into its value as "Time=3Sound=1".
    // Both line ends take the file's CRLF.
    QTest::newRow("new key at the end of a file without a last line end")
        << QByteArray("[ユゲポット]\r\nTime=3") << Section << sound << QByteArrayList {"1"} << true
        << QByteArray("[ユゲポット]\r\nTime=3\r\nSound=1\r\n");
    // The header ends in CRLF but the line just before the new one in LF, and that nearest line
    // decides.
    QTest::newRow("new key takes the line end of the line before it")
        << QByteArray("[ユゲポット]\r\nTime=3\n\n[Other]\r\n") << Section << sound
        << QByteArrayList {"1"} << true
        << QByteArray("[ユゲポット]\r\nTime=3\nSound=1\n\n[Other]\r\n");
    // read() looks only into the first section of a name, so a key added to the second would never
    // be found again.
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
    // With no line in the file to copy a line end from, LF is used.
    QTest::newRow("new section into an empty file")
        << QByteArray("") << Section << time << QByteArrayList {"3"} << true
        << QByteArray("[ユゲポット]\nTime=3\n");
    // The old bytes hold no line end, so one is put before the new header; otherwise the header
    // would not start a line. The bytes themselves stay.
    QTest::newRow("new section after NULs and a lone [")
        << QByteArray("\0\0[\0", 4) << Section << time << QByteArrayList {"3"} << true
        << QByteArray("\0\0[\0", 4) + "\n[ユゲポット]\nTime=3\n";
    QTest::newRow("byte order mark stays")
        << QByteArray("\xEF\xBB\xBF[ユゲポット]\nTime=3\n") << Section << time
        << QByteArrayList {"4"} << true << QByteArray("\xEF\xBB\xBF[ユゲポット]\nTime=4\n");
    // The mark counts as no line, so no line end is put between it and the header.
    QTest::newRow("file of only a byte order mark")
        << QByteArray("\xEF\xBB\xBF") << Section << time << QByteArrayList {"4"} << true
        << QByteArray("\xEF\xBB\xBF[ユゲポット]\nTime=4\n");
    // The stored value already reads as 3, so the line is left alone. Writing it anew would drop
    // the quotes, as in the row that overwrites a quoted value.
    QTest::newRow("same value twice")
        << QByteArray("[ユゲポット]\r\nTime = \"3\"\r\n") << Section << QStringList {"Time", "TIME"}
        << QByteArrayList {"3", "3"} << true << QByteArray("[ユゲポット]\r\nTime = \"3\"\r\n");
    // Reading trims a bare value, so quotes are added where the blanks would be lost: what is
    // written must come back the same.
    QTest::newRow("value that would lose its blanks is quoted")
        << QByteArray() << Section << soundFile << QByteArrayList {" /a.wav "} << true
        << QByteArray("[ユゲポット]\nSoundFile=\" /a.wav \"\n");
    // Reading would strip the value's own single quotes. The double quotes around them are
    // stripped instead, and only that one pair.
    QTest::newRow("value that would lose its quotes is quoted")
        << QByteArray() << Section << soundFile << QByteArrayList {"'a'"} << true
        << QByteArray("[ユゲポット]\nSoundFile=\"'a'\"\n");

    const QByteArray windows = cp932("[Other]\r\nx=ソ\r\n[ユゲポット]\r\nTime=3\r\n");
    // The appended line is encoded like the rest of the file; a UTF-8 line here would leave two
    // encodings in one file.
    QTest::newRow("CP932 stays CP932")
        << windows << Section << soundFile << QByteArrayList {"C:\\ソフト\\表.wav"} << true
        << windows + cp932("SoundFile=C:\\ソフト\\表.wav\r\n");
    QTest::newRow("CP932 new section")
        << cp932("[Other]\r\nx=ソ\r\n") << Section << time << QByteArrayList {"3"} << true
        << cp932("[Other]\r\nx=ソ\r\n[ユゲポット]\r\nTime=3\r\n");
    // The broken bytes sit in another section. Decoding the whole file and encoding it again would
    // lose them, so a write must leave them as bytes.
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
    // A lone E9 is no UTF-8 text and so cannot be converted to CP932. The file's own text moves to
    // UTF-8, and the path goes in byte for byte.
    QTest::newRow("path not UTF-8 turns a CP932 file UTF-8")
        << windows << Section << soundFile << QByteArrayList {"/caf\xE9.wav"} << true
        << QByteArray("[Other]\r\nx=ソ\r\n[ユゲポット]\r\nTime=3\r\nSoundFile=/caf\xE9.wav\r\n");
    // The text needs UTF-8, but the stray 80 at the end cannot be converted along with the file.
    // The write returns false and changes nothing.
    QTest::newRow("a file that is neither refuses such text")
        << windows + "\x80" << Section << soundFile << QByteArrayList {"/음악.wav"} << false
        << windows + "\x80";

    // A value's stray byte neither hides the section nor leaves it: the file stays UTF-8.
    const QByteArray latin1 = "[ユゲポット]\nTime=2\nSound=1\nSoundFile=/home/u/caf\xE9.wav\n";
    // The first three writes repeat what is there and the fourth changes the minutes. The E9 must
    // come through all of them.
    QTest::newRow("Latin-1 path kept as its bytes")
        << latin1 << Section << QStringList {"Time", "Sound", "SoundFile", "Time"}
        << QByteArrayList {"2", "1", "/home/u/caf\xE9.wav", "4"} << true
        << QByteArray("[ユゲポット]\nTime=4\nSound=1\nSoundFile=/home/u/caf\xE9.wav\n");
    QTest::newRow("UTF-8 section written, not its CP932 copy")
        << latin1 + cp932("[ユゲポット]\nTime=3\n") << Section << time << QByteArrayList {"5"}
        << true
        << QByteArray("[ユゲポット]\nTime=5\nSound=1\nSoundFile=/home/u/caf\xE9.wav\n")
            + cp932("[ユゲポット]\nTime=3\n");
    QTest::newRow("new section in UTF-8 beside a Latin-1 value")
        << QByteArray("[その他]\nx=caf\xE9\n") << Section << time << QByteArrayList {"3"} << true
        << QByteArray("[その他]\nx=caf\xE9\n[ユゲポット]\nTime=3\n");

    const QByteArray mine = "[ユゲポット]\nTime=3\n";
    // Stored as it is, the value would break into two lines, and the second would read as a Time
    // setting. Such a write is refused and the file keeps its bytes.
    QTest::newRow("LF in a value")
        << mine << Section << soundFile << QByteArrayList {"/a\nTime=5"} << false << mine;
    QTest::newRow("CR in a value")
        << mine << Section << soundFile << QByteArrayList {"/a\r.wav"} << false << mine;
    // Reading stops a value at a NUL, so this path would come back as /a. The length 7 keeps the
    // bytes after the NUL in the literal.
    QTest::newRow("NUL in a value") << mine << Section << soundFile
                                    << QByteArrayList {QByteArray("/a\0.wav", 7)} << false << mine;
    QTest::newRow("value not UTF-8 is written as its bytes")
        << mine << Section << soundFile << QByteArrayList {"/\xFF.wav"} << true
        << mine + "SoundFile=/\xFF.wav\n";
    QTest::newRow("LF in a key") << mine << Section << QStringList {"Ti\nme"}
                                 << QByteArrayList {"4"} << false << mine;
    // The line would read "Ti=me=4", which is the key Ti with the value me=4.
    QTest::newRow("= in a key") << mine << Section << QStringList {"Ti=me"} << QByteArrayList {"4"}
                                << false << mine;
    QTest::newRow("key that reads as a comment")
        << mine << Section << QStringList {";Time"} << QByteArrayList {"4"} << false << mine;
    // Trimming leaves nothing of the blank key, and an empty key could not be read back.
    QTest::newRow("empty key") << mine << Section << QStringList {" "} << QByteArrayList {"4"}
                               << false << mine;
    // The refusal comes before anything is stored: there was no file, and none may appear.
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

    FakeStorage storage;
    if (!before.isNull())
        storage.bytes = str(before);
    ProfileFile file(storage);
    for (int i = 0; i < keys.size(); ++i) {
        const bool last = i == keys.size() - 1;
        // Only the last write may be expected to fail. The ones before it prepare the file and
        // have to succeed.
        QCOMPARE(file.write(str(section), str(keys[i]), str(values[i])), last ? written : true);
        // Reads the value back through the same object, so a write that stores correct bytes but
        // cannot find them again is caught.
        if (last && written)
            QCOMPARE(file.read(str(section), str(keys[i])), std::optional(str(values[i])));
    }
    // Compared on its own because a null and an empty QByteArray are equal: the comparison of the
    // bytes alone would let an empty file pass for none.
    QCOMPARE(storage.bytes.has_value(), !after.isNull());
    QCOMPARE(bytesIn(storage), after);
    // Every write lets go of the lock it took.
    QCOMPARE(storage.locks, 0);
}

void tst_ProfileFile::windowsFileKeepsEveryOtherByte()
{
    // CP932 with CRLF, comments, other sections, half-width kana and a second section of ours,
    // as a Japanese Windows system writes it.
    const QByteArray windows = get(QStringLiteral(YUGEPOT_CORE_FIXTURES "/windows-cp932.ini"));
    // Stops the test if the sample yielded no bytes, before the reads below fail for a reason that
    // has nothing to do with them.
    QVERIFY(!windows.isEmpty());
    FakeStorage storage;
    storage.bytes = str(windows);
    ProfileFile file(storage);

    QCOMPARE(file.read(str(Section), "Time"), std::optional<std::string>("5"));
    QCOMPARE(file.read(str(Section), "sound"), std::optional<std::string>("1"));
    QCOMPARE(file.read(str(Section), "SoundFile"),
        std::optional(str(QStringLiteral("C:\\WINDOWS\\Media\\ソフト\\表示音.wav"))));
    QCOMPARE(file.read("その他", "フォルダ"),
        std::optional(str(QStringLiteral("C:\\Program Files\\ゲーム"))));
    // Half-width kana take one byte each in CP932 and serve here as a key; the circled digit in
    // the value belongs to the characters CP932 adds to plain Shift_JIS.
    QCOMPARE(file.read("その他", "ｶﾀｶﾅ"), std::optional(str(QStringLiteral("半角カナ ①"))));
    // This section has a Time of its own. Reading 2 here and 5 above shows that the two sections
    // are kept apart.
    QCOMPARE(file.read("ゾーン", "Time"), std::optional<std::string>("2"));

    // Every character of this path has a CP932 form, so the file keeps its encoding and the
    // expected bytes can be built by one replacement.
    const QString chosen = QStringLiteral("/home/ユーザー/音/チャイム.wav");
    QVERIFY(file.write(str(Section), "SoundFile", str(chosen)));
    QByteArray expected = windows;
    const QByteArray old = cp932(QStringLiteral("C:\\WINDOWS\\Media\\ソフト\\表示音.wav"));
    // replace() changes every occurrence, so the old value must appear exactly once for the
    // expected file to differ in a single place.
    QCOMPARE(expected.count(old), 1);
    expected.replace(old, cp932(chosen));
    QCOMPARE(bytesIn(storage), expected);
    QCOMPARE(file.read(str(Section), "SoundFile"), std::optional(str(chosen)));
}

void tst_ProfileFile::badFilesGiveDefaults_data()
{
    QTest::addColumn<QByteArray>("content");

    QByteArray garbage(64 * 1024, '\0');
    // The constant seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator random(20240601);
    for (char &c : garbage)
        c = char(random.bounded(256));

    QTest::newRow("binary garbage") << garbage;
    QTest::newRow("NUL bytes") << QByteArray(4096, '\0');
    // No line has a closing bracket, so there is no section, and the Time=4 among the lines must
    // not be found.
    QTest::newRow("[ with no ]") << QByteArray("[\n[ユゲポット\nTime=4\n[");
    // One header without a line end: the last of the 1048576 brackets closes it, and all those
    // before it are its name.
    QTest::newRow("one long line") << "[" + QByteArray(1 << 20, ']');
}

void tst_ProfileFile::badFilesGiveDefaults()
{
    QFETCH(QByteArray, content);

    FakeStorage storage;
    storage.bytes = str(content);
    ProfileFile file(storage);
    // Content that cannot be made sense of counts as a missing setting, not as an error.
    QCOMPARE(file.read(str(Section), "Time"), std::nullopt);
    QVERIFY(file.write(str(Section), "Time", "3"));
    QCOMPARE(file.read(str(Section), "Time"), std::optional<std::string>("3"));
    // The write has to append its section and leave every byte of the old content in front of it,
    // however meaningless that content is.
    QVERIFY(bytesIn(storage).startsWith(content));
}

// ProfileFile is used here without an event loop, so the tests run with no application object.
QTEST_APPLESS_MAIN(tst_ProfileFile)
#include "tst_ProfileFile.moc"
