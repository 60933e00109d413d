/*
 * Checks whether bytes are valid UTF-8, steps through CP932 text a character at a time, and
 * converts between the two through iconv. Converter does the conversions: strictly, where one bad
 * character fails the whole text, or leniently, where it is replaced. decodeLeniently takes the
 * second way, decodeCp932 and encode the first. encode also decodes its own result again and
 * compares it with the input. UTF-8 and pure ASCII input skips iconv in both encode and
 * decodeLeniently.
 */
#include "TextEncoding.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <utility>

namespace {

const char Bom[] = "\xEF\xBB\xBF";
const char Replacement[] = "\xEF\xBF\xBD";

// Converts between UTF-8 and CP932. A lenient conversion puts U+FFFD in the place of each
// character it cannot convert and goes on.
class Converter
{
public:
    Converter(const char *to, const char *from)
        : cd(iconv_open(to, from))
    { }
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
    // A copy would close the same iconv descriptor a second time.
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // On failure out is left empty, never half converted.
    bool convert(const char *begin, const char *end, std::string &out, bool lenient)
    {
        out.clear();
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        // Drops any state an earlier call left behind, since decodeLeniently reuses one converter.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // CP932 takes at most 3 bytes of UTF-8 per byte, and UTF-8 never fewer bytes than CP932.
        std::string buffer(size_t(end - begin) * 3 + 4, '\0');
        char *in = const_cast<char *>(begin);
        size_t inLeft = size_t(end - begin);
        char *output = &buffer[0];
        size_t outLeft = buffer.size();
        while (inLeft > 0) {
            // Any result but -1 means all input was consumed, even if iconv counted some
            // characters as converted irreversibly; encode catches those by decoding again.
            if (iconv(cd, &in, &inLeft, &output, &outLeft) != size_t(-1))
                break;
            if (!lenient || (errno != EILSEQ && errno != EINVAL))
                return false;
            // The skip is measured in CP932, so lenient mode suits only CP932 input. An unmapped
            // two-byte character gives one U+FFFD, and so does a lead byte cut off at the end. At
            // least one byte is skipped for the three written, which keeps within the buffer's
            // size.
            const size_t skip = TextEncoding::cp932CharLength(in, in + inLeft);
            in += skip;
            inLeft -= skip;
            std::memcpy(output, Replacement, 3);
            output += 3;
            outLeft -= 3;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        buffer.resize(buffer.size() - outLeft);
        out = std::move(buffer);
        return true;
    }

private:
    iconv_t cd;
};

} // namespace

namespace TextEncoding {

size_t bodyStart(const std::string &file)
{
    return file.compare(0, 3, Bom) == 0 ? 3 : 0;
}

bool isAscii(const char *begin, const char *end)
{
    for (const char *p = begin; p != end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    }
    return true;
}

bool isValidUtf8(const char *text, size_t size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *const end = p + size;
    while (p < end) {
        // Settings text is mostly ASCII: skip it eight bytes at a time.
        std::uint64_t word;
        // A byte outside ASCII has its top bit set, so one mask tests all eight; memcpy allows any
        // alignment.
        if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080u) == 0)) {
            p += 8;
            continue;
        }
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t length;
        // Bounds of the second byte, narrowed for four lead bytes: E0 80 80 is refused as overlong
        // because 0x80 is below 0xA0, and ED A0 80, a surrogate, because 0xA0 is above 0x9F.
        unsigned low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The length is tested first, so p[1] is read only inside the text.
        if (size_t(end - p) < length || p[1] < low || p[1] > high)
            return false;
        for (size_t i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += length;
    }
    return true;
}

bool isValidUtf8(const std::string &text)
{
    return isValidUtf8(text.data(), text.size());
}

// p must be before end, as the first byte is read unchecked.
size_t cp932CharLength(const char *p, const char *end)
{
    const unsigned c = static_cast<unsigned char>(p[0]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead && end - p >= 2) {
        const unsigned t = static_cast<unsigned char>(p[1]);
        // The second byte may be an ASCII code: 83 5C is one character, not a backslash after a
        // stray byte.
        if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))
            return 2;
    }
    return 1;
}

bool hasCp932SecondCodes(const char *p, const char *end)
{
    // Goes by whole characters, so the 0x87 in 83 87 is not taken for a lead byte.
    while (p < end) {
        const size_t length = cp932CharLength(p, end);
        const unsigned c = static_cast<unsigned char>(*p);
        if (length == 2 && (c == 0x87 || c == 0xED || c == 0xEE || c >= 0xFA))
            return true;
        p += length;
    }
    return false;
}

std::string decodeLeniently(const char *begin, const char *end, Encoding encoding)
{
    if (encoding == Encoding::Utf8 || isAscii(begin, end))
        return std::string(begin, end);
    // Kept open: a long file may have many headers to decode.
    static thread_local Converter decoder("UTF-8", "CP932");
    std::string out;
    decoder.convert(begin, end, out, true);
    return out;
}

std::optional<std::string> decodeCp932(const char *begin, const char *end)
{
    std::string out;
    if (!Converter("UTF-8", "CP932").convert(begin, end, out, false))
        return std::nullopt;
    return out;
}

std::optional<std::string> encode(const std::string &text, Encoding encoding)
{
    if (encoding == Encoding::Utf8 || isAscii(text.data(), text.data() + text.size()))
        return text;
    std::string out;
    if (!Converter("CP932", "UTF-8").convert(text.data(), text.data() + text.size(), out, false))
        return std::nullopt;
    // glibc also maps a few characters to look-alikes (U+00A3 £ to ￡, U+2212 − to －), which
    // would read back as different text: those have no CP932 form either.
    const std::optional<std::string> back = decodeCp932(out.data(), out.data() + out.size());
    if (!back || *back != text)
        return std::nullopt;
    return out;
}

} // namespace TextEncoding
