#include "IniText.h"

#include "TextEncoding.h"

#include <algorithm>
#include <cstring>

using namespace TextEncoding;

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(const char *begin, const char *end, const std::string &wanted)
{
    if (size_t(end - begin) != wanted.size())
        return false;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (asciiLower(begin[i]) != asciiLower(wanted[i]))
            return false;
    }
    return true;
}

// A stretch of the text, as byte offsets into it.
struct Span
{
    size_t begin;
    size_t end;
};

// The stretch from begin to end without the blanks at either end of it.
Span withoutBlanks(const char *data, size_t begin, size_t end)
{
    while (begin < end && isBlank(data[begin]))
        ++begin;
    while (end > begin && isBlank(data[end - 1]))
        --end;
    return {begin, end};
}

std::string trimmed(const std::string &text)
{
    const Span span = withoutBlanks(text.data(), 0, text.size());
    return text.substr(span.begin, span.end - span.begin);
}

// A section or key name asked for (without blanks around it), matched against names in the
// file as a reader sees them: decoded, and equal but for the case of ASCII letters.
class WantedName
{
public:
    WantedName(const std::string &name, Encoding encoding)
        : utf8(name)
        , encoding(encoding)
        , ascii(isAscii(name.data(), name.data() + name.size()))
    {
        if (encoding == Encoding::Cp932 && !ascii) {
            cp932 = encode(name, Encoding::Cp932);
            codedOnce = cp932 && !hasCp932SecondCodes(cp932->data(), cp932->data() + cp932->size());
        }
    }

    bool matches(const char *begin, const char *end) const
    {
        if (encoding == Encoding::Utf8)
            return equalIgnoringAsciiCase(begin, end, utf8);
        // In CP932 only ASCII bytes stand for ASCII characters, so an ASCII name never matches
        // a name with anything else in it.
        const bool fileAscii = isAscii(begin, end);
        if (fileAscii != ascii)
            return false;
        if (fileAscii)
            return equalIgnoringAsciiCase(begin, end, utf8);
        if (cp932 && sameCharacters(begin, end, *cp932))
            return true;
        // Different bytes can only be the same text where CP932 has two codes for a character.
        if (codedOnce && !hasCp932SecondCodes(begin, end))
            return false;
        const std::string decoded = decodeLeniently(begin, end, encoding);
        return equalIgnoringAsciiCase(decoded.data(), decoded.data() + decoded.size(), utf8);
    }

private:
    // Character by character: single bytes equal but for ASCII case, pairs exactly equal.
    static bool sameCharacters(const char *begin, const char *end, const std::string &wanted)
    {
        const char *w = wanted.data(), *wantedEnd = w + wanted.size();
        while (begin < end && w < wantedEnd) {
            const size_t length = cp932CharLength(begin, end);
            if (length != cp932CharLength(w, wantedEnd))
                return false;
            if (length == 1 ? asciiLower(*begin) != asciiLower(*w) : std::memcmp(begin, w, 2) != 0)
                return false;
            begin += length;
            w += length;
        }
        return begin == end && w == wantedEnd;
    }

    std::string utf8;
    Encoding encoding;
    bool ascii;
    std::optional<std::string> cp932;
    bool codedOnce = false;
};

// The file's own text decides its encoding: its headers, key names, comments and other lines,
// everything but the values. A value is often a path, and a path holds whatever bytes its file
// name has on disk (a Latin-1 name in a UTF-8 file, say), so a stray byte there says nothing
// about the rest. CP932 is tried last: a CP932 copy of the file is never valid UTF-8 (its header
// alone breaks it), while UTF-8 read as CP932 mostly decodes into wrong text without failing.
// Where both encodings are seen, the wanted section written in UTF-8 wins: a program that writes
// UTF-8 wrote it, and read as CP932 the same bytes would name another section.
Encoding encodingOf(const std::string &text, const std::string &section)
{
    const char *const data = text.data();
    const size_t size = text.size();
    size_t pos = bodyStart(text);
    if (isValidUtf8(data + pos, size - pos))
        return Encoding::Utf8;
    bool utf8Text = false, otherText = false;
    while (pos < size) {
        size_t end = pos;
        while (end < size && !isLineEnd(data[end]))
            ++end;
        const Span line = withoutBlanks(data, pos, end);
        pos = end + 1;
        if (line.begin == line.end)
            continue;
        Span own = line;
        bool header = false;
        if (data[line.begin] == '[') {
            for (size_t i = line.end; i > line.begin + 1; --i) {
                if (data[i - 1] == ']') {
                    own = withoutBlanks(data, line.begin + 1, i - 1);
                    header = true;
                    break;
                }
            }
        }
        if (!header && data[line.begin] != ';') {
            if (const void *equals = std::memchr(data + line.begin, '=', line.end - line.begin)) {
                const size_t split = size_t(static_cast<const char *>(equals) - data);
                own = withoutBlanks(data, line.begin, split);
            }
        }
        if (isAscii(data + own.begin, data + own.end))
            continue;
        if (!isValidUtf8(data + own.begin, own.end - own.begin)) {
            otherText = true;
            continue;
        }
        utf8Text = true;
        if (header && equalIgnoringAsciiCase(data + own.begin, data + own.end, section))
            return Encoding::Utf8;
    }
    return utf8Text && !otherText ? Encoding::Utf8 : Encoding::Cp932;
}

