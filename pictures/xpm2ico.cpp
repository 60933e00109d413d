// Turns the XPM picture sources into the stored forms the program ships:
//   xpm2ico ico <in.xpm> <out.ico>          one 32x32 image, 16 colours, with its mask
//   xpm2ico bmp <in.xpm> <out.bmp>          24 bits per pixel, uncompressed, no transparency
//   xpm2ico png <scale> <in.xpm> <out.png>  enlarged by a whole factor, for an icon theme
// A plain program on purpose: the build runs it before anything that needs a toolkit exists.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two transparent colours compare equal, because parseColour leaves the channels at zero for None.
// An opaque black differs from them by the flag alone.
struct Colour
{
    bool transparent = false;
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Colour &o) const
    {
        return transparent == o.transparent && red == o.red && green == o.green && blue == o.blue;
    }
};

// readXpm fills this so that pixels holds width * height entries, each a valid index into colours.
// at() and pngFile index without checking and depend on that. Two source keys with the same colour
// stay two separate entries.
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<Colour> colours; // in the order the source lists them
    std::vector<int> pixels; // indices into colours, row by row from the top
    Colour at(int x, int y) const { return colours[pixels[y * width + x]]; }
};

// The 16 colours every icon carries, in this order; index 0 also sits under transparent pixels.
const std::array<Colour, 16> standardPalette = {{
    {false, 0, 0, 0},
    {false, 128, 0, 0},
    {false, 0, 128, 0},
    {false, 128, 128, 0},
    {false, 0, 0, 128},
    {false, 128, 0, 128},
    {false, 0, 128, 128},
    {false, 192, 192, 192},
    {false, 128, 128, 128},
    {false, 255, 0, 0},
    {false, 0, 255, 0},
    {false, 255, 255, 0},
    {false, 0, 0, 255},
    {false, 255, 0, 255},
    {false, 0, 255, 255},
    {false, 255, 255, 255},
}};

// Each error in the conversion ends here and is caught in main, which prints it and returns 1.
// Being noreturn, it also lets hexDigit end without a return value.
[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what);
}

// The quoted strings of an XPM file, in order, skipping /* comments */.
std::vector<std::string> xpmStrings(const std::string &text)
{
    std::vector<std::string> strings;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string::npos)
                fail("unterminated comment");
            // Leaves i on the closing slash; the loop's own increment then steps past it.
            i = end + 1;
        } else if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            if (end == std::string::npos)
                fail("unterminated string");
            strings.push_back(text.substr(i + 1, end - i - 1));
            i = end;
        }
    }
    return strings;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    fail(std::string("not a hex digit: ") + c);
}

// Accepts None in either case, or exactly # and six hex digits. Colour names and shorter or longer
// hex forms are refused.
Colour parseColour(const std::string &value)
{
    Colour colour;
    std::string lower;
    for (char c : value)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "none") {
        colour.transparent = true;
        return colour;
    }
    if (value.size() != 7 || value[0] != '#')
        fail("colour must be None or #RRGGBB: " + value);
    // Joins two hex digits into one channel: #8000ff gives 8 * 16 + 0 = 128 for red, 0 for green
    // and 15 * 16 + 15 = 255 for blue.
    auto byte = [&](int at) {
        return static_cast<std::uint8_t>(hexDigit(value[at]) * 16 + hexDigit(value[at + 1]));
    };
    colour.red = byte(1);
    colour.green = byte(3);
    colour.blue = byte(5);
    return colour;
}

