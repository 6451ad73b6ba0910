/*
 * Makes pictures for tests in two ways. Real pictures are handed to rvtest::fixture as a file name
 * and ffmpeg arguments, and come back as paths. Headers claiming a chosen size are put together
 * byte by byte with the big- and little-endian helpers and come back as strings, which the caller
 * saves with writeFile. orientedJPEG and jpegClaiming join the two: each reads a generated JPEG
 * back and edits its bytes.
 */
#include "tests/library/pictures_fixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/fixtures.h"

namespace picturestest {
namespace {

namespace fs = std::filesystem;

std::string be16(unsigned v) {
    return {char((v >> 8) & 0xff), char(v & 0xff)};
}
// High half first: 0x01020304 gives the bytes 01 02 03 04, where le32 gives 04 03 02 01.
std::string be32(uint32_t v) {
    return be16(v >> 16) + be16(v & 0xffff);
}
std::string le16(unsigned v) {
    return {char(v & 0xff), char((v >> 8) & 0xff)};
}
std::string le32(uint32_t v) {
    return le16(v & 0xffff) + le16(v >> 16);
}

// Bitwise CRC-32 as PNG chunks need it, lowest bit first, with the register inverted at the start
// and the end.
uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string pngChunk(const std::string& type, const std::string& data) {
    // The length counts the data alone (13 for IHDR), while the CRC covers the type as well.
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// The geq expression of a picture whose left half is red and right half is blue.
std::string halvesFilter(int width, int height) {
    // The conversion to rgb24 comes before geq so that its r, g and b expressions apply. With W =
    // 400, columns 0 to 199 are red and 200 to 399 blue.
    return "color=c=black:s=" + std::to_string(width) + "x" + std::to_string(height) +
           ",format=rgb24,geq=r='if(lt(X,W/2),255,0)':g=0:b='if(lt(X,W/2),0,255)'";
}

}  // namespace

void writeForeignThumbnail(const fs::path& path, int width, int height, uint32_t rgb,
                           const std::string& uri, long long mtime) {
    rvtest::writeForeignThumbnail(path, width, height, rgb,
                                  {{"Thumb::URI", uri}, {"Thumb::MTime", std::to_string(mtime)}});
}

// A file that can't be opened gives an empty string, not an exception; both callers here check
// what they got before editing it.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

fs::path photo(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The fixed seed gives the same gradients each time, and the size in the name keeps pictures
    // of different sizes apart.
    return rvtest::fixture("pictures_photo_" + size + ".jpg",
                           {"-f", "lavfi", "-i", "gradients=s=" + size + ":seed=7:n=5", "-frames:v",
                            "1", "-q:v", "2"});
}

fs::path halvesPNG(int width, int height) {
    return rvtest::fixture(
        "pictures_halves_" + std::to_string(width) + "x" + std::to_string(height) + ".png",
        {"-f", "lavfi", "-i", halvesFilter(width, height), "-frames:v", "1"});
}

fs::path orientedJPEG(int width, int height, int orientation) {
    const fs::path plain = rvtest::fixture(
        "pictures_halves_" + std::to_string(width) + "x" + std::to_string(height) + ".jpg",
        {"-f", "lavfi", "-i", halvesFilter(width, height), "-frames:v", "1", "-q:v", "2"});
    const fs::path target =
        plain.parent_path() / ("pictures_oriented_" + std::to_string(width) + "x" +
                               std::to_string(height) + "_" + std::to_string(orientation) + ".jpg");
    // A tagged file from an earlier call is reused as it is, so a change to the bytes below needs
    // a new name or a cleared folder.
    if (fs::exists(target)) return target;
    // An APP1 segment with a big-endian TIFF header and one IFD entry: Orientation (0x0112),
    // a SHORT, one value.
    const std::string tiff = std::string("MM\0\x2a", 4) + be32(8) + be16(1) + be16(0x0112) +
                             be16(3) + be32(1) + be16(orientation) + be16(0) + be32(0);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker: 6 + 26 bytes of payload give
    // 34.
    const std::string app1 = "\xff\xe1" + be16(static_cast<unsigned>(payload.size() + 2)) + payload;
    std::string jpeg = readFile(plain);
    if (jpeg.size() < 2) throw std::runtime_error("no JPEG to tag");
    jpeg.insert(2, app1);  // right after the start-of-image marker
    const fs::path tmp = target.string() + ".tmp";
    writeFile(tmp, jpeg);
    // The temporary stream in writeFile has closed by now, so the target's name appears only once
    // the bytes are written.
    fs::rename(tmp, target);
    return target;
}

// Two frames a second for one second: frame N = 0 is red and N = 1 is blue.
fs::path twoFrameGIF() {
    return rvtest::fixture(
        "pictures_two_frames.gif",
        {"-f", "lavfi", "-i",
         "color=c=red:s=40x30:r=2:d=1,format=rgb24,geq=r='if(lt(N,1),255,0)':g=0:b='if(lt(N,1),"
         "0,255)'"});
}

std::string bmpClaiming(int width, int height) {
    const std::string dib = le32(40) + le32(width) + le32(height) + le16(1) + le16(24) + le32(0) +
                            le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
    const std::string pixels(64, '\x7f');
    // The file size is that of the bytes really present, 14 + 40 + 64 = 118, and the pixels start
    // at 54. Only the dimensions overstate: 20000 × 10000 at 24 bits would need 600 MB.
    return "BM" + le32(static_cast<uint32_t>(14 + dib.size() + pixels.size())) + le32(0) +
           le32(14 + 40) + dib + pixels;
}

std::string pngClaiming(int width, int height) {
    // The explicit length keeps the zero bytes, which would otherwise end the literal.
    const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", std::string("\x78\x9c\x01\x00\x00\xff\xff", 7));
}

std::string tiffClaiming(int width, int height) {
    // A little-endian header and one directory: width and length (LONG), 8 bits, no
    // compression, grey, one strip of nothing.
    struct Field {
        unsigned tag, type;
        uint32_t value;
    };
    const Field fields[] = {{256, 4, static_cast<uint32_t>(width)},
                            {257, 4, static_cast<uint32_t>(height)},
                            {258, 3, 8},
                            {259, 3, 1},
                            {262, 3, 1},
                            {273, 4, 200},
                            {277, 3, 1},
                            {278, 4, static_cast<uint32_t>(height)},
                            {279, 4, 64}};
    std::string tiff = std::string("II*\0", 4) + le32(8) + le16(std::size(fields));
    for (const Field& f : fields) {
        tiff += le16(f.tag) + le16(f.type) + le32(1);
        // A SHORT fills the first two bytes of the four-byte value field and the rest is padding.
        tiff += f.type == 3 ? le16(f.value) + le16(0) : le32(f.value);
    }
    tiff += le32(0);
    // The directory ends at byte 122; filling up to 264 puts 64 bytes at offset 200, as the
    // strip's offset and byte count say.
    tiff.resize(264, '\x7f');
    return tiff;
}

std::string xbmClaiming(int width, int height) {
    return "#define big_width " + std::to_string(width) + "\n#define big_height " +
           std::to_string(height) + "\nstatic unsigned char big_bits[] = {\n   0xff, 0x81 };\n";
}

fs::path plainTIFF(int width, int height) {
    return rvtest::fixture(
        "pictures_halves_" + std::to_string(width) + "x" + std::to_string(height) + ".tiff",
        {"-f", "lavfi", "-i", halvesFilter(width, height), "-frames:v", "1"});
}

fs::path flatPNG(int width, int height) {
    return rvtest::fixture(
        "pictures_flat_" + std::to_string(width) + "x" + std::to_string(height) + ".png",
        {"-f", "lavfi", "-i",
         "color=c=green:s=" + std::to_string(width) + "x" + std::to_string(height), "-frames:v",
         "1"});
}

std::string jpegClaiming(int width, int height) {
    std::string jpeg = readFile(photo(64, 48));
    // The baseline frame header: FF C0, length, precision, height, width.
    const size_t sof = jpeg.find("\xff\xc0");
    if (sof == std::string::npos) throw std::runtime_error("no frame header in the JPEG");
    // Counted from the marker: two bytes of marker, two of length and one of precision put the
    // height at 5 and the width at 7. Each field has 16 bits, so the largest claim is 65535.
    jpeg.replace(sof + 5, 2, be16(height));
    jpeg.replace(sof + 7, 2, be16(width));
    return jpeg;
}

}  // namespace picturestest
