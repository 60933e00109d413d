/*
 * Checks what a LauncherEntry sends over D-Bus as a countdown runs, an alarm goes off and the
 * entry goes away. The one bus starts before the first test and delivers the updates to a slot,
 * which appends them to a list emptied before each run. The tests create a launcher in a scope of
 * its own or end it by hand, wait for the connection where the result depends on it, and then wait
 * for the list to reach an expected length. Leaving the scope counts too, since a connected
 * launcher that has shown something sends one more update as it is destroyed. Pausing and resuming
 * the bus stands in for one that is slow or hangs.
 */
#include "LauncherBus.h"
#include "LauncherEntry.h"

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
    // Qt Test calls this before each data row as well as before each plain test, so update counts
    // start from zero in every row.
    void init();
    void countAndProgress_data();
    void countAndProgress();
    void ticksSendOnlyChanges_data();
    void ticksSendOnlyChanges();
    void alarmShowsTheFullBarWithoutCount_data();
    void alarmShowsTheFullBarWithoutCount();
    void withoutASessionBus();
    void busThatDoesNotAnswer();
    void busThatAnswersLate();
    void dockAsksWhatIsShown();
    void answersWithin_data();
    void answersWithin();

public slots:
    // Kept out of the private slots because Qt Test runs those as tests. It still has to be a
    // slot, as the bus is given it by name through SLOT().
    void record(const QDBusMessage &message);

private:
    // Shared by all tests, so one that pauses it has to resume it before the next test needs an
    // answer.
    LauncherBus bus;
    // In order of arrival, so first() is the earliest update and last() the newest.
    QList<QDBusMessage> updates;
};

namespace {

const QString DesktopFileId = LauncherBus::DesktopFileId;
const QString AppUri = LauncherBus::AppUri;
const auto propertiesOf = LauncherBus::propertiesOf;

} // namespace

void tst_LauncherEntry::initTestCase()
{
    // If this fails, Qt Test runs none of the test functions.
    QVERIFY(bus.start(this, SLOT(record(QDBusMessage))));
}

void tst_LauncherEntry::cleanupTestCase() { }

void tst_LauncherEntry::init()
{
    QStandardPaths::setTestModeEnabled(true);
    updates.clear();
}

void tst_LauncherEntry::record(const QDBusMessage &message)
{
    // Runs while the event loop does, which is why the tests wait with QTRY_COMPARE rather than
    // look at the list straight after a call.
    updates.append(message);
}

void tst_LauncherEntry::countAndProgress_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<double>("progress");
    QTest::addColumn<qint64>("count");

    // Progress is the elapsed share cut down to whole hundredths, and count is the minutes left,
    // rounded up. With 241 of 300 seconds left, 59 / 300 = 0.196 gives 0.19, and 241 / 60 gives 5;
    // one second later it is 0.2 and 4.
    QTest::newRow("start of 5 minutes") << 300 << 300 << 0.0 << qint64(5);
    QTest::newRow("a second gone") << 300 << 299 << 0.0 << qint64(5);
    QTest::newRow("4 minutes and a second left") << 300 << 241 << 0.19 << qint64(5);
    QTest::newRow("4 minutes left") << 300 << 240 << 0.2 << qint64(4);
    QTest::newRow("last second") << 300 << 1 << 0.99 << qint64(1);
    QTest::newRow("time up") << 300 << 0 << 1.0 << qint64(0);
    // A tick past the end gives the same figures as time up: neither does the progress exceed 1
    // nor the count drop below 0.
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
        LauncherEntry launcher(DesktopFileId, bus.address());
        // Without this wait the launcher could be destroyed before the bus has answered, and then
        // neither update would be sent.
        QCOMPARE(launcher.waitForBus(60000), LauncherEntry::Bus::Connected);
        launcher.showCountdown(total, remaining);
    }
    // One update for the countdown and one for the launcher's destruction at the end of the block.
    QTRY_COMPARE(updates.size(), 2);
    const QDBusMessage &shown = updates.first();
    QCOMPARE(shown.path(), QStringLiteral("/io/github/yugepot/YugePot/LauncherEntry"));
    QCOMPARE(shown.signature(), QStringLiteral("sa{sv}"));
    QCOMPARE(shown.arguments().value(0).toString(), AppUri);
    const QVariantMap expected {{QStringLiteral("progress"), progress},
        {QStringLiteral("progress-visible"), true}, {QStringLiteral("count"), count},
        {QStringLiteral("count-visible"), true}, {QStringLiteral("urgent"), false}};
    QCOMPARE(propertiesOf(shown), expected);
    // QVariant compares numbers by value across integer types, so the map comparison alone would
    // let a 32-bit count pass. The type matters because it decides the D-Bus type on the wire.
    QCOMPARE(propertiesOf(shown).value(QStringLiteral("count")).metaType(),
        QMetaType::fromType<qint64>());
    // Going away takes it all back.
    const QVariantMap cleared {{QStringLiteral("progress-visible"), false},
        {QStringLiteral("count-visible"), false}, {QStringLiteral("urgent"), false}};
    QCOMPARE(propertiesOf(updates.last()), cleared);
}

