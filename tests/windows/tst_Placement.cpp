#include "FakeServices.h"
#include "Form1.h"
#include "Form3.h"
#include "MainModule.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>

// Where the main window and the alarm open on a desktop of several monitors: for each layout a
// private X server whose monitors are made with `xrandr --setmonitor` (RandR 1.5, which Qt reads),
// under openbox, with the user's pointer and the window the user works in on given monitors. The
// windows are the program's own, run by this same test program on that server (--scenario),
// with a clock that the scenario moves, so the alarm comes at once.
class tst_Placement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onTheMonitorTheUserWorksOn_data();
    void onTheMonitorTheUserWorksOn();
};

namespace {

struct Monitor
{
    QString name;
    QRect area;
    bool primary;
};

struct Layout
{
    const char *name;
    QSize screen;
    // None: the X server's own single monitor, "screen".
    QList<Monitor> monitors;
    QString pointerAtStart;
    // Where the user drags the main window before はかる (the pointer ends there); none: stays.
    QString dragTo;
    // Where the window is that the user works in while the time runs; none: no other window.
    QString workOn;
    // Where the pointer rests when the time is up; none: where it was.
    QString pointerAtAlarm;
    QString mainOn, alarmOn;
};

QList<Layout> layouts()
{
    const QList<Monitor> sideBySide {
        {"L", {0, 0, 1920, 1080}, false}, {"R", {1920, 0, 1280, 1024}, true}};
    const QList<Monitor> laptop {
        {"E", {0, 0, 1920, 1080}, false}, {"P", {277, 1080, 1366, 768}, true}};
    const QList<Monitor> noneAtOrigin {
        {"S", {0, 176, 1280, 1024}, false}, {"P", {1280, 0, 1920, 1080}, true}};
    return {
        {"one monitor", {1024, 768}, {}, "screen", {}, {}, {}, "screen", "screen"},
        {"side by side, primary right, pointer on R", {3200, 1200}, sideBySide, "R", {}, {}, {},
            "R", "R"},
        {"side by side, working in a window on L, pointer on R", {3200, 1200}, sideBySide, "R", {},
            "L", {}, "R", "L"},
        {"side by side, pointer on L, working in a window on R", {3200, 1200}, sideBySide, "L", {},
            "R", {}, "L", "R"},
        {"side by side, pointer moved from R to L during the countdown", {3200, 1200}, sideBySide,
            "R", {}, {}, "L", "R", "L"},
        {"external screen above a primary laptop panel, working on the laptop", {1920, 1848},
            laptop, "P", {}, "P", {}, "P", "P"},
        {"external screen above a primary laptop panel, pointer on the external", {1920, 1848},
            laptop, "E", {}, {}, {}, "E", "E"},
        {"main window dragged from L to R before start", {3200, 1200}, sideBySide, "L", "R", {}, {},
            "L", "R"},
        {"no monitor at (0,0), pointer and work on the secondary", {3200, 1200}, noneAtOrigin, "S",
            {}, "S", {}, "S", "S"},
    };
}

const Layout *layoutNamed(const QString &name)
{
    static const QList<Layout> all = layouts();
    for (const Layout &layout : all) {
        if (name == QLatin1String(layout.name))
            return &layout;
    }
    return nullptr;
}

QRect monitorArea(const Layout &layout, const QString &name)
{
    if (layout.monitors.isEmpty())
        return QRect(QPoint(0, 0), layout.screen);
    for (const Monitor &monitor : layout.monitors) {
        if (monitor.name == name)
            return monitor.area;
    }
    return QRect();
}

// The monitor that holds the centre of a rectangle.
QString monitorOf(const Layout &layout, const QRect &rect)
{
    if (layout.monitors.isEmpty())
        return QRect(QPoint(0, 0), layout.screen).contains(rect.center()) ? "screen" : "";
    for (const Monitor &monitor : layout.monitors) {
        if (monitor.area.contains(rect.center()))
            return monitor.name;
    }
    return QString();
}

// Where a frame of this size is centred on the area, halves rounded to even as the program does.
QPoint centred(const QRect &area, const QSize &frame)
{
    return {area.left() + int(std::nearbyint((area.width() - frame.width()) / 2.0)),
        area.top() + int(std::nearbyint((area.height() - frame.height()) / 2.0))};
}

QString text(const QRect &rect)
{
    return QStringLiteral("%1x%2+%3+%4")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}

// ---- The scenario, run in a program of its own on the layout's X server.

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool movePointer(const QPoint &point)
{
    return run(
        "xdotool", {"mousemove", "--sync", QString::number(point.x()), QString::number(point.y())});
}

bool frameKnown(const QWidget *window)
{
    return window->frameGeometry() != window->geometry();
}

// Waits until the window manager has framed the window and it has stayed put for a while.
bool settle(QWidget *window)
{
    if (!QTest::qWaitForWindowExposed(window, 20000)) {
        std::fprintf(stderr, "scenario: not exposed\n");
        return false;
    }
    if (!QTest::qWaitFor([window] { return frameKnown(window); }, 20000)) {
        std::fprintf(stderr, "scenario: no frame: %s\n", qPrintable(text(window->geometry())));
        return false;
    }
    QRect last;
    for (int round = 0; round < 100; ++round) {
        const QRect now = window->frameGeometry();
        if (now == last)
            return true;
        last = now;
        QTest::qWait(300);
    }
    return false;
}

// The user takes the window by its title bar and lets it go on the centre of the monitor.
bool drag(QWidget *window, const QRect &monitor)
{
    const QRect frame = window->frameGeometry();
    const QPoint title(frame.center().x(), (frame.top() + window->geometry().top()) / 2);
    const QPoint drop = title + monitor.center() - frame.center();
    const QPoint start = title + QPoint(drop.x() > title.x() ? 20 : -20, 0);
    QStringList steps {"mousemove", "--sync", QString::number(title.x()),
        QString::number(title.y()), "mousedown", "1"};
    for (const QPoint &point : {start, (start + drop) / 2, drop})
        steps += QStringList {"sleep", "0.1", "mousemove", "--sync", QString::number(point.x()),
            QString::number(point.y())};
    steps += QStringList {"sleep", "0.1", "mouseup", "1"};
    return run("xdotool", steps)
        && QTest::qWaitFor(
            [&] { return monitor.contains(window->frameGeometry().center()); }, 20000)
        && settle(window);
}

int fail(const char *what)
{
    std::fprintf(stderr, "scenario: %s\n", what);
    return 2;
}

int runScenario(const Layout &layout)
{
    FakePlayer player;
    FakeFolder folder;
    FakeStorage storage;
    FakeClock time {12 * 3600};
    MainModule module(storage, player, folder);
    std::unique_ptr<Form3> alarm;

    if (!movePointer(monitorArea(layout, layout.pointerAtStart).center()))
        return fail("the pointer did not move");
    QPointer<Form1> form = new Form1(module, time.clock());
    form->EndProgram = [] {};
    form->AdoptAlarm = [&alarm](std::unique_ptr<Form3> shown) {
        shown->EndProgram = [] {};
        alarm = std::move(shown);
    };
    form->show();
    if (!settle(form))
        return fail("the main window did not settle");
    std::printf("main %s\n", qPrintable(text(form->frameGeometry())));

    if (!layout.dragTo.isEmpty()) {
        if (!drag(form, monitorArea(layout, layout.dragTo)))
            return fail("the main window was not dragged");
        std::printf("dragged %s\n", qPrintable(text(form->frameGeometry())));
    }
    form->findChild<QRadioButton *>("Option1")->click();
    form->findChild<QPushButton *>("Command1")->click();
    if (!QTest::qWaitFor([&] { return form->isMinimized(); }, 20000))
        return fail("the main window did not minimise");
    if (!layout.workOn.isEmpty()
        && !run("xdotool", {"search", "--name", "^yugepot-work$", "windowactivate", "--sync"}))
        return fail("the work window was not activated");
    if (!layout.pointerAtAlarm.isEmpty()
        && !movePointer(monitorArea(layout, layout.pointerAtAlarm).center()))
        return fail("the pointer did not move");

    time.now += 60;
    if (!QTest::qWaitFor([&] { return alarm && alarm->isVisible(); }, 20000))
        return fail("no alarm came");
    if (!settle(alarm.get()))
        return fail("the alarm did not settle");
    std::printf("alarm %s\n", qPrintable(text(alarm->frameGeometry())));
    std::fflush(stdout);
    delete form;
    return 0;
}

// ---- The desktop of a layout, for the scenario.

// An X display number that no server has, here or in another program's folders: a client tries
// the abstract socket of a number first, which other programs on the machine share even where they
// see another /tmp, so a number that only this /tmp has free could lead to another's server. Taken
// far above the numbers test servers take from 0 or 99 on (-displayfd, xvfb-run).
int freeDisplay()
{
    QFile unixSockets("/proc/net/unix");
    const QByteArray sockets = unixSockets.open(QIODevice::ReadOnly) ? unixSockets.readAll() : "";
    for (int number = 7000 + int(QCoreApplication::applicationPid() % 1000);; ++number) {
        const QString name = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (!QFile::exists(name) && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            && !sockets.contains(("@" + name + "\n").toLatin1()))
            return number;
    }
}

struct Desktop
{
    QTemporaryDir dir;
    QProcess server, windowManager, work;
    QProcessEnvironment environment;