// Where a section and a key are in the file, all as byte offsets into it.
struct Place
{
    bool sectionFound = false;
    bool keyFound = false;
    // The value as written, without the blanks around it.
    size_t valueBegin = 0;
    size_t valueEnd = 0;
    // After the line end of the section's last non-blank line, and that line end itself (empty
    // when the line ends the file without one).
    size_t insertAt = 0;
    std::string insertLineEnd;
};

Place locate(const std::string &text, Encoding encoding, const std::string &sectionName,
    const std::string &keyName)
{
    const WantedName section(sectionName, encoding);
    const WantedName key(keyName, encoding);
    Place place;
    const char *const data = text.data();
    const size_t size = text.size();
    bool inSection = false;
    size_t pos = bodyStart(text);
    // The next CR and LF at or after pos, found with memchr: a long file is mostly lines of
    // other sections, and finding their ends is most of the work.
    auto find = [&](char c) {
        const void *hit = std::memchr(data + pos, c, size - pos);
        return hit ? size_t(static_cast<const char *>(hit) - data) : size;
    };
    size_t nextCr = find('\r'), nextLf = find('\n');
    while (pos < size) {
        if (nextCr < pos)
            nextCr = find('\r');
        if (nextLf < pos)
            nextLf = find('\n');
        const size_t end = std::min(nextCr, nextLf);
        size_t next = end;
        if (next < size)
            next += (data[next] == '\r' && next + 1 < size && data[next + 1] == '\n') ? 2 : 1;

        const size_t p = withoutBlanks(data, pos, end).begin;
        pos = next;
        if (p == end)
            continue;

        if (data[p] == '[') {
            // The header ends at the line's last ']' (text after it is ignored); a line without
            // one is no header. ']' can be the second byte of a CP932 character, so walk whole
            // characters.
            size_t close = std::string::npos;
            if (encoding == Encoding::Utf8) {
                for (size_t i = end; i > p + 1; --i) {
                    if (data[i - 1] == ']') {
                        close = i - 1;
                        break;
                    }
                }
            } else {
                for (size_t i = p + 1; i < end; i += cp932CharLength(data + i, data + end)) {
                    if (data[i] == ']')
                        close = i;
                }
            }
            if (close != std::string::npos) {
                if (inSection)
                    return place; // only the first section of that name counts
                const Span name = withoutBlanks(data, p + 1, close);
                if (section.matches(data + name.begin, data + name.end)) {
                    inSection = true;
                    place.sectionFound = true;
                    place.insertAt = next;
                    place.insertLineEnd.assign(data + end, data + next);
                }
                continue;
            }
        }
        if (!inSection)
            continue;

        place.insertAt = next;
        place.insertLineEnd.assign(data + end, data + next);
        if (data[p] == ';')
            continue;
        // '=' is never part of a multi-byte character in either encoding.
        const void *equals = std::memchr(data + p, '=', end - p);
        if (!equals)
            continue;
        const size_t split = size_t(static_cast<const char *>(equals) - data);
        const Span name = withoutBlanks(data, p, split);
        if (!key.matches(data + name.begin, data + name.end))
            continue;
        const Span value = withoutBlanks(data, split + 1, end);
        place.keyFound = true;
        place.valueBegin = value.begin;
        place.valueEnd = value.end;
        return place; // the first key of that name wins
    }
    return place;
}

// The value as a reader gets it: up to a NUL (as a C string would end), without blanks around
// it, and without matching quotes around it.
std::string valueAt(const std::string &text, const Place &place, Encoding encoding)
{
    const char *const data = text.data();
    size_t valueEnd = place.valueEnd;
    if (const void *nul = std::memchr(data + place.valueBegin, '\0', valueEnd - place.valueBegin))
        valueEnd = size_t(static_cast<const char *>(nul) - data);
    const Span value = withoutBlanks(data, place.valueBegin, valueEnd);
    const char *begin = data + value.begin;
    const char *end = data + value.end;
    if (end - begin >= 2 && (*begin == '"' || *begin == '\'') && end[-1] == *begin) {
        ++begin;
        --end;
    }
    return decodeLeniently(begin, end, encoding);
}

