#include "ProfileFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A settings file is a few hundred bytes; anything past this is not one, and reading it whole
// on every call would only eat memory.
constexpr size_t MaximumFileSize = size_t(64) << 20;

// How long a save waits for another program's save before giving up on its own.
constexpr long LockWaitMilliseconds = 3000;

const char Bom[] = "\xEF\xBB\xBF";
const char Replacement[] = "\xEF\xBF\xBD";

enum class Encoding { Utf8, Cp932 };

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

bool isAscii(const char *begin, const char *end)
{
    for (const char *p = begin; p != end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    }
    return true;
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

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char *text, size_t size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *const end = p + size;
    while (p < end) {
        // Settings text is mostly ASCII: skip it eight bytes at a time.
        std::uint64_t word;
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

// Length of the character at p in CP932: a lead byte takes the next byte along when that one
// can follow it. Anything else, undecodable bytes included, stands alone, so CR and LF are
// always line ends of their own.
size_t cp932CharLength(const char *p, const char *end)
{
    const unsigned c = static_cast<unsigned char>(p[0]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead && end - p >= 2) {
        const unsigned t = static_cast<unsigned char>(p[1]);
        if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))
            return 2;
    }
    return 1;
}

// Converts between UTF-8 and CP932 with glibc's iconv. Decoding a file's text may be lenient: a
// character that is not CP932 becomes U+FFFD, so a value of a damaged file still reads.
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
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool convert(const char *begin, const char *end, std::string &out, bool lenient)
    {
        out.clear();
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // CP932 takes at most 3 bytes of UTF-8 per byte, and UTF-8 never fewer bytes than CP932.
        std::string buffer(size_t(end - begin) * 3 + 4, '\0');
        char *in = const_cast<char *>(begin);
        size_t inLeft = size_t(end - begin);
        char *output = &buffer[0];
        size_t outLeft = buffer.size();
        while (inLeft > 0) {
            if (iconv(cd, &in, &inLeft, &output, &outLeft) != size_t(-1))
                break;
            if (!lenient || (errno != EILSEQ && errno != EINVAL))
                return false;
            const size_t skip = cp932CharLength(in, in + inLeft);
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

std::optional<std::string> encodeFor(const std::string &text, Encoding encoding)
{
    if (encoding == Encoding::Utf8 || isAscii(text.data(), text.data() + text.size()))
        return text;
    std::string out;
    if (!Converter("CP932", "UTF-8").convert(text.data(), text.data() + text.size(), out, false))
        return std::nullopt;
    // glibc also maps a few characters to look-alikes (U+00A3 £ to ￡, U+2212 − to －), which
    // would read back as different text: those have no CP932 form either.
    std::string back;
    if (!Converter("UTF-8", "CP932").convert(out.data(), out.data() + out.size(), back, false)
        || back != text)
        return std::nullopt;
    return out;
}

std::string trimmed(const std::string &text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The text of the file after a UTF-8 byte order mark, which some editors put in front.
size_t bodyStart(const std::string &text)
{
    return text.compare(0, 3, Bom) == 0 ? 3 : 0;
}

// Decided once for the whole file, before any parsing: a CP932 trail byte can be '[', ']' or
// '\\', and a CP932 file is almost never valid UTF-8 as a whole (the header alone breaks it).
Encoding encodingOf(const std::string &text)
{
    const size_t start = bodyStart(text);
    return isValidUtf8(text.data() + start, text.size() - start) ? Encoding::Utf8 : Encoding::Cp932;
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
            cp932 = encodeFor(name, Encoding::Cp932);
            codedOnce = cp932 && !hasSecondCodes(cp932->data(), cp932->data() + cp932->size());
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
        if (codedOnce && !hasSecondCodes(begin, end))
            return false;
        const std::string decoded = decodeLeniently(begin, end, encoding);
        return equalIgnoringAsciiCase(decoded.data(), decoded.data() + decoded.size(), utf8);
    }

private:
    // NEC's and IBM's extra characters repeat symbols of the standard rows (∵, ≒, ¬, Ⅰ, ㈱…)
    // under lead bytes 0x87, 0xED, 0xEE and 0xFA to 0xFC.
    static bool hasSecondCodes(const char *p, const char *end)
    {
        while (p < end) {
            const size_t length = cp932CharLength(p, end);
            const unsigned c = static_cast<unsigned char>(*p);
            if (length == 2 && (c == 0x87 || c == 0xED || c == 0xEE || c >= 0xFA))
                return true;
            p += length;
        }
        return false;
    }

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

        size_t p = pos;
        while (p < end && isBlank(data[p]))
            ++p;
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
                size_t nameBegin = p + 1, nameEnd = close;
                while (nameBegin < nameEnd && isBlank(data[nameBegin]))
                    ++nameBegin;
                while (nameEnd > nameBegin && isBlank(data[nameEnd - 1]))
                    --nameEnd;
                if (section.matches(data + nameBegin, data + nameEnd)) {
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
        size_t keyEnd = split;
        while (keyEnd > p && isBlank(data[keyEnd - 1]))
            --keyEnd;
        if (!key.matches(data + p, data + keyEnd))
            continue;
        size_t valueBegin = split + 1, valueEnd = end;
        while (valueBegin < valueEnd && isBlank(data[valueBegin]))
            ++valueBegin;
        while (valueEnd > valueBegin && isBlank(data[valueEnd - 1]))
            --valueEnd;
        place.keyFound = true;
        place.valueBegin = valueBegin;
        place.valueEnd = valueEnd;
        return place; // the first key of that name wins
    }
    return place;
}

// The value as a reader gets it: up to a NUL (as a C string would end), without blanks around
// it, and without matching quotes around it.
std::string valueAt(const std::string &text, const Place &place, Encoding encoding)
{
    const char *begin = text.data() + place.valueBegin;
    const char *end = text.data() + place.valueEnd;
    if (const void *nul = std::memchr(begin, '\0', size_t(end - begin)))
        end = static_cast<const char *>(nul);
    while (end > begin && isBlank(end[-1]))
        --end;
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
    const std::optional<std::string> encodedValue = encodeFor(quotedIfNeeded(value), encoding);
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
    const std::optional<std::string> encodedKey = encodeFor(key, encoding);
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
    const std::optional<std::string> encodedSection = encodeFor(section, encoding);
    if (!encodedSection)
        return std::nullopt;
    std::string result = text;
    if (result.size() > bodyStart(result) && !isLineEnd(result.back()))
        result += fileLineEnd;
    result += '[' + *encodedSection + ']' + fileLineEnd;
    result += *encodedKey + '=' + *encodedValue + fileLineEnd;
    return result;
}

// --- Files -------------------------------------------------------------------------------------

enum class FileState { Missing, Read, Failed };

// error is set to the errno value of a failure.
FileState readWhole(const std::string &path, std::string &bytes, struct stat &info, int &error)
{
    bytes.clear();
    // Non-blocking, so that a named pipe in the file's place cannot stall the caller.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return errno == ENOENT ? FileState::Missing : FileState::Failed;
    }
    FileState state = FileState::Failed;
    error = EIO;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (size_t(info.st_size) > MaximumFileSize)
        error = EFBIG;
    else {
        // One byte more than the file holds, so that the end shows without growing the buffer.
        bytes.resize(size_t(info.st_size) + 1);
        size_t done = 0;
        for (;;) {
            if (done == bytes.size()) {
                if (bytes.size() > MaximumFileSize) {
                    error = EFBIG;
                    break;
                }
                bytes.resize(std::min(MaximumFileSize + 1, bytes.size() * 2));
            }
            const ssize_t got = ::read(fd, &bytes[done], bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errno;
                break;
            }
            if (got == 0) {
                bytes.resize(done);
                state = FileState::Read;
                error = 0;
                break;
            }
            done += size_t(got);
        }
    }
    close(fd);
    if (state != FileState::Read)
        bytes.clear();
    return state;
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Like mkdir -p; a folder the program makes for its settings is the user's alone. Returns the
// errno value when the last folder could not be made.
int makeFolders(const std::string &folder)
{
    int error = 0;
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (!prefix.empty())
            error = mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
        if (slash == std::string::npos)
            break;
    }
    return error;
}

// The file a path names once links are followed, without requiring it to exist: a link into a
// dotfiles folder whose file is not there yet names that file. A relative target is relative to
// the folder of its link. Returns ELOOP for links that go round.
int followLinks(const std::string &path, std::string &target)
{
    target = path;
    // As many as the kernel follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info = {};
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return 0;
        std::string next(size_t(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(target.c_str(), &next[0], next.size());
        if (length < 0)
            return 0; // gone meanwhile: whatever opens it next says why
        if (size_t(length) == next.size())
            return ENAMETOOLONG;
        next.resize(size_t(length));
        target = next[0] == '/' ? next : folderOf(target) + "/" + next;
    }
    return ELOOP;
}

int writeAll(int fd, const char *data, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(fd, data + done, size - done, offset + off_t(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;
        done += size_t(put);
    }
    return 0;
}

// Writes a whole new file beside the old one and renames it over it, so that a crash or a
// power cut leaves either file but never a torn one. The temporary name is fixed: only the
// holder of the lock writes it, and one left by a killed writer is simply replaced. Returns 0
// or the errno value of the step that failed.
int replaceFile(const std::string &path, const std::string &bytes, const struct stat *old)
{
    const std::string folder = folderOf(path);
    const std::string temporary = folder + "/." + nameOf(path) + ".tmp";

    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
        old ? (old->st_mode & 07777) : 0666);
    if (fd < 0)
        return errno;
    int error = 0;
    if (old) {
        // Keep the old file's permission bits, which umask may have cut, and its owner where
        // that is allowed (a program run by root must not take the user's file away).
        struct stat made = {};
        if (fstat(fd, &made) == 0 && (made.st_uid != old->st_uid || made.st_gid != old->st_gid)
            && fchown(fd, old->st_uid, old->st_gid) != 0) {
            // Not allowed: the new file belongs to whoever writes it.
        }
        if (fchmod(fd, old->st_mode & 07777) != 0)
            error = errno;
    }
    if (!error)
        error = writeAll(fd, bytes.data(), bytes.size(), 0);
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        unlink(temporary.c_str());
        return error;
    }
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return 0;
}

// A file with other names (hard links) is written where it is, so that every name sees the new
// settings; a rename would leave them the old file. What lies past the old end is written
// first, so that a full disk shows before any old byte has changed.
int rewriteInPlace(const std::string &path, const std::string &bytes, size_t oldSize)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return errno;
    const size_t kept = std::min(oldSize, bytes.size());
    int error = writeAll(fd, bytes.data() + kept, bytes.size() - kept, off_t(kept));
    if (error) {
        if (ftruncate(fd, off_t(oldSize)) != 0) {
            // The old bytes are all still there; only a tail of the new ones may stay after them.
        }
    }
    if (!error)
        error = writeAll(fd, bytes.data(), kept, 0);
    if (!error && bytes.size() < oldSize && ftruncate(fd, off_t(bytes.size())) != 0)
        error = errno;
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    return error;
}

