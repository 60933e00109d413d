#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

// The countdown on the program's launcher, for the task managers and docks that draw progress
// and a count on a launcher's icon (KDE Plasma's, Ubuntu's dock): the part of the time gone,
// the minutes left, and a call for attention at the alarm. Without a session bus it does
// nothing. What it showed is taken back when it goes.
class LauncherEntry : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.Unity.LauncherEntry")
public:
    // desktopFileId names the launcher, as in "io.github.yugepot.YugePot.desktop".
    LauncherEntry(const QString &desktopFileId, QDBusConnection bus);
    ~LauncherEntry() override;

    // Sends only what changed since the last call: the progress in whole hundredths, the
    // minutes left rounded up.
    void showCountdown(int totalSeconds, int remainingSeconds);
    void showAlarm();
    void clear();

public slots:
    // Lets a dock that starts during a countdown ask for what it missed.
    QString Query(QVariantMap &properties) const;

private:
    // Only what differs from what was shown, unless whole.
    void send(const QVariantMap &changed, bool whole = false);

    QDBusConnection bus;
    QString appUri;
    QVariantMap shown;
};