// Reads the header string, then the colour lines, then the pixel rows, and stops at the first
// thing that does not fit. The caller gets a complete image or an exception.
Image readXpm(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> strings = xpmStrings(text);
    if (strings.empty())
        fail("no XPM header");

    Image image;
    int colourCount = 0;
    int charsPerPixel = 0;
    std::istringstream header(strings[0]);
    // The upper limits keep the later int arithmetic small, and 256 colours is the most that an
    // 8-bit palette index in pngFile can address.
    if (!(header >> image.width >> image.height >> colourCount >> charsPerPixel) || image.width <= 0
        || image.height <= 0 || image.width > 4096 || image.height > 4096 || colourCount <= 0
        || colourCount > 256 || charsPerPixel <= 0 || charsPerPixel > 2)
        fail("bad XPM header: " + strings[0]);
    // The count must match exactly, so the indexing below cannot run past the end. A 32x32 picture
    // with 5 colours needs 1 + 5 + 32 = 38 strings.
    if (strings.size() != static_cast<std::size_t>(1 + colourCount + image.height))
        fail("expected " + std::to_string(colourCount) + " colours and "
            + std::to_string(image.height) + " rows");

    std::map<std::string, int> keys;
    for (int i = 0; i < colourCount; ++i) {
        const std::string &line = strings[1 + i];
        if (line.size() < static_cast<std::size_t>(charsPerPixel))
            fail("bad colour line: " + line);
        // The key is cut off by length before the fields are split, since a key may itself be a
        // space or the letter c.
        std::istringstream fields(line.substr(charsPerPixel));
        std::string kind, value;
        bool found = false;
        // The rest of the line is pairs of kind and value. Pairs before the c one are skipped, and
        // whatever follows it is not read.
        while (fields >> kind >> value) {
            if (kind == "c") {
                // Exactly one colour is added for each line that passes, so colour i stays in step
                // with the index i stored under its key.
                image.colours.push_back(parseColour(value));
                found = true;
                break;
            }
        }
        if (!found)
            fail("colour line without a c value: " + line);
        // emplace refuses a key that is already there; without this check the second colour could
        // never be reached from a row.
        if (!keys.emplace(line.substr(0, charsPerPixel), i).second)
            fail("colour key used twice: " + line);
    }

    for (int y = 0; y < image.height; ++y) {
        const std::string &row = strings[1 + colourCount + y];
        // Checked before any substr below, so each key taken from the row has its full length.
        // With two characters per pixel, a row of 32 pixels has 64.
        if (row.size() != static_cast<std::size_t>(image.width * charsPerPixel))
            fail("row " + std::to_string(y) + " has the wrong length");
        for (int x = 0; x < image.width; ++x) {
            const auto key = keys.find(row.substr(x * charsPerPixel, charsPerPixel));
            if (key == keys.end())
                fail("row " + std::to_string(y) + " uses a colour it does not define");
            image.pixels.push_back(key->second);
        }
    }
    return image;
}

void put16(Bytes &out, unsigned value)
{
    out.push_back(value & 0xff);
    out.push_back((value >> 8) & 0xff);
}

// Low half first, and put16 writes its low byte first, so the four bytes come out least
// significant first.
void put32(Bytes &out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// PNG chunks and the zlib checksum store numbers most significant byte first, unlike the ICO and
// BMP fields written by put16 and put32.
void put32BigEndian(Bytes &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((value >> shift) & 0xff);
}

// Writes the 40 bytes that the first field announces; icoFile and bmpFile count on that size in
// their offsets. A positive height means the rows follow from the bottom up.
void putInfoHeader(Bytes &out, int width, int height, int bitCount, std::uint32_t imageSize)
{
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1); // planes
    put16(out, bitCount);
    put32(out, 0); // uncompressed
    put32(out, imageSize);
    put32(out, 0); // no preferred resolution
    put32(out, 0);
    put32(out, 0); // colours used: all that the bit count allows
    put32(out, 0); // all colours important
}

