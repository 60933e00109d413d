#include "FakeServices.h"
#include "Form1.h"
#include "Form3.h"
#include "MainModule.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>

// Where the main window and the alarm open on a desktop of several monitors: for each layout a
// private test desktop under openbox whose X server is split into the layout's monitors
// (with-desktop --monitor), with the user's pointer and the window the user works in on given
// monitors. The windows are the program's own, run by this same test program on that desktop
// (--scenario), with a clock that the scenario moves, so the alarm comes at once.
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

bool run(const QString &program, const QStringList &arguments, int timeout = 20000)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(timeout) && process.exitStatus() == QProcess::NormalExit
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

    // The window the user works in is there before the program starts.
    QProcess work;
    if (!layout.workOn.isEmpty()) {
        const QRect area = monitorArea(layout, layout.workOn);
        // Quiet: under a UTF-8 locale it warns of a font that Xvfb does not have.
        work.setStandardOutputFile(QProcess::nullDevice());
        work.setStandardErrorFile(QProcess::nullDevice());
        work.start("xterm",
            {"-title", "yugepot-work", "-geometry",
                QStringLiteral("60x15+%1+%2").arg(area.x() + 100).arg(area.y() + 100), "-e",
                "sleep", "600"});
        if (!run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^yugepot-work$"},
                60000))
            return fail("the work window did not show");
    }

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
    work.terminate();
    work.waitForFinished(10000);
    return 0;
}

// ---- The desktop of a layout, for the scenario.

// The arguments of with-desktop that give the layout's screen and monitors, each of them on
// 96 dots per inch.
QStringList desktopOf(const Layout &layout)
{
    QStringList arguments {
        "--screen", QStringLiteral("%1x%2").arg(layout.screen.width()).arg(layout.screen.height())};
    for (const Monitor &monitor : layout.monitors)
        arguments += QStringList {
            "--monitor", (monitor.primary ? "*" : "") + monitor.name + "=" + text(monitor.area)};
    return arguments;
}

} // namespace

void tst_Placement::initTestCase()
{
    for (const char *tool : {"bash", "Xvfb", "xrandr", "openbox", "xterm", "xdotool"}) {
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

    // The layout's own desktop, ended with the scenario; asked to end where the scenario hangs,
    // so that it takes all it started along.
    QProcess scenario;
    scenario.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    scenario.start("bash",
        QStringList {YUGEPOT_WITH_DESKTOP} + desktopOf(wanted)
            + QStringList {"openbox", "--", "env", "QT_QPA_PLATFORM=xcb",
                QCoreApplication::applicationFilePath(), "--scenario", layout});
    if (!scenario.waitForFinished(240000)) {
        scenario.terminate();
        scenario.waitForFinished(20000);
        QFAIL("the scenario did not end");
    }
    QCOMPARE(scenario.exitStatus(), QProcess::NormalExit);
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
