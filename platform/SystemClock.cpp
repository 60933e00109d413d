/*
 * Reads the kernel's boot-time clock.
 */
#include "SystemClock.h"

#include <time.h>

std::int64_t SystemClock()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Nanoseconds are dropped: 7.9 s gives 7.
    return now.tv_sec;
}
