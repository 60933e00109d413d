#pragma once

// The clock every stamp of the kit is read on, the one the timer counts with: CLOCK_BOOTTIME,
// which goes on through a suspend and ignores changes of the wall clock.

#include <cstdint>
#include <time.h>

// A CLOCK_BOOTTIME reading in nanoseconds.
inline std::int64_t Now()
{
    timespec ts {};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