void tst_LauncherEntry::ticksSendOnlyChanges_data()
{
    QTest::addColumn<bool>("alarmBetween");
    QTest::newRow("the same countdown after the alarm") << true;
    QTest::newRow("the same countdown after taking it back") << false;
}

void tst_LauncherEntry::ticksSendOnlyChanges()
{
    QFETCH(bool, alarmBetween);
    {
        LauncherEntry launcher(DesktopFileId, bus.address());
        QCOMPARE(launcher.waitForBus(60000), LauncherEntry::Bus::Connected);
        // Five ticks a second: only those that move the progress or the count send anything.
        for (int tick = 0; tick < 5; ++tick)
            launcher.showCountdown(300, 150);
        // 151 / 300 = 0.503 is still 0.50 and the count is still 3, so this tick sends nothing.
        // The next one reaches 153 / 300 = 0.51 and sends the progress alone.
        launcher.showCountdown(300, 149);
        launcher.showCountdown(300, 147);
        QTRY_COMPARE(updates.size(), 2);
        QCOMPARE(propertiesOf(updates.last()), QVariantMap({{QStringLiteral("progress"), 0.51}}));

        // Whatever was sent in between, the countdown shown again is sent as it stands, even
        // where its figures are those of its last tick.
        if (alarmBetween)
            launcher.showAlarm();
        else
            launcher.clear();
        // These are the figures of the last tick, 0.51 and 3. Comparing with that tick alone would
        // send nothing and leave the dock on the alarm or on a hidden entry.
        launcher.showCountdown(300, 147);
        QTRY_COMPARE(updates.size(), 4);
        // What a dock that heard every update shows.
        QVariantMap shown;
        // Later values replace earlier ones under the same key, and keys an update leaves out keep
        // what they had.
        for (const QDBusMessage &update : std::as_const(updates))
            shown.insert(propertiesOf(update));
        QCOMPARE(shown,
            QVariantMap({{QStringLiteral("progress"), 0.51},
                {QStringLiteral("progress-visible"), true}, {QStringLiteral("count"), qint64(3)},
                {QStringLiteral("count-visible"), true}, {QStringLiteral("urgent"), false}}));
    }
    QTRY_COMPARE(updates.size(), 5);
}

void tst_LauncherEntry::alarmShowsTheFullBarWithoutCount_data()
{
    QTest::addColumn<int>("lastRemaining");
    // Here the count is 1 when the alarm comes. In the next row the bar is already full and the
    // count 0, and in the last row -1 makes the test skip the countdown.
    QTest::newRow("after a tick with a minute's count") << 59;
    QTest::newRow("after the last tick, count already 0") << 0;
    QTest::newRow("with no countdown shown before") << -1;
}

