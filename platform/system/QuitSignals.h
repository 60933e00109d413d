#pragma once

#include <functional>

// A logout (SIGTERM, or SIGHUP with the terminal), Ctrl+C (SIGINT) end the program the way its
// quit button does, from the event loop: a save under way finishes first, the launcher's entry
// is taken back and the settings' lock goes. The handler only notes the signal and writes a
// byte to a pipe, which the event loop reads. Once everything else is gone the program ends by
// the same signal, so whoever started it sees why.
class QuitSignals
{
public:
    // Made before the application, and outliving it: a signal from then on waits in the pipe
    // for the event loop.
    QuitSignals();
    // Ends the program by the signal that came, if one did.
    ~QuitSignals();
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // Once the application is made: quit is called from its event loop when a signal comes.
    void listen(std::function<void()> quit);

    // Whether one of the signals came; safe to ask from a signal handler or any thread.
    static bool received();
};