long millisecondsSince(const timespec &start)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An exclusive flock on a lock file beside the settings file, which its holder removes before
// letting go. Not the settings file itself, which every write replaces by a new one, and not
// its folder: on NFS an exclusive lock needs a descriptor open for writing, which a folder
// cannot have. Returns the descriptor, or -1 with error EWOULDBLOCK when another program kept
// the lock too long, or another errno value when no lock can be had here at all.
int lockFile(const std::string &path, int &error)
{
    // Poll rather than block, so that a stopped program holding the lock cannot hang this one.
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    long pause = 0;
    for (;;) {
        if (pause > 0) {
            if (millisecondsSince(start) >= LockWaitMilliseconds) {
                error = EWOULDBLOCK;
                return -1;
            }
            const timespec wait {0, pause * 1000000};
            nanosleep(&wait, nullptr);
        }
        pause = std::clamp(pause * 2, 1L, 16L);
        bool made = true;
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0 && errno == ENOENT)
                continue; // its holder has just removed it
        }
        if (fd < 0) {
            error = errno;
            return -1;
        }
        int result;
        while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
        if (result == 0) {
            // The file may have been removed by the holder it waited for, and a new one made
            // since: only a lock on the file that is there now counts.
            struct stat mine = {}, there = {};
            if (fstat(fd, &mine) == 0 && stat(path.c_str(), &there) == 0 && sameFile(mine, there)) {
                error = 0;
                return fd;
            }
            close(fd);
            continue;
        }
        error = errno;
        if (error != EWOULDBLOCK) {
            // No locks on this file system (a lock daemon that is not running, say).
            if (made)
                unlink(path.c_str());
            close(fd);
            return -1;
        }
        close(fd);
    }
}

} // namespace