// Lays out directory, info header, palette, colour bitmap and mask, in that order. Each pixel is
// matched to the palette first, so a wrong colour fails before any output is built.
Bytes icoFile(const Image &image)
{
    if (image.width != 32 || image.height != 32)
        fail("an icon must be 32x32");

    std::vector<int> indices; // palette index per pixel, -1 where transparent
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Colour colour = image.at(x, y);
            int index = -1;
            // The palette has no duplicates, so at most one entry matches. A transparent pixel
            // skips the search and keeps -1, which the mask below relies on.
            for (std::size_t i = 0; i < standardPalette.size() && !colour.transparent; ++i)
                if (standardPalette[i] == colour)
                    index = static_cast<int>(i);
            if (index < 0 && !colour.transparent) {
                char text[64];
                std::snprintf(text, sizeof text, "pixel %d,%d is not a palette colour", x, y);
                fail(text);
            }
            indices.push_back(index);
        }
    }

    // Four bits per pixel make 512 bytes of colour, and one bit per pixel makes 128 of mask. With
    // the header and the 64-byte palette the image takes 40 + 64 + 512 + 128 = 744 bytes. Rows of
    // 16 and 4 bytes are already multiples of four and need no padding.
    const std::uint32_t colourBytes = 32 * 32 / 2;
    const std::uint32_t maskBytes = 32 * 4;
    const std::uint32_t imageBytes = 40 + 16 * 4 + colourBytes + maskBytes;

    Bytes out;
    put16(out, 0); // reserved
    put16(out, 1); // an icon
    put16(out, 1); // with one image
    out.push_back(32); // width
    out.push_back(32); // height
    out.push_back(16); // colours
    out.push_back(0); // reserved
    put16(out, 1); // planes
    put16(out, 4); // bits per pixel
    put32(out, imageBytes);
    put32(out, 6 + 16); // the image follows this directory

    // The image's height counts the colour bitmap and the mask together.
    putInfoHeader(out, 32, 64, 4, colourBytes + maskBytes);
    // Palette entries are stored blue, green, red and a zero byte.
    for (const Colour &c : standardPalette) {
        out.push_back(c.blue);
        out.push_back(c.green);
        out.push_back(c.red);
        out.push_back(0);
    }
    // Both bitmaps are stored bottom row first. A transparent pixel keeps colour 0 so that
    // nothing behind it is inverted.
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; x += 2) {
            // max turns the -1 of a transparent pixel into colour 0. The left pixel takes the high
            // half of the byte: indices 9 and 1 give 0x91.
            const int left = std::max(0, indices[y * 32 + x]);
            const int right = std::max(0, indices[y * 32 + x + 1]);
            out.push_back(static_cast<std::uint8_t>(left << 4 | right));
        }
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; x += 8) {
            // A set bit marks a transparent pixel, with the leftmost of the eight in the highest
            // bit. If only the first pixel is transparent, the byte is 0x80.
            std::uint8_t bits = 0;
            for (int k = 0; k < 8; ++k)
                if (indices[y * 32 + x + k] < 0)
                    bits |= 0x80 >> k;
            out.push_back(bits);
        }
    return out;
}

