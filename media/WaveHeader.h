#pragma once

// The header of a plain PCM wave file, shared by the chime synthesiser and the tests that make
// wave files of their own. Plain C++, so that the build-time tool needs nothing else.

#include <cstdint>
#include <string>

// Appends the low `size` bytes of value, least significant first, as a wave file stores numbers.
inline void AppendLittleEndian(std::string &bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xff);
}

// The 44-byte header of a mono 16-bit PCM wave file whose data chunk says it holds `dataBytes`.
inline std::string WaveHeader(std::uint32_t dataBytes, std::uint32_t rate)
{
    std::string header;
    header += "RIFF";
    AppendLittleEndian(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    AppendLittleEndian(header, 16, 4);
    AppendLittleEndian(header, 1, 2); // PCM
    AppendLittleEndian(header, 1, 2); // mono
    AppendLittleEndian(header, rate, 4);
    AppendLittleEndian(header, rate * 2, 4);
    AppendLittleEndian(header, 2, 2);
    AppendLittleEndian(header, 16, 2);
    header += "data";
    AppendLittleEndian(header, dataBytes, 4);
    return header;
}