ProfileFile::ProfileFile(std::string path)
    : filePath(std::move(path))
{ }

ProfileFile::~ProfileFile()
{
    if (lockDescriptor >= 0)
        close(lockDescriptor);
}

std::optional<std::string> ProfileFile::valueIn(
    const std::string &text, const std::string &section, const std::string &key)
{
    const std::string wantedSection = trimmed(section);
    const std::string wantedKey = trimmed(key);
    if (wantedKey.empty())
        return std::nullopt;
    const Encoding encoding = encodingOf(text);
    const Place place = locate(text, encoding, wantedSection, wantedKey);
    if (!place.keyFound)
        return std::nullopt;
    return valueAt(text, place, encoding);
}

std::optional<std::string> ProfileFile::withValue(const std::string &text,
    const std::string &section, const std::string &key, const std::string &value)
{
    // A line break would end the line early and start keys of its own.
    if (!writableName(section) || !writableName(key) || !writableName(value))
        return std::nullopt;
    const std::string wantedSection = trimmed(section);
    const std::string wantedKey = trimmed(key);
    // A key must read back as itself: not empty, no '=', and not a comment or a header.
    if (wantedKey.empty() || wantedKey.find('=') != std::string::npos || wantedKey[0] == ';'
        || wantedKey[0] == '[')
        return std::nullopt;

    const Encoding encoding = encodingOf(text);
    const Place place = locate(text, encoding, wantedSection, wantedKey);
    if (place.keyFound && valueAt(text, place, encoding) == value)
        return text;
    if (encoding == Encoding::Utf8)
        return edited(text, encoding, place, wantedSection, wantedKey, value);

    // A CP932 file stays CP932, unless the new text has no CP932 form, or the edit would leave
    // bytes that a reader takes for UTF-8 text. Then the whole file becomes UTF-8: the same
    // text, nothing lost, only possible when every byte of it is CP932.
    if (std::optional<std::string> result
        = edited(text, encoding, place, wantedSection, wantedKey, value)) {
        const size_t start = bodyStart(*result);
        if (!isValidUtf8(result->data() + start, result->size() - start)
            || isAscii(result->data() + start, result->data() + result->size()))
            return result;
    }
    const size_t start = bodyStart(text);
    std::string converted;
    if (!Converter("UTF-8", "CP932")
             .convert(text.data() + start, text.data() + text.size(), converted, false))
        return std::nullopt;
    return withValue(text.substr(0, start) + converted, section, key, value);
}

