// Preloaded into the timer to act out a machine that has been suspended: every CLOCK_BOOTTIME
// reading is BENCH_BOOTTIME_SHIFT_NS ahead, while the monotonic clock that Qt's timers run on
// stays as it is. After a real suspend the two clocks differ by the time slept, which decides
// where the whole boot-clock seconds fall between the program's 200 ms ticks; on a machine that
// never slept they coincide and every countdown would try the same lucky phase.

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <time.h>

namespace {

using ClockGettime = int (*)(clockid_t, timespec *);

std::int64_t Shift()
{
    static const std::int64_t shift = [] {
        const char *text = std::getenv("BENCH_BOOTTIME_SHIFT_NS");
        return text ? std::strtoll(text, nullptr, 10) : 0;
    }();
    return shift;
}

} // namespace

extern "C" int clock_gettime(clockid_t clock, timespec *ts)
{
    static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int rc = real(clock, ts);
    if (rc == 0 && clock == CLOCK_BOOTTIME && Shift() != 0) {
        const std::int64_t ns = std::int64_t(ts->tv_sec) * 1000000000 + ts->tv_nsec + Shift();
        ts->tv_sec = time_t(ns / 1000000000);
        ts->tv_nsec = long(ns % 1000000000);
    }
    return rc;
}