    ~Desktop()
    {
        // The server last, and asked to end, so that it takes its lock file along.
        for (QProcess *process : {&work, &windowManager, &server}) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    bool start(const Layout &layout)
    {
        environment = QProcessEnvironment::systemEnvironment();
        for (const char *name :
            {"WAYLAND_DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                "QT_SCALE_FACTOR", "QT_FONT_DPI", "QT_QPA_PLATFORMTHEME", "SESSION_MANAGER"})
            environment.remove(QLatin1String(name));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("HOME", dir.path());
        environment.insert("XDG_CONFIG_HOME", dir.path());
        environment.insert("XDG_RUNTIME_DIR", dir.path());
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/yugepot-no-bus");

        // Every output goes to a file: a pipe that nobody reads while the test waits for the
        // scenario would fill and stop the server. -noreset: the monitors stay when xrandr, the
        // last client then, goes.
        server.setStandardErrorFile(dir.filePath("xvfb.log"));
        const int display = freeDisplay();
        server.start("Xvfb",
            {":" + QString::number(display), "-displayfd", "1", "-screen", "0",
                QStringLiteral("%1x%2x24").arg(layout.screen.width()).arg(layout.screen.height()),
                "-nolisten", "tcp", "-noreset"});
        if (!QTest::qWaitFor([this] { return server.canReadLine(); }, 60000)) {
            qWarning("Xvfb did not start on :%d", display);
            return false;
        }
        environment.insert("DISPLAY", ":" + QString::number(display));

        bool first = true;
        for (const Monitor &monitor : layout.monitors) {
            // Physical sizes of 96 dots per inch.
            auto size = [](int pixels, int millimetres) {
                return QStringLiteral("%1/%2").arg(pixels).arg(millimetres);
            };
            const QRect &area = monitor.area;
            const QString geometry = size(area.width(), int(std::lround(area.width() * 25.4 / 96)))
                + "x" + size(area.height(), int(std::lround(area.height() * 25.4 / 96)))
                + QStringLiteral("+%1+%2").arg(area.x()).arg(area.y());
            if (!command("xrandr",
                    {"--setmonitor", (monitor.primary ? "*" : "") + monitor.name, geometry,
                        first ? "screen" : "none"}))
                return false;
            first = false;
        }

        QFile config(dir.filePath("rc.xml"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
)");
        config.close();
        windowManager.setProcessEnvironment(environment);
        windowManager.setStandardOutputFile(dir.filePath("openbox.log"));
        windowManager.setStandardErrorFile(dir.filePath("openbox.log"), QIODevice::Append);
        // Openbox names itself on the root window early in its start, before it takes on windows
        // that ask to be shown; it runs its --startup command once it is done.
        const QString ready = dir.filePath("openbox-ready");
        windowManager.start("openbox",
            {"--sm-disable", "--config-file", config.fileName(), "--startup", "touch " + ready});
        if (!QTest::qWaitFor([&ready] { return QFile::exists(ready); }, 60000)) {
            qWarning("openbox did not start");
            return false;
        }

        if (!layout.workOn.isEmpty()) {
            const QRect area = monitorArea(layout, layout.workOn);
            work.setProcessEnvironment(environment);
            work.setStandardOutputFile(QProcess::nullDevice());
            work.setStandardErrorFile(dir.filePath("xterm.log"));
            work.start("xterm",
                {"-title", "yugepot-work", "-geometry",
                    QStringLiteral("60x15+%1+%2").arg(area.x() + 100).arg(area.y() + 100), "-e",
                    "sleep", "600"});
            if (!command(
                    "xdotool", {"search", "--sync", "--onlyvisible", "--name", "^yugepot-work$"})) {
                qWarning("the work window did not show");
                return false;
            }
        }
        return true;
    }

    // Runs a tool on the layout's X server.
    bool command(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
};

} // namespace

void tst_Placement::initTestCase()
{
    for (const char *tool : {"Xvfb", "xrandr", "openbox", "xterm", "xdotool"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing (scripts/ensure-deps test)").arg(tool)));
    }
}

void tst_Placement::onTheMonitorTheUserWorksOn_data()
{
    QTest::addColumn<QString>("layout");
    for (const Layout &layout : layouts())
        QTest::newRow(layout.name) << QString::fromLatin1(layout.name);
}

void tst_Placement::onTheMonitorTheUserWorksOn()
{
    QFETCH(QString, layout);
    const Layout &wanted = *layoutNamed(layout);

    Desktop desktop;
    QVERIFY(desktop.start(wanted));
    QProcess scenario;
    scenario.setProcessEnvironment(desktop.environment);
    scenario.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    scenario.start(QCoreApplication::applicationFilePath(), {"--scenario", layout});
    QVERIFY(scenario.waitForFinished(120000));
    QCOMPARE(scenario.exitCode(), 0);

    QHash<QString, QRect> placed;
    for (const QByteArray &line : scenario.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 2)
            continue;
        QRegularExpressionMatch match
            = QRegularExpression("^(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)$").match(words[1]);
        if (match.hasMatch())
            placed.insert(QString::fromLatin1(words[0]),
                QRect(match.captured(3).toInt(), match.captured(4).toInt(),
                    match.captured(1).toInt(), match.captured(2).toInt()));
    }
    QVERIFY(placed.contains("main"));
    QVERIFY(placed.contains("alarm"));
    const QRect main = placed.value("main"), alarm = placed.value("alarm");
    qInfo("%s: main window %s on %s, alarm %s on %s", qPrintable(layout), qPrintable(text(main)),
        qPrintable(monitorOf(wanted, main)), qPrintable(text(alarm)),
        qPrintable(monitorOf(wanted, alarm)));

    // Each on its monitor, its frame centred there to the pixel.
    QCOMPARE(monitorOf(wanted, main), wanted.mainOn);
    QCOMPARE(main.topLeft(), centred(monitorArea(wanted, wanted.mainOn), main.size()));
    QCOMPARE(monitorOf(wanted, alarm), wanted.alarmOn);
    QCOMPARE(alarm.topLeft(), centred(monitorArea(wanted, wanted.alarmOn), alarm.size()));
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--scenario") == 0) {
        QApplication app(argc, argv);
        const Layout *layout = layoutNamed(QString::fromLocal8Bit(argv[2]));
        return layout ? runScenario(*layout) : fail("no such layout");
    }
    QApplication app(argc, argv);
    tst_Placement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Placement.moc"
