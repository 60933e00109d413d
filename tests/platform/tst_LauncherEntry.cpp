#include "FakeServices.h"
#include "Form1.h"
#include "Form3.h"
#include "LauncherEntry.h"
#include "MainModule.h"
#include "SettingsFileStorage.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The countdown as task managers and docks receive it, on a session bus of the test's own.
class tst_LauncherEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void countAndProgress_data();
    void countAndProgress();
    void countdownOnTheLauncher();
    void withoutASessionBus();

public slots:
    void record(const QDBusMessage &message);

private:
    QDBusConnection sender() const { return QDBusConnection(QStringLiteral("sender")); }

    QTemporaryDir folder;
    QProcess daemon;
    QList<QDBusMessage> updates;
};

namespace {

const QString Interface = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString DesktopFileId = QStringLiteral("io.github.yugepot.YugePot.desktop");
const QString AppUri = QStringLiteral("application://io.github.yugepot.YugePot.desktop");

QVariantMap propertiesOf(const QDBusMessage &message)
{
    return qdbus_cast<QVariantMap>(message.arguments().value(1));
}

QVariantMap shownAt(double progress, qint64 count)
{
    return {{QStringLiteral("progress"), progress}, {QStringLiteral("count"), count}};
}

} // namespace

void tst_LauncherEntry::initTestCase()
{
    const QString socket = folder.filePath(QStringLiteral("bus"));
    daemon.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
            QStringLiteral("--address=unix:path=") + socket});
    QVERIFY2(daemon.waitForStarted(), "dbus-daemon (Debian package dbus-daemon) does not start");
    QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 30000);
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("sender")).isConnected());
    QDBusConnection recorder = QDBusConnection::connectToBus(address, QStringLiteral("recorder"));
    QVERIFY(recorder.isConnected());
    QVERIFY(recorder.connect(QString(), QString(), Interface, QStringLiteral("Update"), this,
        SLOT(record(QDBusMessage))));
}

void tst_LauncherEntry::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("sender"));
    QDBusConnection::disconnectFromBus(QStringLiteral("recorder"));
    daemon.terminate();
    daemon.waitForFinished();
}

void tst_LauncherEntry::init()
{
    QStandardPaths::setTestModeEnabled(true);
    updates.clear();
}

void tst_LauncherEntry::record(const QDBusMessage &message)
{
    updates.append(message);
}

void tst_LauncherEntry::countAndProgress_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<double>("progress");
    QTest::addColumn<qint64>("count");

    QTest::newRow("start of 5 minutes") << 300 << 300 << 0.0 << qint64(5);
    QTest::newRow("a second gone") << 300 << 299 << 0.0 << qint64(5);
    QTest::newRow("4 minutes and a second left") << 300 << 241 << 0.19 << qint64(5);
    QTest::newRow("4 minutes left") << 300 << 240 << 0.2 << qint64(4);
    QTest::newRow("last second") << 300 << 1 << 0.99 << qint64(1);
    QTest::newRow("time up") << 300 << 0 << 1.0 << qint64(0);
    QTest::newRow("late tick") << 300 << -1 << 1.0 << qint64(0);
    QTest::newRow("half of 1 minute") << 60 << 30 << 0.5 << qint64(1);
}

void tst_LauncherEntry::countAndProgress()
{
    QFETCH(int, total);
    QFETCH(int, remaining);
    QFETCH(double, progress);
    QFETCH(qint64, count);

    {
        LauncherEntry launcher(DesktopFileId, sender());
        launcher.showCountdown(total, remaining);
    }
    QTRY_COMPARE(updates.size(), 2);
    const QDBusMessage &shown = updates.first();
    QCOMPARE(shown.path(), QStringLiteral("/io/github/yugepot/YugePot/LauncherEntry"));
    QCOMPARE(shown.signature(), QStringLiteral("sa{sv}"));
    QCOMPARE(shown.arguments().value(0).toString(), AppUri);
    const QVariantMap expected {{QStringLiteral("progress"), progress},
        {QStringLiteral("progress-visible"), true}, {QStringLiteral("count"), count},
        {QStringLiteral("count-visible"), true}, {QStringLiteral("urgent"), false}};
    QCOMPARE(propertiesOf(shown), expected);
    QCOMPARE(propertiesOf(shown).value(QStringLiteral("count")).metaType(),
        QMetaType::fromType<qint64>());
    // Going away takes it all back.
    const QVariantMap cleared {{QStringLiteral("progress-visible"), false},
        {QStringLiteral("count-visible"), false}, {QStringLiteral("urgent"), false}};
    QCOMPARE(propertiesOf(updates.last()), cleared);
}

