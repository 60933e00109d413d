/*
 * Joins both clock fields in 64 bits: 2 s and 5 ns give 2000000005.
 */
#include "SystemClock.h"

#include <time.h>

std::int64_t SystemClock()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