Bytes bmpFile(const Image &image)
{
    // Rows are padded to a multiple of four bytes. A width of 25 needs 75 bytes, and (75 + 3) / 4
    // * 4 gives 76, so one zero byte follows each row.
    const int rowBytes = (image.width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(rowBytes * image.height);
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    put32(out, 14 + 40 + pixelBytes);
    put32(out, 0); // reserved
    put32(out, 14 + 40); // the pixels follow the two headers
    putInfoHeader(out, image.width, image.height, 24, pixelBytes);
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const Colour c = image.at(x, y);
            if (c.transparent)
                fail("a bitmap has no transparent pixels");
            out.push_back(c.blue);
            out.push_back(c.green);
            out.push_back(c.red);
        }
        for (int pad = image.width * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}

// Works through the data one bit at a time, low bit first. The subtraction from zero gives all
// ones when the low bit is set and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t crc32(const std::uint8_t *data, std::size_t size)
{
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// type must point to at least four characters; exactly four are copied. The length counts the data
// alone, while the checksum covers type and data, which is why start is taken after the length is
// written.
void putChunk(Bytes &out, const char *type, const Bytes &data)
{
    put32BigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32BigEndian(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks: the pictures are small, and it keeps this program plain.
Bytes zlibStored(const Bytes &data)
{
    Bytes out = {0x78, 0x01};
    std::size_t at = 0;
    // A stored block holds at most 65535 bytes, as its length has 16 bits. 70000 bytes become a
    // block of 65535 with flag 0 and one of 4465 with flag 1. Testing at the end still gives empty
    // data its one final block.
    do {
        const std::size_t size = std::min<std::size_t>(65535, data.size() - at);
        out.push_back(at + size == data.size() ? 1 : 0);
        put16(out, static_cast<unsigned>(size));
        // The format repeats the length with its bits inverted, as a check for the reader.
        put16(out, static_cast<unsigned>(~size & 0xffff));
        out.insert(out.end(), data.begin() + at, data.begin() + at + size);
        at += size;
    } while (at < data.size());
    // The Adler-32 checksum of the data itself, without the block headers. It starts from a = 1
    // and b = 0, so a single zero byte gives 1 in both halves.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32BigEndian(out, b << 16 | a);
    return out;
}

// An indexed PNG with the source's own colours, every pixel enlarged to scale x scale.
Bytes pngFile(const Image &image, int scale)
{
    if (scale < 1 || scale > 64)
        fail("scale must be 1 to 64");
    const int count = static_cast<int>(image.colours.size());
    // The smallest depth PNG allows that can hold the largest index: 5 colours need 4 bits, 17
    // need 8.
    const int depth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
    const int width = image.width * scale;
    const int height = image.height * scale;
    const int perByte = 8 / depth;

    Bytes header;
    put32BigEndian(header, static_cast<std::uint32_t>(width));
    put32BigEndian(header, static_cast<std::uint32_t>(height));
    header.push_back(static_cast<std::uint8_t>(depth));
    header.push_back(3); // indexed colour
    header.push_back(0); // deflate
    header.push_back(0); // adaptive filtering
    header.push_back(0); // no interlace

    // Both lists keep the order of image.colours, so a pixel's index serves for the colour and its
    // alpha alike.
    Bytes palette, alpha;
    for (const Colour &c : image.colours) {
        palette.push_back(c.red);
        palette.push_back(c.green);
        palette.push_back(c.blue);
        alpha.push_back(c.transparent ? 0 : 255);
    }

    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        std::uint8_t byte = 0;
        for (int x = 0; x < width; ++x) {
            // Integer division repeats the source pixels: at scale 3, columns 0 to 2 read source
            // column 0 and column 3 reads source column 1.
            const int index = image.pixels[(y / scale) * image.width + x / scale];
            // The first pixel goes to the highest bits. At depth 4, an even x shifts by 4 and an
            // odd x by 0.
            byte |= static_cast<std::uint8_t>(index << (8 - depth * (x % perByte + 1)));
            // The second condition writes out a last byte that is only partly filled, its unused
            // low bits zero, so that each row starts on a new byte.
            if (x % perByte == perByte - 1 || x == width - 1) {
                raw.push_back(byte);
                byte = 0;
            }
        }
    }

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    putChunk(out, "IHDR", header);
    putChunk(out, "PLTE", palette);
    putChunk(out, "tRNS", alpha);
    putChunk(out, "IDAT", zlibStored(raw));
    putChunk(out, "IEND", {});
    return out;
}

void writeFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(
        reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in error, and flushing brings out errors still
    // hidden by buffering, so this one test covers them all.
    if (!out.flush()) {
        out.close();
        std::remove(path.c_str()); // leave no half-written file for the build to take as done
        fail("cannot write " + path);
    }
}

} // namespace

// Returns 0 when the file is written, 1 when the conversion fails and 2 when the arguments fit no
// form. The picture is read and converted in full before writeFile opens the output, so bad input
// leaves an existing output file as it was.
int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "ico") {
            writeFile(args[2], icoFile(readXpm(args[1])));
        } else if (args.size() == 3 && args[0] == "bmp") {
            writeFile(args[2], bmpFile(readXpm(args[1])));
        } else if (args.size() == 4 && args[0] == "png") {
            // stoi throws for text that does not start with a number, which the catch below
            // reports like any other failure; pngFile checks the range.
            writeFile(args[3], pngFile(readXpm(args[2]), std::stoi(args[1])));
        } else {
            std::fprintf(stderr,
                "usage: xpm2ico ico <in.xpm> <out.ico>\n"
                "       xpm2ico bmp <in.xpm> <out.bmp>\n"
                "       xpm2ico png <scale> <in.xpm> <out.png>\n");
            return 2;
        }
    } catch (const std::exception &e) {
        // The last argument but one is the input path in all three forms, so the message names the
        // source picture even when writing failed.
        std::fprintf(stderr, "xpm2ico: %s: %s\n",
            args.size() > 1 ? args[args.size() - 2].c_str() : "", e.what());
        return 1;
    }
    return 0;
}