// A one-minute countdown driven by the main window on a clock the test moves: only changes are
// sent, the alarm calls for attention, and the end takes everything back.
void tst_LauncherEntry::countdownOnTheLauncher()
{
    QTemporaryDir settings;
    FakePlayer player;
    FakeFolder data {"/opt/yugepot"};
    FakeClock time {12 * 3600};
    SettingsFileStorage storage(settings.filePath(QStringLiteral("YugePot.ini")).toStdString());
    MainModule module(storage, player, data);
    auto launcher = std::make_unique<LauncherEntry>(DesktopFileId, sender());
    std::unique_ptr<Form3> alarm;
    QPointer<Form1> form = new Form1(module, time.clock());
    form->Launcher = launcher.get();
    form->EndProgram = [] {};
    form->AdoptAlarm = [&alarm](std::unique_ptr<Form3> shown) {
        shown->EndProgram = [] {};
        alarm = std::move(shown);
    };
    form->show();
    form->findChild<QRadioButton *>(QStringLiteral("Option1"))->setChecked(true);
    QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);

    QTRY_COMPARE(updates.size(), 1);
    QCOMPARE(propertiesOf(updates.at(0)),
        QVariantMap({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), true},
            {QStringLiteral("count"), qint64(1)}, {QStringLiteral("count-visible"), true},
            {QStringLiteral("urgent"), false}}));

    // A dock that starts now asks for what is shown.
    QDBusMessage query = QDBusMessage::createMethodCall(sender().baseService(),
        QStringLiteral("/io/github/yugepot/YugePot/LauncherEntry"), Interface,
        QStringLiteral("Query"));
    // Asked without blocking: this same thread answers it.
    const QDBusPendingCall pending = QDBusConnection(QStringLiteral("recorder")).asyncCall(query);
    QTRY_VERIFY(pending.isFinished());
    const QDBusMessage answer = pending.reply();
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(answer.arguments().value(0).toString(), AppUri);
    QCOMPARE(propertiesOf(answer), propertiesOf(updates.at(0)));

    // Ticks that change nothing send nothing: the next update is the next second's.
    const qint16 frame = form->IconFrame;
    QTRY_VERIFY(form->IconFrame != frame && form->IconFrame != (frame + 1) % 6);
    for (const int second : {1, 30, 59}) {
        const int sent = updates.size();
        time.now = 12 * 3600 + second;
        QTRY_COMPARE(updates.size(), sent + 1);
    }
    QCOMPARE(propertiesOf(updates.at(1)), QVariantMap({{QStringLiteral("progress"), 0.01}}));
    QCOMPARE(propertiesOf(updates.at(2)), QVariantMap({{QStringLiteral("progress"), 0.5}}));
    QCOMPARE(propertiesOf(updates.at(3)), QVariantMap({{QStringLiteral("progress"), 0.98}}));

    time.now = 12 * 3600 + 60;
    QTRY_VERIFY(alarm);
    QTRY_COMPARE(updates.size(), 6);
    QCOMPARE(propertiesOf(updates.at(4)), shownAt(1.0, 0));
    QCOMPARE(propertiesOf(updates.at(5)), QVariantMap({{QStringLiteral("urgent"), true}}));

    // The program ends after the alarm is acknowledged, and the launcher goes with it.
    alarm.reset();
    launcher.reset();
    QTRY_COMPARE(updates.size(), 7);
    QCOMPARE(propertiesOf(updates.at(6)),
        QVariantMap({{QStringLiteral("progress-visible"), false},
            {QStringLiteral("count-visible"), false}, {QStringLiteral("urgent"), false}}));
    for (const QDBusMessage &update : std::as_const(updates))
        QCOMPARE(update.arguments().value(0).toString(), AppUri);
    delete form;
}

void tst_LauncherEntry::withoutASessionBus()
{
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")),
        QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    {
        LauncherEntry launcher(DesktopFileId, none);
        launcher.showCountdown(60, 30);
        launcher.showAlarm();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    QCOMPARE(updates.size(), 0);
}

QTEST_MAIN(tst_LauncherEntry)
#include "tst_LauncherEntry.moc"
