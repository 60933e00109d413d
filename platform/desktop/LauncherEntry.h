#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

// The countdown on the program's launcher, for the task managers and docks that draw progress
// and a count on a launcher's icon (KDE Plasma's, Ubuntu's dock): the part of the time gone,
// the minutes left, and a call for attention at the alarm. What it showed is taken back when it
// goes. It talks to the session bus on a thread and a connection of its own, so a bus that is
// slow or does not answer at all never holds up the window, the countdown or the exit: what is
// asked for before the bus has taken the connection is sent once it has. Without a session bus
// it does nothing.
class LauncherEntry
{
public:
    // desktopFileId names the launcher, as in "io.github.yugepot.YugePot.desktop"; busAddress
    // is a D-Bus address, empty for none. Connecting starts at once.
    LauncherEntry(const QString &desktopFileId, const QString &busAddress);
    // Takes back what was shown, waiting at most a tenth of a second for it to leave.
    ~LauncherEntry();
    LauncherEntry(const LauncherEntry &) = delete;
    LauncherEntry &operator=(const LauncherEntry &) = delete;

    // The session bus as libdbus finds it, without starting one: DBUS_SESSION_BUS_ADDRESS, or
    // the "bus" socket in XDG_RUNTIME_DIR.
    static QString SessionBusAddress();

    enum class Bus { Waiting, Connected, None };
    // Where the connection stands, waiting up to that long for the bus to answer.
    Bus waitForBus(int milliseconds) const;
    // Whether the bus answers a call on this connection within that long: false while it has
    // not taken the connection, and without one.
    bool answersWithin(int milliseconds) const;

    // Sends only what changed since the last call: the progress in whole hundredths, the
    // minutes left rounded up.
    void showCountdown(int totalSeconds, int remainingSeconds);
    void showAlarm();
    void clear();

    struct Link;

private:
    // Only what differs from what was asked for before, unless whole.
    void send(const QVariantMap &changed, bool whole = false);

    std::shared_ptr<Link> link;
    QVariantMap asked;
    // The progress and count of the last countdown update, while nothing else has been sent
    // since: a tick that changes neither sends nothing and builds nothing.
    bool countdownAsked = false;
    int askedHundredths = 0;
    int askedCount = 0;
};
