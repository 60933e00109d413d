/*
 * Checks what a LauncherEntry sends over D-Bus for a countdown. LauncherBus starts a private
 * dbus-daemon with two connections: the entry sends on one, and the other hands each update to
 * record(), which appends it to updates. Messages arrive through the event loop, so a test has to
 * wait for them before it looks at the list. Without a bus, the entry must stay silent.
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
    void init();
    void countAndProgress_data();
    void countAndProgress();
    void withoutASessionBus();

public slots:
    void record(const QDBusMessage &message);

private:
    QDBusConnection sender() const { return bus.sender(); }

    LauncherBus bus;
    // In order of arrival, for the current row only. init() empties it, as the tests compare its
    // exact size.
    QList<QDBusMessage> updates;
};

namespace {

const QString DesktopFileId = LauncherBus::DesktopFileId;
const QString AppUri = LauncherBus::AppUri;
const auto propertiesOf = LauncherBus::propertiesOf;

} // namespace

void tst_LauncherEntry::initTestCase()
{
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
    updates.append(message);
}

void tst_LauncherEntry::countAndProgress_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<double>("progress");
    QTest::addColumn<qint64>("count");

    // Minutes are rounded up: 241 seconds count as 5 and 240 as 4. Progress is cut to hundredths,
    // not rounded: 59 / 300 is 0.196 and gives 0.19, 299 / 300 gives 0.99. Below zero the time
    // left counts as zero.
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
        // The inner block ends the entry's life, and its destructor sends the second update.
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
    // Variants holding an int and a qint64 of the same value compare equal, so the map comparison
    // above would not notice a wrong type on the wire.
    QCOMPARE(propertiesOf(shown).value(QStringLiteral("count")).metaType(),
        QMetaType::fromType<qint64>());
    // Going away takes it all back.
    const QVariantMap cleared {{QStringLiteral("progress-visible"), false},
        {QStringLiteral("count-visible"), false}, {QStringLiteral("urgent"), false}};
    QCOMPARE(propertiesOf(updates.last()), cleared);
}

void tst_LauncherEntry::withoutASessionBus()
{
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + bus.path() + QStringLiteral("/no-bus"),
        QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    // The pattern matches any warning that has text, so trying to send on the dead connection may
    // not even log a complaint.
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
