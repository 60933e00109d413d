/*
 * Checks which arguments make AnswerCommandLine answer by itself, what it prints and which exit
 * code it sets. The answer() helper builds a C-style argument list, makes the call and packs the
 * outcome into an Answer. The table-driven test compares all three fields; the others look at the
 * rest of the help text and at an output stream that fails.
 */
#include "CommandLine.h"

#include <QtTest>

#include <sstream>
#include <vector>

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void helpSaysWhatTheProgramDoes();
    void failedOutputIsAnError();
};

namespace {

struct Answer
{
    bool answered = false;
    // Differs from both 0 and 1, so a call that leaves the exit code alone can be told from one
    // that sets it.
    int exitCode = -1;
    QString output;
};

// Runs the command line as main() would see it, with "yugepot" as the program name.
Answer answer(const QStringList &arguments, std::ostream *out = nullptr)
{
    std::vector<QByteArray> storage {QByteArrayLiteral("yugepot")};
    for (const QString &argument : arguments)
        storage.push_back(argument.toUtf8());
    // These pointers lead into storage, which must stay alive and unchanged until the call
    // returns.
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    // The closing null is not counted: for "--help" alone argc is 2, while argv has 3 entries.
    argv.push_back(nullptr);

    std::ostringstream text;
    Answer result;
    result.answered
        = AnswerCommandLine(int(storage.size()), argv.data(), result.exitCode, out ? *out : text);
    // Stays empty when the caller passes its own stream, since nothing is then written to text.
    result.output = QString::fromStdString(text.str());
    return result;
}

const QString VersionLine = QStringLiteral("ユゲポット 1.00.0005");
const QString HelpLine = QStringLiteral("使い方: yugepot [--help | --version]");

} // namespace

void tst_CommandLine::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("firstLine");

    QTest::newRow("no arguments") << QStringList {} << false << QString();
    QTest::newRow("version") << QStringList {"--version"} << true << VersionLine;
    QTest::newRow("help") << QStringList {"--help"} << true << HelpLine;
    QTest::newRow("unknown option is ignored") << QStringList {"--verbose"} << false << QString();
    QTest::newRow("file name is ignored") << QStringList {"noodles.wav"} << false << QString();
    QTest::newRow("short forms are not options") << QStringList {"-v", "-h"} << false << QString();
    // Guards against matching by prefix, which would answer here.
    QTest::newRow("option with a value is not the option")
        << QStringList {"--version=2", "--help=all"} << false << QString();
    QTest::newRow("answer after an ignored argument")
        << QStringList {"-platform", "xcb", "--help"} << true << HelpLine;
    QTest::newRow("first answer wins")
        << QStringList {"--version", "--help"} << true << VersionLine;
}

void tst_CommandLine::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, answered);
    QFETCH(QString, firstLine);

    const Answer result = answer(arguments);
    QCOMPARE(result.answered, answered);
    if (!answered) {
        // The window starts as usual: nothing printed, nothing decided about the exit.
        QCOMPARE(result.output, QString());
        QCOMPARE(result.exitCode, -1);
        return;
    }
    QCOMPARE(result.exitCode, 0);
    // Only the text before the first newline is compared, so one column serves both the version
    // and the longer help.
    QCOMPARE(result.output.section(QLatin1Char('\n'), 0, 0), firstLine);
    QVERIFY(result.output.endsWith(QLatin1Char('\n')));
}

void tst_CommandLine::helpSaysWhatTheProgramDoes()
{
    const QString help = answer({"--help"}).output;
    QVERIFY(help.contains(QStringLiteral("カップ麺の時間を計るタイマー")));
    QVERIFY(help.contains(QStringLiteral("--version")));
    QVERIFY(help.contains(QStringLiteral("ユゲポット")));
}

void tst_CommandLine::failedOutputIsAnError()
{
    // As when the standard output is closed or the disk is full.
    std::ostringstream broken;
    // With badbit set beforehand, every insertion into the stream fails.
    broken.setstate(std::ios::badbit);
    const Answer result = answer({"--version"}, &broken);
    QVERIFY(result.answered);
    QCOMPARE(result.exitCode, 1);
}

QTEST_APPLESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
