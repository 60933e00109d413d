#pragma once

#include <optional>
#include <string>

// Reads and writes one key in one section of an INI file, the way a private profile does:
// names match without regard to case, and a write changes only the bytes of the value it sets.
// Texts passed in and handed out are UTF-8, whatever the file itself is encoded in.
class ProfileFile
{
public:
    explicit ProfileFile(std::string path);

    const std::string &path() const { return filePath; }

    // While held, no other program changes the file, so that several writes land as one set.
    class Lock
    {
    public:
        Lock() = default;
        explicit Lock(int descriptor);
        Lock(Lock &&other) noexcept;
        Lock &operator=(Lock &&other) noexcept;
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        ~Lock();

    private:
        int descriptor = -1;
    };
    Lock lock() const;

    // The key's value, or nothing when the file, the section or the key is missing.
    std::optional<std::string> read(const std::string &section, const std::string &key) const;

    // Sets the key, creating the file (and its folder) when needed. False when nothing could be
    // written; the file is then exactly as it was.
    bool write(const std::string &section, const std::string &key, const std::string &value);

private:
    std::string filePath;
};