void tst_LauncherEntry::alarmShowsTheFullBarWithoutCount()
{
    QFETCH(int, lastRemaining);
    {
        LauncherEntry launcher(DesktopFileId, bus.address());
        QCOMPARE(launcher.waitForBus(60000), LauncherEntry::Bus::Connected);
        if (lastRemaining >= 0)
            launcher.showCountdown(60, lastRemaining);
        launcher.showAlarm();
        // The alarm is one update, after the countdown's if there was one; destruction then adds
        // another.
        QTRY_COMPARE(updates.size(), lastRemaining >= 0 ? 2 : 1);
        // What a dock that heard every update shows: no minutes on the badge, the bar full, and
        // the entry asking for attention.
        QVariantMap shown;
        for (const QDBusMessage &update : std::as_const(updates))
            shown.insert(propertiesOf(update));
        QCOMPARE(shown.value(QStringLiteral("count-visible")), QVariant(false));
        QCOMPARE(shown.value(QStringLiteral("progress")), QVariant(1.0));
        QCOMPARE(shown.value(QStringLiteral("progress-visible")), QVariant(true));
        QCOMPARE(shown.value(QStringLiteral("urgent")), QVariant(true));
    }
    QTRY_COMPARE(updates.size(), lastRemaining >= 0 ? 3 : 2);
}

void tst_LauncherEntry::withoutASessionBus()
{
    // The pattern matches any warning with text in it, so running without a bus has to be silent
    // as well as harmless.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    for (const QString &address :
        {QString(), QStringLiteral("unix:path=") + bus.path() + QStringLiteral("/no-bus")}) {
        LauncherEntry launcher(DesktopFileId, address);
        QCOMPARE(launcher.waitForBus(60000), LauncherEntry::Bus::None);
        launcher.showCountdown(60, 30);
        launcher.showAlarm();
    }
    QCOMPARE(updates.size(), 0);
}

void tst_LauncherEntry::busThatDoesNotAnswer()
{
    // A bus that is there but stopped: nothing waits for it, not even the end, and once it
    // answers after all there is nothing left to tell it.
    bus.pause();
    {
        LauncherEntry launcher(DesktopFileId, bus.address());
        // A timeout of 0 asks for the state without waiting, and the paused bus has not answered
        // yet.
        QCOMPARE(launcher.waitForBus(0), LauncherEntry::Bus::Waiting);
        launcher.showCountdown(300, 150);
        launcher.showAlarm();
        launcher.clear();
    }
    bus.resume();
    {
        LauncherEntry later(DesktopFileId, bus.address());
        QCOMPARE(later.waitForBus(60000), LauncherEntry::Bus::Connected);
        later.showCountdown(60, 60);
        // Waiting inside the block pins down the first update before destruction adds the second.
        // Anything left over from the earlier launcher would push the count too high.
        QTRY_COMPARE(updates.size(), 1);
    }
    // Its own update and its taking back, and nothing of the first one's.
    QTRY_COMPARE(updates.size(), 2);
    // The service of a received signal is its sender's unique connection name, so equal names mean
    // that both updates came from the same launcher.
    for (const QDBusMessage &update : std::as_const(updates))
        QCOMPARE(update.service(), updates.first().service());
}

void tst_LauncherEntry::busThatAnswersLate()
{
    // What was asked for while the bus kept the connection waiting goes out as one update of
    // where things stand once it answers.
    bus.pause();
    {
        LauncherEntry launcher(DesktopFileId, bus.address());
        // This state is replaced before the bus answers, so it must not show up: the single update
        // below has 0.5 and 3, not 0.0 and 5.
        launcher.showCountdown(300, 300);
        launcher.showCountdown(300, 150);
        QCOMPARE(launcher.waitForBus(0), LauncherEntry::Bus::Waiting);
        bus.resume();
        QCOMPARE(launcher.waitForBus(60000), LauncherEntry::Bus::Connected);
        QTRY_COMPARE(updates.size(), 1);
        QCOMPARE(propertiesOf(updates.first()),
            QVariantMap({{QStringLiteral("progress"), 0.5},
                {QStringLiteral("progress-visible"), true}, {QStringLiteral("count"), qint64(3)},
                {QStringLiteral("count-visible"), true}, {QStringLiteral("urgent"), false}}));
        launcher.showAlarm();
        QTRY_COMPARE(updates.size(), 2);
        // Only differences go out once connected: progress-visible is missing because it was
        // already true.
        QCOMPARE(propertiesOf(updates.last()),
            QVariantMap({{QStringLiteral("progress"), 1.0},
                {QStringLiteral("count-visible"), false}, {QStringLiteral("urgent"), true}}));
    }
    QTRY_COMPARE(updates.size(), 3);
}

