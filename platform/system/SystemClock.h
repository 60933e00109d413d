#pragma once

#include <cstdint>

// Nanoseconds since boot, counting through suspend and blind to changes of the wall clock.
std::int64_t SystemClock();
