// Reads a sound server's monitor through parec and tells when the first non-silent sample was
// played, as a CLOCK_BOOTTIME reading in nanoseconds.
//
// Usage: bench-rec RATE THRESHOLD -- parec [args]   (parec must write raw s16le mono at RATE)
// Runs until its standard input closes, then prints one line:
//   sound T_EST T_ARRIVED INDEX SPREAD_NS | silent
// A null sink plays in real time on the system clock, so sample n of the stream was played at
// t0 + n / RATE. Each chunk arrives a little after its last sample was played and never before,
// so the smallest (arrival - samples so far / RATE) over the whole recording is the best bound
// on t0; T_ARRIVED is when the chunk holding the first loud sample arrived (an upper bound), and
// SPREAD_NS the median delivery lag, which is how far an arrival time alone could be off.

#include "BootClock.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

int main(int argc, char *argv[])
{
    if (argc < 5 || std::string(argv[3]) != "--") {
        std::fprintf(stderr, "usage: %s RATE THRESHOLD -- parec [args]\n", argv[0]);
        return 2;
    }
    const double rate = std::atof(argv[1]);
    const int threshold = std::atoi(argv[2]);

    int out[2];
    if (pipe(out) != 0)
        return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[4], &actions, nullptr, argv + 4, environ) != 0) {
        std::puts("error cannot start parec");
        return 1;
    }
    close(out[1]);

    struct Arrival
    {
        std::int64_t samples;
        std::int64_t t;
    };
    std::vector<Arrival> arrivals;
    arrivals.reserve(1 << 16);
    std::int64_t samples = 0;
    std::int64_t loudIndex = -1;
    std::int64_t loudArrived = 0;
    unsigned char carry = 0;
    bool haveCarry = false;
    std::vector<unsigned char> buf(1 << 16);
    bool stdinOpen = true;
    for (;;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents) {
            const ssize_t n = read(out[0], buf.data(), buf.size());
            const std::int64_t t = Now();
            if (n <= 0)
                break;
            std::size_t i = 0;
            auto sample = [&](unsigned char lo, unsigned char hi) {
                const int v = std::int16_t(std::uint16_t(lo | hi << 8));
                if (loudIndex < 0 && std::abs(v) > threshold) {
                    loudIndex = samples;
                    loudArrived = t;
                }
                ++samples;
            };
            if (haveCarry && n > 0) {
                sample(carry, buf[0]);
                haveCarry = false;
                i = 1;
            }
            for (; i + 1 < std::size_t(n); i += 2)
                sample(buf[i], buf[i + 1]);
            if (i < std::size_t(n)) {
                carry = buf[i];
                haveCarry = true;
            }
            arrivals.push_back({samples, t});
        }
        if (fds[1].revents) {
            char c[256];
            if (read(0, c, sizeof c) <= 0) {
                stdinOpen = false;
                break;
            }
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    if (loudIndex < 0 || arrivals.empty()) {
        std::puts("silent");
        return 0;
    }
    std::int64_t t0 = INT64_MAX;
    std::vector<std::int64_t> lags;
    for (const Arrival &a : arrivals)
        t0 = std::min(t0, a.t - std::int64_t(double(a.samples) * 1e9 / rate));
    for (const Arrival &a : arrivals)
        lags.push_back(a.t - std::int64_t(double(a.samples) * 1e9 / rate) - t0);
    std::nth_element(lags.begin(), lags.begin() + lags.size() / 2, lags.end());
    const std::int64_t played = t0 + std::int64_t(double(loudIndex) * 1e9 / rate);
    std::printf("sound %lld %lld %lld %lld\n", static_cast<long long>(played),
        static_cast<long long>(loudArrived), static_cast<long long>(loudIndex),
        static_cast<long long>(lags[lags.size() / 2]));
    return 0;
}
