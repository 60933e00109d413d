#include "ValueRoutines.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

long long RoundHalfEven(double value)
{
    const double lower = std::floor(value);
    const double fraction = value - lower;
    double result = lower;
    if (fraction > 0.5)
        result = lower + 1;
    else if (fraction == 0.5)
        result = std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1;
    return static_cast<long long>(result);
}

double LeadingNumber(const std::string &text)
{
    // Blanks, tabs and line feeds are skipped wherever they are, as the runtime does; the
    // number ends at the first character that cannot continue it. Only ASCII digits count, so
    // the bytes of any other character end it too.
    std::string number;
    std::size_t i = 0;
    const std::size_t length = text.size();
    auto skipBlanks = [&] {
        while (i < length && isBlank(text[i]))
            ++i;
    };
    auto takeDigits = [&] {
        int count = 0;
        for (skipBlanks(); i < length && isDigit(text[i]); skipBlanks()) {
            number += text[i++];
            ++count;
        }
        return count;
    };

    skipBlanks();
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int digits = takeDigits();
    if (i < length && text[i] == '.') {
        number += '.';
        ++i;
        digits += takeDigits();
    }
    if (digits == 0)
        return 0.0;

    bool negativeExponent = false;
    if (i < length && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        // An exponent counts only when a digit follows it.
        const std::size_t markerAt = i;
        const std::size_t kept = number.size();
        number += 'e';
        ++i;
        skipBlanks();
        if (i < length && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            number += text[i++];
        }
        if (takeDigits() == 0) {
            number.resize(kept);
            i = markerAt;
            negativeExponent = false;
        }
    }

    // from_chars reads the same text whatever the locale's decimal point is.
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range)
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::max();
    return negative ? -value : value;
}
