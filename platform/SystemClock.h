#pragma once

#include <cstdint>

// Whole seconds since boot, counting through suspend and blind to changes of the wall clock.
std::int64_t SystemClock();

// The same clock in nanoseconds, for waiting until its next whole second.
std::int64_t SystemClockNanoseconds();
