/*
 * Checks which path SettingsFile() returns for different values of XDG_CONFIG_HOME and HOME. Each
 * data row gives the two variables and the path expected from them. The test moves to a temporary
 * folder, sets both variables and compares the result. Since environment and current folder belong
 * to the whole process, they are noted before each row and put back after it.
 */
#include "SettingsLocation.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// A marker is needed because QByteArray compares null and empty as equal, while the rows must tell
// a missing variable from an empty one.
const QByteArray Unset = "<unset>";

void setVariable(const char *name, const QByteArray &value)
{
    if (value == Unset)
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

class tst_SettingsLocation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void settingsFile_data();
    void settingsFile();

private:
    QByteArray savedConfigHome;
    QByteArray savedHome;
    QString savedFolder;
};

void tst_SettingsLocation::init()
{
    savedConfigHome
        = qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? qgetenv("XDG_CONFIG_HOME") : Unset;
    savedHome = qEnvironmentVariableIsSet("HOME") ? qgetenv("HOME") : Unset;
    savedFolder = QDir::currentPath();
}

// Runs after each row, even when a failed check has left the test function early, so no row sees
// another's values.
void tst_SettingsLocation::cleanup()
{
    setVariable("XDG_CONFIG_HOME", savedConfigHome);
    setVariable("HOME", savedHome);
    QDir::setCurrent(savedFolder);
}

void tst_SettingsLocation::settingsFile_data()
{
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QByteArray>("home");
    // "<passwd>" stands for the home folder the system has for the user running the test.
    QTest::addColumn<QString>("expected");

    QTest::newRow("absolute XDG_CONFIG_HOME")
        << QByteArray("/srv/u/cfg") << QByteArray("/home/u") << "/srv/u/cfg/YugePot.ini";
    QTest::newRow("absolute, with a slash at the end")
        << QByteArray("/srv/u/cfg//") << QByteArray("/home/u") << "/srv/u/cfg/YugePot.ini";
    QTest::newRow("unset") << Unset << QByteArray("/home/u") << "/home/u/.config/YugePot.ini";
    QTest::newRow("empty") << QByteArray("") << QByteArray("/home/u")
                           << "/home/u/.config/YugePot.ini";
    QTest::newRow("relative") << QByteArray("config") << QByteArray("/home/u")
                              << "/home/u/.config/YugePot.ini";
    QTest::newRow("relative to here")
        << QByteArray("./config") << QByteArray("/home/u") << "/home/u/.config/YugePot.ini";
    QTest::newRow("a tilde is not expanded")
        << QByteArray("~/.config") << QByteArray("/home/u") << "/home/u/.config/YugePot.ini";
    QTest::newRow("home with a slash at the end")
        << Unset << QByteArray("/home/u/") << "/home/u/.config/YugePot.ini";
    QTest::newRow("home folder is /") << Unset << QByteArray("/") << "/.config/YugePot.ini";
    QTest::newRow("relative home")
        << Unset << QByteArray("home/u") << "<passwd>/.config/YugePot.ini";
    // Both fallbacks at once: the relative "cfg" is passed over, and with no HOME the passwd
    // folder is used.
    QTest::newRow("no home") << QByteArray("cfg") << Unset << "<passwd>/.config/YugePot.ini";
    QTest::newRow("non-ASCII folder") << QByteArray("/home/ユーザー/設定") << QByteArray("/home/u")
                                      << QStringLiteral("/home/ユーザー/設定/YugePot.ini");
}

void tst_SettingsLocation::settingsFile()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    // getpwuid may reuse its storage on a later call, so the folder is copied into a QString
    // before SettingsFile() runs.
    const passwd *user = getpwuid(getuid());
    QVERIFY(user && user->pw_dir);
    QString passwdHome = QFile::decodeName(user->pw_dir);
    // With "/" kept, the expected path would start "//.config"; cleared, it becomes
    // "/.config/YugePot.ini".
    if (passwdHome == "/")
        passwdHome.clear();
    // Rows without the marker pass through unchanged.
    expected.replace("<passwd>", passwdHome);

    // Started from some other folder, the program still finds the same file.
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    setVariable("XDG_CONFIG_HOME", configHome);
    setVariable("HOME", home);
    QCOMPARE(SettingsFile(), expected);
}

QTEST_APPLESS_MAIN(tst_SettingsLocation)
#include "tst_SettingsLocation.moc"
