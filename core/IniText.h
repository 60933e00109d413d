#pragma once

#include <optional>
#include <string>

// One key in one section of an INI file's bytes, read and set the way a private profile does:
// names match without regard to case, and setting a value changes only the bytes of that value
// (or adds its line). Texts passed in and handed out are UTF-8, whatever the file is encoded in;
// only a value of a UTF-8 file may hold other bytes (a file name's), handed out and kept as such.
namespace IniText {

// The key's value, or nothing when the section or the key is missing.
std::optional<std::string> valueIn(
    const std::string &text, const std::string &section, const std::string &key);

// The new bytes (the same bytes when the value is already set), or nothing when the key or
// the value cannot be written.
std::optional<std::string> withValue(const std::string &text, const std::string &section,
    const std::string &key, const std::string &value);

} // namespace IniText
