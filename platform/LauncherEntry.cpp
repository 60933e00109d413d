#include "LauncherEntry.h"

#include <QDBusMessage>
#include <QtGlobal>

namespace {

const QString ObjectPath = QStringLiteral("/io/github/yugepot/YugePot/LauncherEntry");

} // namespace

LauncherEntry::LauncherEntry(const QString &desktopFileId, QDBusConnection bus)
    : bus(std::move(bus))
    , appUri(QStringLiteral("application://") + desktopFileId)
{
    if (this->bus.isConnected())
        this->bus.registerObject(ObjectPath, this, QDBusConnection::ExportAllSlots);
}

LauncherEntry::~LauncherEntry()
{
    clear();
    if (!bus.isConnected())
        return;
    bus.unregisterObject(ObjectPath);
    // Signals leave on the connection's own thread; the bus's answer to a call sent after
    // them means they are out before the program ends.
    if (!shown.isEmpty())
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                     QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
            QDBus::Block, 2000);
}

void LauncherEntry::showCountdown(int totalSeconds, int remainingSeconds)
{
    const int left = qBound(0, remainingSeconds, totalSeconds);
    const int hundredths = totalSeconds > 0 ? (totalSeconds - left) * 100 / totalSeconds : 0;
    send({
        {QStringLiteral("progress"), hundredths / 100.0},
        {QStringLiteral("progress-visible"), true},
        {QStringLiteral("count"), qint64((left + 59) / 60)},
        {QStringLiteral("count-visible"), true},
        {QStringLiteral("urgent"), false},
    });
}

void LauncherEntry::showAlarm()
{
    send({
        {QStringLiteral("progress"), 1.0},
        {QStringLiteral("progress-visible"), true},
        {QStringLiteral("count"), qint64(0)},
        {QStringLiteral("count-visible"), true},
        {QStringLiteral("urgent"), true},
    });
}

void LauncherEntry::clear()
{
    // Nothing to take back when nothing was shown.
    if (shown.isEmpty())
        return;
    // All of it, for a dock that missed an update.
    send(
        {
            {QStringLiteral("progress-visible"), false},
            {QStringLiteral("count-visible"), false},
            {QStringLiteral("urgent"), false},
        },
        true);
}

QString LauncherEntry::Query(QVariantMap &properties) const
{
    properties = shown;
    return appUri;
}

void LauncherEntry::send(const QVariantMap &changed, bool whole)
{
    if (!bus.isConnected())
        return;
    QVariantMap update;
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        if (whole || shown.value(it.key()) != it.value())
            update.insert(it.key(), it.value());
    }
    if (update.isEmpty())
        return;
    shown.insert(update);
    // Made and queued here, so it still leaves when this object goes right after.
    QDBusMessage signal = QDBusMessage::createSignal(
        ObjectPath, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    signal << appUri << update;
    bus.send(signal);
}
