#pragma once

#include <cstddef>
#include <optional>
#include <string>

// What a settings file is written in: UTF-8, or CP932 as a Japanese Windows system writes it.
enum class Encoding { Utf8, Cp932 };

// Telling the two apart and converting between them, with glibc's iconv for CP932.
namespace TextEncoding {

// Where the text of a file starts: after a UTF-8 byte order mark, which some editors put in front.
std::size_t bodyStart(const std::string &file);

bool isAscii(const char *begin, const char *end);

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char *text, std::size_t size);
bool isValidUtf8(const std::string &text);

// Length of the character at p in CP932: a lead byte takes the next byte along when that one
// can follow it. Anything else, undecodable bytes included, stands alone, so CR and LF are
// always line ends of their own.
std::size_t cp932CharLength(const char *p, const char *end);

// NEC's and IBM's extra characters repeat symbols of the standard rows (∵, ≒, ¬, Ⅰ, ㈱…)
// under lead bytes 0x87, 0xED, 0xEE and 0xFA to 0xFC, so the same text can have other bytes.
bool hasCp932SecondCodes(const char *p, const char *end);

// The text as UTF-8. A character that is not CP932 becomes U+FFFD, so a value of a damaged
// file still reads. Text of a UTF-8 file comes back as it is, with any bytes in it that are not
// UTF-8: a file name on disk may hold them, and only those bytes name that file.
std::string decodeLeniently(const char *begin, const char *end, Encoding encoding);

// CP932 bytes as UTF-8, or nothing when any of them is not CP932.
std::optional<std::string> decodeCp932(const char *begin, const char *end);

// UTF-8 text in the given encoding, or nothing when it has no form there that reads back as
// the same text.
std::optional<std::string> encode(const std::string &text, Encoding encoding);

} // namespace TextEncoding