void tst_LauncherEntry::dockAsksWhatIsShown()
{
    // Held by pointer so that the test can end the launcher at a chosen point and see its last
    // update.
    auto launcher = std::make_unique<LauncherEntry>(DesktopFileId, bus.address());
    launcher->showCountdown(60, 30);
    // The query is addressed to the sender of this update, so it has to arrive first.
    QTRY_COMPARE(updates.size(), 1);
    QDBusMessage query = QDBusMessage::createMethodCall(updates.first().service(),
        QStringLiteral("/io/github/yugepot/YugePot/LauncherEntry"), LauncherBus::Interface,
        QStringLiteral("Query"));
    // The launcher lives in this same process, so the call is asynchronous and the event loop
    // keeps running while the answer is awaited.
    const QDBusPendingCall pending = bus.recorder().asyncCall(query);
    QTRY_VERIFY(pending.isFinished());
    const QDBusMessage answer = pending.reply();
    // Checked before the type so that a failure prints the error text.
    QCOMPARE(answer.errorMessage(), QString());
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(answer.signature(), QStringLiteral("sa{sv}"));
    QCOMPARE(answer.arguments().value(0).toString(), AppUri);
    // The first update carries the full state, so the answer to a query has to equal it.
    QCOMPARE(propertiesOf(answer), propertiesOf(updates.first()));
    // Anything else it does not answer to.
    const QDBusMessage other = bus.recorder().call(QDBusMessage::createMethodCall(
        updates.first().service(), QStringLiteral("/io/github/yugepot/YugePot/LauncherEntry"),
        LauncherBus::Interface, QStringLiteral("Frobnicate")));
    QCOMPARE(other.type(), QDBusMessage::ErrorMessage);
    launcher.reset();
    QTRY_COMPARE(updates.size(), 2);
}

void tst_LauncherEntry::answersWithin_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("answers");
    QTest::newRow("a bus that answers") << "bus" << false << true;
    QTest::newRow("a bus stopped since it took the connection") << "bus" << true << false;
    QTest::newRow("no bus") << "" << false << false;
    QTest::newRow("a socket nobody listens on") << "no-bus" << false << false;
}

void tst_LauncherEntry::answersWithin()
{
    QFETCH(QString, where);
    QFETCH(bool, stopped);
    QFETCH(bool, answers);
    // A name other than "bus" becomes a socket path in the bus's directory, where "no-bus" has no
    // listener.
    const QString address = where == QLatin1String("bus") ? bus.address()
        : where.isEmpty()                                 ? QString()
                          : QStringLiteral("unix:path=") + bus.path() + QLatin1Char('/') + where;
    LauncherEntry launcher(DesktopFileId, address);
    // The connection has to be settled, made or given up, before the bus is paused; otherwise the
    // row would test a connection still waiting instead of one that went quiet.
    QVERIFY(launcher.waitForBus(60000) != LauncherEntry::Bus::Waiting);
    if (stopped)
        bus.pause();
    // A bus that answers does so in a moment, however loaded the machine; a stopped one never.
    QCOMPARE(launcher.answersWithin(stopped ? 300 : 60000), answers);
    if (stopped) {
        // Once it runs again it answers the call it had, and the next.
        bus.resume();
        // The earlier call ran out of time while the bus was stopped; that must not keep a later
        // one from succeeding.
        QVERIFY(launcher.answersWithin(60000));
    }
}

QTEST_MAIN(tst_LauncherEntry)
#include "tst_LauncherEntry.moc"
