// libFuzzer target for the settings file's reader and writer. An input is five lines (the
// section, key and value to write, and a section and key to look at besides) followed by the
// file's bytes. Beyond not crashing or hanging, every write must read back, be idempotent,
// change nothing another key reads, keep every line apart from the one it sets or adds, and
// (unless the file turned from CP932 into UTF-8) change the bytes of one line at most.

#include "IniText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <optional>
#include <string>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string folded(const std::string &name)
{
    size_t begin = 0, end = name.size();
    while (begin < end && isBlank(name[begin]))
        ++begin;
    while (end > begin && isBlank(name[end - 1]))
        --end;
    std::string out = name.substr(begin, end - begin);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

// glibc's own UTF-8 decoder, as a second opinion on what counts as UTF-8.
bool isUtf8(const std::string &text)
{
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    std::string out(text.size() * 4 + 4, '\0');
    char *output = &out[0];
    size_t outLeft = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &output, &outLeft) != size_t(-1) && inLeft == 0;
    iconv_close(cd);
    return ok;
}

std::string body(const std::string &text)
{
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

bool isAscii(const std::string &text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Lines as a reader splits them (CRLF, CR or LF), counted as blank and not blank.
struct LineCount
{
    size_t blank = 0;
    size_t other = 0;
};

LineCount lines(const std::string &text)
{
    LineCount count;
    size_t pos = body(text).size() == text.size() ? 0 : 3;
    while (pos < text.size()) {
        bool blank = true;
        size_t end = pos;
        for (; end < text.size() && text[end] != '\r' && text[end] != '\n'; ++end)
            blank = blank && isBlank(text[end]);
        ++(blank ? count.blank : count.other);
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    std::string fields[5] = {"ユゲポット", "Time", "3", "Other", "x"};
    for (std::string &field : fields) {
        const size_t end = input.find('\n');
        if (end == std::string::npos)
            break;
        field = input.substr(0, end);
        input.erase(0, end + 1);
    }
    const std::string &section = fields[0], &key = fields[1], &value = fields[2];
    const std::string &otherSection = fields[3], &otherKey = fields[4];
    const std::string &text = input;

    const std::optional<std::string> otherBefore = IniText::valueIn(text, otherSection, otherKey);
    IniText::valueIn(text, section, key);
    const std::optional<std::string> result = IniText::withValue(text, section, key, value);
    if (!result)
        return 0;

    check(IniText::valueIn(*result, section, key) == value, "the value does not read back");
    check(IniText::withValue(*result, section, key, value) == *result,
        "writing the same value again changes the file");
    if (folded(otherSection) != folded(section) || folded(otherKey) != folded(key)) {
        check(IniText::valueIn(*result, otherSection, otherKey) == otherBefore,
            "another key changed");
    }

    // A write adds a key line, or a header and a key line, and never adds or joins blank lines.
    const LineCount before = lines(text), after = lines(*result);
    check(after.blank == before.blank, "blank lines changed");
    check(after.other >= before.other && after.other <= before.other + 2, "lines went missing");

    // A value may hold bytes that are not UTF-8 (a file name's): the rest of a converted file is.
    bool converted = false;
    if (!isUtf8(body(text))) {
        const std::string after = body(*result);
        for (size_t at = 0; !converted; ++at) {
            std::string rest = after;
            if (!value.empty()) {
                at = after.find(value, at);
                if (at == std::string::npos)
                    break;
                rest.erase(at, value.size());
            }
            converted = isUtf8(rest) && !isAscii(rest);
            if (value.empty())
                break;
        }
    }
    if (!converted) {
        size_t prefix = 0;
        const size_t shorter = std::min(text.size(), result->size());
        while (prefix < shorter && text[prefix] == (*result)[prefix])
            ++prefix;
        size_t suffix = 0;
        while (suffix < shorter - prefix
            && text[text.size() - 1 - suffix] == (*result)[result->size() - 1 - suffix])
            ++suffix;
        const std::string removed = text.substr(prefix, text.size() - suffix - prefix);
        check(removed.find_first_of("\r\n") == std::string::npos, "more than one line changed");
    }
    return 0;
}
