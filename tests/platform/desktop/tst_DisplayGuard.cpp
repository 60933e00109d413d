#include "DisplayGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The program started where no display can be opened: one line on standard error and status 1,
// never Qt's abort. And the display it chooses in a session with both an X server and a Wayland
// compositor, on a private X server that asks for its authority (Xvfb -auth) and a private Wayland
// compositor (weston, headless).
class tst_DisplayGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noDisplay_data();
    void noDisplay();
    void platformChoice_data();
    void platformChoice();
    void runsWhereADisplayOpens_data();
    void runsWhereADisplayOpens();
    void messagesOfAWorkingStartAreKept();

private:
    QTemporaryDir servers;
    QProcess xServer, compositor;
    QString xDisplay; // ":N"
    QString xAuthority; // the file with its cookie
    QString runtime; // the compositor's XDG_RUNTIME_DIR
    const QString wayland = QStringLiteral("wayland-yugepot");
};

namespace {

// An X display number with no server behind it on this machine. Test servers started beside
// this test (xvfb-run, -displayfd) take the first free numbers from 0 or 99 on, so the number is
// taken far above those, where none of them can take it meanwhile. A client tries the number's
// abstract socket first, which programs that see another /tmp share, so that must be free too.
QString unusedDisplay(int from = 6000)
{
    QFile unixSockets(QStringLiteral("/proc/net/unix"));
    const QByteArray sockets
        = unixSockets.open(QIODevice::ReadOnly) ? unixSockets.readAll() : QByteArray();
    for (int number = from + int(QCoreApplication::applicationPid() % 1000);; ++number) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (!QFile::exists(socket) && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            && !sockets.contains(("@" + socket + "\n").toLatin1()))
            return QStringLiteral(":%1").arg(number);
    }
}

// The program's environment: nothing of the caller's display, sound or session, settings in
// folder; then the given variables.
QProcessEnvironment environment(const QString &folder, const QStringList &variables)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
             "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "QT_DEBUG_PLUGINS", "XAUTHORITY",
             "XDG_CURRENT_DESKTOP", "WAYLAND_DEBUG"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), folder);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
    for (const QString &variable : variables)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    return env;
}

// The placeholders of the rows: <tmp> the test's own folder, <x> the private X server, <auth>
// its authority, <runtime> and <wayland> the private compositor's folder and socket.
QStringList filledIn(QStringList variables, const QHash<QString, QString> &values)
{
    for (QString &variable : variables) {
        for (auto value = values.begin(); value != values.end(); ++value)
            variable.replace(value.key(), value.value());
    }
    return variables;
}

// Runs a command to its end; true where it ended with status 0.
bool succeeds(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool connectable(const QString &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool reached = socket >= 0
        && ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (socket >= 0)
        ::close(socket);
    return reached;
}

// Sets environment variables for as long as it lives; a value that is null unsets one.
struct EnvironmentChange
{
    QHash<QByteArray, std::optional<QByteArray>> saved;

    void set(const QByteArray &name, const QString &value)
    {
        if (!saved.contains(name))
            saved.insert(name,
                qEnvironmentVariableIsSet(name.constData())
                    ? std::optional<QByteArray>(qgetenv(name.constData()))
                    : std::nullopt);
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value.toLocal8Bit());
    }

    ~EnvironmentChange()
    {
        for (auto old = saved.begin(); old != saved.end(); ++old) {
            if (old.value())
                qputenv(old.key().constData(), *old.value());
            else
                qunsetenv(old.key().constData());
        }
    }
};

} // namespace

