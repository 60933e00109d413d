#pragma once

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

// The line printed when no display can be opened, naming the displays the platforms Qt was to
// try would have used.
std::string NoDisplayMessage(int argc, char **argv);