// A value that would otherwise lose blanks or quotes on reading goes into double quotes; a
// reader strips exactly those again.
std::string quotedIfNeeded(const std::string &value)
{
    if (value.empty())
        return value;
    const char first = value.front(), last = value.back();
    const bool quoted = value.size() >= 2 && (first == '"' || first == '\'') && last == first;
    if (isBlank(first) || isBlank(last) || quoted)
        return '"' + value + '"';
    return value;
}

bool hasForbiddenCharacter(const std::string &text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool writableName(const std::string &text)
{
    return !hasForbiddenCharacter(text) && isValidUtf8(text);
}

std::string lineEndOf(const std::string &text)
{
    const size_t end = text.find_first_of("\r\n", bodyStart(text));
    if (end == std::string::npos)
        return "\n";
    if (text[end] == '\r')
        return end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : "\r";
    return "\n";
}

std::optional<std::string> edited(const std::string &text, Encoding encoding, const Place &place,
    const std::string &section, const std::string &key, const std::string &value)
{
    const std::optional<std::string> encodedValue = encode(quotedIfNeeded(value), encoding);
    if (!encodedValue)
        return std::nullopt;
    if (place.keyFound) {
        std::string result;
        result.reserve(text.size() + encodedValue->size());
        result.append(text, 0, place.valueBegin);
        result += *encodedValue;
        result.append(text, place.valueEnd, std::string::npos);
        return result;
    }
    const std::optional<std::string> encodedKey = encode(key, encoding);
    if (!encodedKey)
        return std::nullopt;
    const std::string fileLineEnd = lineEndOf(text);
    if (place.sectionFound) {
        // The new line takes the line end of the line it follows, so it can never join with
        // what comes after it into a different line end.
        const std::string &lineEnd
            = place.insertLineEnd.empty() ? fileLineEnd : place.insertLineEnd;
        std::string result;
        result.reserve(text.size() + encodedKey->size() + encodedValue->size() + 5);
        result.append(text, 0, place.insertAt);
        if (place.insertLineEnd.empty())
            result += lineEnd;
        result += *encodedKey + '=' + *encodedValue + lineEnd;
        result.append(text, place.insertAt, std::string::npos);
        return result;
    }
    const std::optional<std::string> encodedSection = encode(section, encoding);
    if (!encodedSection)
        return std::nullopt;
    std::string result = text;
    if (result.size() > bodyStart(result) && !isLineEnd(result.back()))
        result += fileLineEnd;
    result += '[' + *encodedSection + ']' + fileLineEnd;
    result += *encodedKey + '=' + *encodedValue + fileLineEnd;
    return result;
}

} // namespace

namespace IniText {

std::optional<std::string> valueIn(
    const std::string &text, const std::string &section, const std::string &key)
{
    const std::string wantedSection = trimmed(section);
    const std::string wantedKey = trimmed(key);
    if (wantedKey.empty())
        return std::nullopt;
    const Encoding encoding = encodingOf(text, wantedSection);
    const Place place = locate(text, encoding, wantedSection, wantedKey);
    if (!place.keyFound)
        return std::nullopt;
    return valueAt(text, place, encoding);
}

std::optional<std::string> withValue(const std::string &text, const std::string &section,
    const std::string &key, const std::string &value)
{
    // A line break would end the line early and start keys of its own. A value may hold bytes
    // that are not UTF-8: those of a file name, as read from a UTF-8 file.
    if (!writableName(section) || !writableName(key) || hasForbiddenCharacter(value))
        return std::nullopt;
    const std::string wantedSection = trimmed(section);
    const std::string wantedKey = trimmed(key);
    // A key must read back as itself: not empty, no '=', and not a comment or a header.
    if (wantedKey.empty() || wantedKey.find('=') != std::string::npos || wantedKey[0] == ';'
        || wantedKey[0] == '[')
        return std::nullopt;

    const Encoding encoding = encodingOf(text, wantedSection);
    const Place place = locate(text, encoding, wantedSection, wantedKey);
    if (place.keyFound && valueAt(text, place, encoding) == value)
        return text;

    // The edit must leave a file that reads in the encoding it was written in (pure ASCII reads
    // the same in both), or every other value would read otherwise.
    if (std::optional<std::string> result
        = edited(text, encoding, place, wantedSection, wantedKey, value)) {
        const size_t start = bodyStart(*result);
        if (encodingOf(*result, wantedSection) == encoding
            || isAscii(result->data() + start, result->data() + result->size()))
            return result;
    }
    if (encoding == Encoding::Utf8)
        return std::nullopt;
    // A CP932 file stays CP932, unless the new text has no CP932 form or the edit would make the
    // file read as UTF-8. Then the whole file becomes UTF-8: the same text, nothing lost, only
    // possible when every byte of it is CP932.
    const size_t start = bodyStart(text);
    const std::optional<std::string> converted
        = decodeCp932(text.data() + start, text.data() + text.size());
    if (!converted)
        return std::nullopt;
    return withValue(text.substr(0, start) + *converted, section, key, value);
}

} // namespace IniText