void tst_DisplayGuard::initTestCase()
{
    for (const char *tool : {"Xvfb", "xauth", "xwininfo", "weston"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing (scripts/ensure-deps test)").arg(tool)));
    }
    QVERIFY(servers.isValid());

    // An X server that lets in only the clients with its cookie, as a desktop's does. It never
    // resets: a server resets when its last client leaves, as each check here does, and a
    // client that comes meanwhile is turned away (seen on a loaded two-core machine).
    xDisplay = unusedDisplay(6500);
    xAuthority = servers.filePath(QStringLiteral("Xauthority"));
    QVERIFY(succeeds(QStringLiteral("xauth"),
        {QStringLiteral("-q"), QStringLiteral("-f"), xAuthority, QStringLiteral("add"), xDisplay,
            QStringLiteral("."), QStringLiteral("0123456789abcdef0123456789abcdef")}));
    xServer.setStandardOutputFile(QProcess::nullDevice());
    xServer.setStandardErrorFile(servers.filePath(QStringLiteral("xvfb.log")));
    xServer.start(QStringLiteral("Xvfb"),
        {xDisplay, QStringLiteral("-auth"), xAuthority, QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QProcessEnvironment withCookie = QProcessEnvironment::systemEnvironment();
    withCookie.insert(QStringLiteral("DISPLAY"), xDisplay);
    withCookie.insert(QStringLiteral("XAUTHORITY"), xAuthority);
    QTRY_VERIFY_WITH_TIMEOUT(
        succeeds(QStringLiteral("xwininfo"), {QStringLiteral("-root")}, withCookie), 60000);

    // A Wayland compositor without a screen. Debian 13's weston names its backends without the
    // file name Debian 12's takes.
    runtime = servers.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkdir(runtime));
    QVERIFY(QFile::setPermissions(
        runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment compositorEnvironment = QProcessEnvironment::systemEnvironment();
    compositorEnvironment.remove(QStringLiteral("DISPLAY"));
    compositorEnvironment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    compositorEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    compositor.setProcessEnvironment(compositorEnvironment);
    compositor.setStandardOutputFile(QProcess::nullDevice());
    compositor.setStandardErrorFile(servers.filePath(QStringLiteral("weston.log")));
    const QString socket = runtime + QLatin1Char('/') + wayland;
    for (const char *backend : {"headless", "headless-backend.so"}) {
        compositor.start(QStringLiteral("weston"),
            {QStringLiteral("--backend=") + QLatin1String(backend), QStringLiteral("--no-config"),
                QStringLiteral("--idle-time=0"), QStringLiteral("--socket=") + wayland});
        if (QTest::qWaitFor(
                [&] { return compositor.state() == QProcess::NotRunning || connectable(socket); },
                60000)
            && compositor.state() == QProcess::Running)
            break;
    }
    QVERIFY2(
        compositor.state() == QProcess::Running && connectable(socket), "weston did not start");
}

void tst_DisplayGuard::cleanupTestCase()
{
    for (QProcess *server : {&compositor, &xServer}) {
        server->terminate();
        if (!server->waitForFinished(10000)) {
            server->kill();
            server->waitForFinished();
        }
    }
}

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
    // A session of both kinds, and neither display can be opened: the X server is not there, or
    // it refuses the program without its authority (env -u XAUTHORITY).
    QTest::newRow("neither an X server nor a Wayland compositor there")
        << QStringList {"DISPLAY=" + display, "WAYLAND_DISPLAY=wayland-yugepot-test",
               "XDG_RUNTIME_DIR=<tmp>"}
        << QStringList() << "WAYLAND_DISPLAY=wayland-yugepot-test、DISPLAY=" + display;
    QTest::newRow("X server refusing the program, no Wayland compositor there")
        << QStringList {"DISPLAY=<x>", "WAYLAND_DISPLAY=wayland-yugepot-test",
               "XDG_RUNTIME_DIR=<tmp>", "XDG_SESSION_TYPE=wayland"}
        << QStringList() << "WAYLAND_DISPLAY=wayland-yugepot-test、DISPLAY=" + xDisplay;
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
    variables = filledIn(variables, {{"<tmp>", folder.path()}, {"<x>", xDisplay}});
    // The program's temporary folder, where a stand-in for a runtime folder could be left.
    const QString temporary = folder.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(temporary));
    QProcess program;
    program.setProcessEnvironment(
        environment(folder.path(), variables + QStringList {"TMPDIR=" + temporary}));
    program.start(QStringLiteral(YUGEPOT_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(60000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
        QStringLiteral("ユゲポット: 画面に接続できません (%1)\n").arg(where));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    // Nothing was saved on the way out, nor left in the temporary folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_DisplayGuard::platformChoice_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("platform");

    const QString absent = unusedDisplay();
    const QStringList wayland {"WAYLAND_DISPLAY=<wayland>", "XDG_RUNTIME_DIR=<runtime>"};
    const QStringList noCompositor {
        "WAYLAND_DISPLAY=wayland-yugepot-test", "XDG_RUNTIME_DIR=<tmp>"};
    const QStringList x {"DISPLAY=<x>", "XAUTHORITY=<auth>"};
    QTest::newRow("both, X opens") << x + wayland << QStringList() << QByteArray("xcb");
    QTest::newRow("both, X refuses without its authority")
        << QStringList {"DISPLAY=<x>"} + wayland << QStringList() << QByteArray("wayland;xcb");
    QTest::newRow("both, no X server there") << QStringList {"DISPLAY=" + absent} + wayland
                                             << QStringList() << QByteArray("wayland;xcb");
    QTest::newRow("both, -display names the X server that opens")
        << QStringList {"DISPLAY=" + absent, "XAUTHORITY=<auth>"} + wayland
        << QStringList {"-display", "<x>"} << QByteArray("xcb");
    QTest::newRow("both, neither opens")
        << QStringList {"DISPLAY=" + absent} + noCompositor << QStringList() << QByteArray();
    QTest::newRow("the user chose a platform")
        << QStringList {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + absent} + wayland << QStringList()
        << QByteArray();
    QTest::newRow("the user chose a platform as an argument") << QStringList {"DISPLAY=" + absent}
            + wayland << QStringList {"-platform", "xcb"} << QByteArray();
    QTest::newRow("X only") << x << QStringList() << QByteArray();
    QTest::newRow("X only, refusing")
        << QStringList {"DISPLAY=<x>"} << QStringList() << QByteArray();
    QTest::newRow("Wayland only") << wayland << QStringList() << QByteArray();
}

void tst_DisplayGuard::platformChoice()
{
    QFETCH(QStringList, variables);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, platform);

    QTemporaryDir folder;
    const QHash<QString, QString> values {{"<tmp>", folder.path()}, {"<x>", xDisplay},
        {"<auth>", xAuthority}, {"<runtime>", runtime}, {"<wayland>", wayland}};
    EnvironmentChange change;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
             "XAUTHORITY", "XDG_SESSION_TYPE"})
        change.set(name, QString());
    change.set("HOME", folder.path());
    for (const QString &variable : filledIn(variables, values))
        change.set(variable.section(QLatin1Char('='), 0, 0).toLatin1(),
            variable.section(QLatin1Char('='), 1));
    QList<QByteArray> words {"yugepot"};
    for (const QString &argument : filledIn(arguments, values))
        words.append(argument.toLocal8Bit());
    QList<char *> argv;
    for (QByteArray &word : words)
        argv.append(word.data());

    // The look at the X display is one connection and no request: it never holds up the start.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(PreferredPlatform(int(argv.size()), argv.data()), platform);
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed()) + " ms"));
}

