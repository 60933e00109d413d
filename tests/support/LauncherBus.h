#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtTest>

#include <csignal>

// A session bus of the test's own, with two connections on it: "sender", for the launcher entry
// under test, and "recorder", which hands every launcher update sent on the bus to a slot of
// the test taking a QDBusMessage.
class LauncherBus
{
public:
    static inline const QString Interface = QStringLiteral("com.canonical.Unity.LauncherEntry");
    static inline const QString DesktopFileId = QStringLiteral("io.github.yugepot.YugePot.desktop");
    static inline const QString AppUri
        = QStringLiteral("application://io.github.yugepot.YugePot.desktop");

    ~LauncherBus()
    {
        resume();
        QDBusConnection::disconnectFromBus(QStringLiteral("sender"));
        QDBusConnection::disconnectFromBus(QStringLiteral("recorder"));
        daemon.terminate();
        daemon.waitForFinished();
    }

    // Call with QVERIFY: false when the bus could not be had.
    bool start(QObject *receiver, const char *slot)
    {
        const QString socket = folder.filePath(QStringLiteral("bus"));
        daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address"),
                QStringLiteral("--address=unix:path=") + socket});
        if (!daemon.waitForStarted()) {
            qWarning("dbus-daemon (Debian package dbus-daemon) does not start");
            return false;
        }
        if (!QTest::qWaitFor([this] { return daemon.canReadLine(); }, 30000))
            return false;
        busAddress = QString::fromUtf8(daemon.readLine()).trimmed();
        const QString &address = busAddress;
        if (!QDBusConnection::connectToBus(address, QStringLiteral("sender")).isConnected())
            return false;
        QDBusConnection recorder
            = QDBusConnection::connectToBus(address, QStringLiteral("recorder"));
        return recorder.isConnected()
            && recorder.connect(
                QString(), QString(), Interface, QStringLiteral("Update"), receiver, slot);
    }

    QDBusConnection sender() const { return QDBusConnection(QStringLiteral("sender")); }
    QDBusConnection recorder() const { return QDBusConnection(QStringLiteral("recorder")); }
    QString path() const { return folder.path(); }
    QString address() const { return busAddress; }

    // The bus stays, answering nobody, until resumed: a session bus that hangs.
    void pause() { ::kill(pid_t(daemon.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(daemon.processId()), SIGCONT); }

    static QVariantMap propertiesOf(const QDBusMessage &message)
    {
        return qdbus_cast<QVariantMap>(message.arguments().value(1));
    }

    static QVariantMap shownAt(double progress, qint64 count)
    {
        return {{QStringLiteral("progress"), progress}, {QStringLiteral("count"), count}};
    }

private:
    QString busAddress;
    QTemporaryDir folder;
    QProcess daemon;
};
