#pragma once

#include <string>

// Number routines of the forms runtime, as the settings and the windows need them.

// Rounding as the forms runtime does it: halves go to the even neighbour.
long long RoundHalfEven(double value);

// The leading numeric value of a UTF-8 text: "4.0" -> 4, " 3x" -> 3, "abc" -> 0, "" -> 0.
// Out of range, the largest value of the right sign.
double LeadingNumber(const std::string &text);
