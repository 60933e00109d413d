#pragma once

#include <QByteArray>

class LauncherEntry;

// Qt's own users of the session bus (the accessibility bridge with the first control, the
// system tray's check, a desktop's theme) call it on the GUI thread and wait there until it
// answers, which a stopped bus never does: the window would not come at all. Made before the
// application, this gives the launcher's connection, started just before, a moment to be taken;
// a bus that has not answered by then is hidden from Qt for this run, while the launcher goes on
// waiting for it on a thread of its own. Where the session has no bus at all, Qt is kept from
// starting one for itself.
class SessionBusGuard
{
public:
    explicit SessionBusGuard(const LauncherEntry &launcher);
    SessionBusGuard(const SessionBusGuard &) = delete;
    SessionBusGuard &operator=(const SessionBusGuard &) = delete;

    // The application is made: Qt settles on having no session bus, and the environment is
    // put back as it was for whatever is started from here.
    void opened();

    // Whether what Qt asks of its session bus on the GUI thread comes back at once: it does
    // when Qt has no bus, and otherwise when the bus answers the launcher's connection within
    // AnswerMilliseconds. A bus can stop answering at any time after the start.
    bool answers() const;

    // Twenty times the longest a bus took to answer on a loaded machine (5 ms).
    static constexpr int AnswerMilliseconds = 100;

private:
    const LauncherEntry &launcher;
    // Hidden from Qt for this run.
    bool hiddenFromQt = false;
    bool hidden = false;
    bool wasSet = false;
    QByteArray address;
};