// The real program where the X display cannot be opened and the Wayland display can, as in a
// GNOME Wayland session started without XAUTHORITY or with a DISPLAY of no server: it runs, on
// Wayland. Where both open, on X. The Wayland library's own log tells where the window went.
void tst_DisplayGuard::runsWhereADisplayOpens_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<bool>("onWayland");

    const QStringList session {"WAYLAND_DISPLAY=<wayland>", "XDG_RUNTIME_DIR=<runtime>",
        "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=GNOME"};
    QTest::newRow("X server refusing without its authority: Wayland")
        << QStringList {"DISPLAY=<x>"} + session << true;
    QTest::newRow("no X server there: Wayland")
        << QStringList {"DISPLAY=" + unusedDisplay()} + session << true;
    QTest::newRow("X server opening: X")
        << QStringList {"DISPLAY=<x>", "XAUTHORITY=<auth>"} + session << false;
}

void tst_DisplayGuard::runsWhereADisplayOpens()
{
    QFETCH(QStringList, variables);
    QFETCH(bool, onWayland);

    QTemporaryDir folder;
    variables = filledIn(variables,
        {{"<x>", xDisplay}, {"<auth>", xAuthority}, {"<runtime>", runtime},
            {"<wayland>", wayland}});
    QProcess program;
    program.setProcessEnvironment(
        environment(folder.path(), variables + QStringList {"WAYLAND_DEBUG=client"}));
    program.start(QStringLiteral(YUGEPOT_PROGRAM));
    QVERIFY(program.waitForStarted());

    // The main window shows, titled, on the one display or the other.
    QProcessEnvironment onX = QProcessEnvironment::systemEnvironment();
    onX.insert(QStringLiteral("DISPLAY"), xDisplay);
    onX.insert(QStringLiteral("XAUTHORITY"), xAuthority);
    auto windowOnX = [&onX] {
        QProcess tree;
        tree.setProcessEnvironment(onX);
        tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        return tree.waitForFinished(60000)
            && QString::fromUtf8(tree.readAllStandardOutput())
                   .contains(QStringLiteral("\"ユゲポット\""));
    };
    QByteArray errors;
    const QByteArray titled = "set_title(\"ユゲポット\")";
    QTRY_VERIFY_WITH_TIMEOUT((errors += program.readAllStandardError()).contains(titled)
            || windowOnX() || program.state() != QProcess::Running,
        60000);
    QCOMPARE(program.state(), QProcess::Running);
    QCOMPARE(errors.contains(titled), onWayland);
    QCOMPARE(windowOnX(), !onWayland);
    QVERIFY(!errors.contains("画面に接続できません"));
    program.kill();
    program.waitForFinished();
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
