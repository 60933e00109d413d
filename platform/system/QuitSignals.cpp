#include "QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int Handled[] = {SIGTERM, SIGINT, SIGHUP};

int pipeEnds[2] = {-1, -1};
std::atomic<int> arrived {0};

static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

void noteSignal(int number)
{
    const int saved = errno;
    int none = 0;
    arrived.compare_exchange_strong(none, number);
    const char byte = 1;
    if (write(pipeEnds[1], &byte, 1) < 0) {
        // The pipe is full of earlier ones: the event loop sees it all the same.
    }
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals()
{
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // The program's own system calls go on where they were; the event loop does the rest.
    action.sa_flags = SA_RESTART;
    for (const int number : Handled) {
        struct sigaction previous = {};
        // One that was started with a signal ignored (nohup) keeps ignoring it.
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(number, &action, nullptr);
    }
}

QuitSignals::~QuitSignals()
{
    const int number = arrived.load();
    if (number == 0)
        return;
    signal(number, SIG_DFL);
    raise(number);
}

void QuitSignals::listen(std::function<void()> quit)
{
    if (pipeEnds[0] < 0)
        return;
    // Goes with the application, whose event loop it belongs to.
    auto *notifier
        = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [quit = std::move(quit)] {
        char bytes[16];
        while (read(pipeEnds[0], bytes, sizeof bytes) > 0) { }
        if (quit)
            quit();
    });
}

bool QuitSignals::received()
{
    return arrived.load() != 0;
}