std::optional<std::string> ProfileFile::read(
    const std::string &section, const std::string &key) const
{
    // Read afresh on every call: another program may have changed the file since.
    std::string bytes;
    struct stat info = {};
    int error = 0;
    if (readWhole(filePath, bytes, info, error) != FileState::Read)
        return std::nullopt;
    return valueIn(bytes, section, key);
}

bool ProfileFile::write(
    const std::string &section, const std::string &key, const std::string &value)
{
    failure = Failure();
    const Lock held = lock();
    if (lockError == EWOULDBLOCK)
        return fail(filePath, EWOULDBLOCK);
    // Without a lock to be had at all the save goes ahead: each write still replaces the whole
    // file at once, only two programs saving at the same moment may mix their values.

    // A settings file that is a link (into a dotfiles folder, say) stays one: write its target,
    // and make the target when there is none yet, though not the folders on the way to it.
    std::string target;
    if (const int error = followLinks(filePath, target))
        return fail(filePath, error);
    if (target == filePath) {
        struct stat folder = {};
        if (stat(folderOf(target).c_str(), &folder) != 0 && errno == ENOENT) {
            if (const int error = makeFolders(folderOf(target)))
                return fail(target, error);
        }
    }

    std::string bytes;
    struct stat info = {};
    int error = 0;
    const FileState state = readWhole(target, bytes, info, error);
    if (state == FileState::Failed)
        return fail(target, error);
    // A file the user made read-only stays as it is, even though a rename could replace it.
    if (state == FileState::Read && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return fail(target, errno);
    const std::optional<std::string> result = withValue(bytes, section, key, value);
    if (!result)
        return fail(target, EINVAL);
    if (state == FileState::Read && *result == bytes)
        return true;
    if (state == FileState::Read && info.st_nlink > 1)
        error = rewriteInPlace(target, *result, bytes.size());
    else
        error = replaceFile(target, *result, state == FileState::Read ? &info : nullptr);
    return error ? fail(target, error) : true;
}

bool ProfileFile::fail(const std::string &path, int error)
{
    failure = Failure {path, error};
    return false;
}

ProfileFile::Lock::Lock(const ProfileFile *file)
    : file(file)
{
    ++file->lockHolders;
}

ProfileFile::Lock::Lock(Lock &&other) noexcept
    : file(std::exchange(other.file, nullptr))
{ }

ProfileFile::Lock &ProfileFile::Lock::operator=(Lock &&other) noexcept
{
    if (this != &other) {
        release();
        file = std::exchange(other.file, nullptr);
    }
    return *this;
}

ProfileFile::Lock::~Lock()
{
    release();
}

bool ProfileFile::Lock::held() const
{
    return file && file->lockDescriptor >= 0;
}

void ProfileFile::Lock::release()
{
    if (!file)
        return;
    if (--file->lockHolders == 0 && file->lockDescriptor >= 0) {
        // Removed while still held, so that a program waiting for it sees it is gone.
        unlink(file->lockPath.c_str());
        close(file->lockDescriptor);
        file->lockDescriptor = -1;
    }
    file = nullptr;
}

ProfileFile::Lock ProfileFile::lock() const
{
    // flock on a second descriptor of the lock file would wait for this very object, so a
    // nested lock only counts.
    if (lockHolders == 0) {
        // Beside the file that is written, in whose folder a save must be able to write anyway.
        std::string target;
        if (followLinks(filePath, target) != 0)
            target = filePath;
        const std::string folder = folderOf(target);
        if (target == filePath)
            makeFolders(folder);
        lockPath = folder + "/." + nameOf(target) + ".lock";
        lockError = 0;
        lockDescriptor = lockFile(lockPath, lockError);
    }
    return Lock(this);
}
