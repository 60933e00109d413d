#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The program started where no display can be opened: one line on standard error and status 1,
// never Qt's abort.
class tst_DisplayGuard : public QObject
{
    Q_OBJECT

private slots:
    void noDisplay_data();
    void noDisplay();
    void messagesOfAWorkingStartAreKept();
};

namespace {

// An X display number with no server behind it on this machine. Test servers started beside
// this test (xvfb-run, -displayfd) take the first free numbers from 0 or 99 on, so the number is
// taken far above those, where none of them can take it meanwhile.
QString unusedDisplay()
{
    for (int number = 6000 + int(QCoreApplication::applicationPid() % 1000);; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
            && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
}

// The program's environment: nothing of the caller's display, sound or session, settings in
// folder; then the given variables.
QProcessEnvironment environment(const QString &folder, const QStringList &variables)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
             "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "QT_DEBUG_PLUGINS"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), folder);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
    for (const QString &variable : variables)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    return env;
}

} // namespace

void tst_DisplayGuard::noDisplay_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("where");

    const QString display = unusedDisplay();
    QTest::newRow("no display at all") << QStringList() << QStringList() << "DISPLAY が未設定";
    QTest::newRow("X server not there")
        << QStringList {"DISPLAY=" + display} << QStringList() << "DISPLAY=" + display;
    QTest::newRow("no such platform") << QStringList {"QT_QPA_PLATFORM=nonexistent"}
                                      << QStringList() << "QT_QPA_PLATFORM=nonexistent";
    QTest::newRow("no such platform, as an argument")
        << QStringList {"DISPLAY=" + display} << QStringList {"-platform", "nonexistent"}
        << "-platform nonexistent";
    QTest::newRow("Wayland without a compositor") << QStringList {"QT_QPA_PLATFORM=wayland",
        "WAYLAND_DISPLAY=wayland-yugepot-test",
        "XDG_RUNTIME_DIR=<tmp>"} << QStringList() << "WAYLAND_DISPLAY=wayland-yugepot-test";
    // The Wayland library itself complains when it has no runtime folder to look in.
    QTest::newRow("Wayland session without a runtime folder nor an X server")
        << QStringList {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0"} << QStringList()
        << "WAYLAND_DISPLAY=wayland-0、DISPLAY が未設定";
}

void tst_DisplayGuard::noDisplay()
{
    QFETCH(QStringList, variables);
    QFETCH(QStringList, arguments);
    QFETCH(QString, where);

    QTemporaryDir folder;
    for (QString &variable : variables)
        variable.replace(QLatin1String("<tmp>"), folder.path());
    QProcess program;
    program.setProcessEnvironment(environment(folder.path(), variables));
    program.start(QStringLiteral(YUGEPOT_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(60000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
        QStringLiteral("ユゲポット: 画面に接続できません (%1)\n").arg(where));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    // Nothing was saved on the way out.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

void tst_DisplayGuard::messagesOfAWorkingStartAreKept()
{
    // Qt passes over the missing platform with a warning and opens the next one; the warning
    // held back during the start still reaches standard error.
    QTemporaryDir folder;
    QProcess program;
    program.setProcessEnvironment(
        environment(folder.path(), {QStringLiteral("QT_QPA_PLATFORM=nonexistent;offscreen")}));
    program.start(QStringLiteral(YUGEPOT_PROGRAM));
    QVERIFY(program.waitForStarted());
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT(
        (errors += program.readAllStandardError()).contains("\"nonexistent\""), 60000);
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
    QVERIFY(!errors.contains("画面に接続できません"));
}

QTEST_GUILESS_MAIN(tst_DisplayGuard)
#include "tst_DisplayGuard.moc"
