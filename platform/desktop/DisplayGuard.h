#pragma once

#include <QByteArray>

#include <string>

// Watches the application's construction: where Qt can open no display it would abort with a
// core dump after several lines; instead the program says so in one line and ends with status 1.
// Qt's other messages of that moment are held back and passed on once a display is open.
class DisplayGuard
{
public:
    DisplayGuard(int argc, char **argv);
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard &) = delete;
    DisplayGuard &operator=(const DisplayGuard &) = delete;

    // The display is open: stop watching and pass on what was held back.
    void opened();
};

// The platform the program asks Qt for (QT_QPA_PLATFORM), or an empty text for Qt's own choice.
// Native Wayland cannot keep the alarm above other windows, nor show a window icon, so in a
// session with an X server as well as a Wayland compositor (XWayland) the program runs on X, but
// only where the X display can be opened: it is connected to and closed again, no request sent.
// Where it cannot (no server there, or one that refuses this program without its authority)
// and the compositor can be reached, Wayland is asked for by name, so that Qt does not pass it
// over for X. Where the user chose a platform (QT_QPA_PLATFORM or -platform), or a session has
// only one kind of display, or neither can be opened, Qt chooses as it would.
QByteArray PreferredPlatform(int argc, char **argv);

// The line printed when no display can be opened, naming the displays the platforms Qt was to
// try would have used.
std::string NoDisplayMessage(int argc, char **argv);
