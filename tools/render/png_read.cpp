#include "png_read.h"

#include "image_read.h"
#include "png_format.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

std::uint32_t Word(const unsigned char *at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | at[3];
}

// The whole file's bytes; false when it cannot be read.
bool ReadWhole(const std::string &path, std::vector<unsigned char> *bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"),
                                                          std::fclose);
    if (!file) {
        return false;
    }
    unsigned char block[1 << 16];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;) {
        bytes->insert(bytes->end(), block, block + got);
    }
    return !std::ferror(file.get());
}

// What the file's header says, and its image data gathered from its IDAT chunks.
struct PlainPng {
    std::uint32_t width = 0, height = 0;
    int channels = 0; // 1 grey, 3 RGB
    std::vector<unsigned char> compressed;
};

// The chunks of an 8-bit, non-interlaced PNG of grey or RGB without alpha, each CRC checked;
// false for any other file.
bool ParsePlainPng(const std::vector<unsigned char> &file, PlainPng *png) {
    if (file.size() < kPngSignatureBytes ||
        std::memcmp(file.data(), kPngSignature, kPngSignatureBytes) != 0) {
        return false;
    }
    bool header = false, ended = false;
    for (size_t at = kPngSignatureBytes; !ended;) {
        if (file.size() - at < 12) {
            return false;
        }
        const std::uint32_t length = Word(&file[at]);
        if (length > file.size() - at - 12) {
            return false;
        }
        const unsigned char *type = &file[at + 4];
        const unsigned char *data = &file[at + 8];
        if (libdeflate_crc32(0, type, length + 4) != Word(data + length)) {
            return false;
        }
        const std::string name(type, type + 4);
        if (!header) {
            // IHDR first: width, height, 8 bits, a colour type without a palette, the one
            // compression and filter method, no interlacing.
            if (name != "IHDR" || length != 13 || data[8] != 8 || data[10] != 0 || data[11] != 0 ||
                data[12] != 0) {
                return false;
            }
            // Grey or RGB: the image library multiplies a colour by its alpha, which the
            // renderer then keeps, so files with alpha are left to it.
            static const int kChannels[] = {1, 0, 3};
            png->width = Word(data);
            png->height = Word(data + 4);
            png->channels = data[9] < 3 ? kChannels[data[9]] : 0;
            if (png->channels == 0 || png->width == 0 || png->height == 0) {
                return false;
            }
            header = true;
        } else if (name == "IDAT") {
            png->compressed.insert(png->compressed.end(), data, data + length);
        } else if (name == "IEND") {
            ended = true;
        } else if (((type[0] & 0x20) == 0 && name != "PLTE") || name == "tRNS") {
            // A critical chunk this reader does not know, or a colour marked transparent.
            return false;
        } else if (name == "oFFs" && (length != 9 || Word(data) != 0 || Word(data + 4) != 0)) {
            // The image library places an offset image in its picture.
            return false;
        }
        at += 12 + length;
    }
    return !png->compressed.empty();
}

int Paeth(int left, int above, int aboveLeft) {
    const int estimate = left + above - aboveLeft;
    const int toLeft = std::abs(estimate - left), toAbove = std::abs(estimate - above),
              toAboveLeft = std::abs(estimate - aboveLeft);
    return toLeft <= toAbove && toLeft <= toAboveLeft ? left
           : toAbove <= toAboveLeft                   ? above
                                                      : aboveLeft;
}

// Undoes a row's filter into out, from its filtered bytes and the row above (zeros for the
// first); bpp bytes a texel. False for a filter PNG does not have.
bool Unfilter(int filter, const unsigned char *in, const unsigned char *above, size_t rowBytes,
              size_t bpp, unsigned char *out) {
    switch (filter) {
    case 0:
        std::memcpy(out, in, rowBytes);
        return true;
    case 1:
        for (size_t i = 0; i < rowBytes; ++i) {
            out[i] = static_cast<unsigned char>(in[i] + (i >= bpp ? out[i - bpp] : 0));
        }
        return true;
    case 2:
        for (size_t i = 0; i < rowBytes; ++i) {
            out[i] = static_cast<unsigned char>(in[i] + above[i]);
        }
        return true;
    case 3:
        for (size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= bpp ? out[i - bpp] : 0;
            out[i] = static_cast<unsigned char>(in[i] + ((left + above[i]) >> 1));
        }
        return true;
    case 4:
        for (size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= bpp ? out[i - bpp] : 0;
            const int aboveLeft = i >= bpp ? above[i - bpp] : 0;
            out[i] = static_cast<unsigned char>(in[i] + Paeth(left, above[i], aboveLeft));
        }
        return true;
    default:
        return false;
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor *decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

} // namespace

bool ReadPlainPng(const std::string &path, ColourMode colour, Texels *texels) {
    std::vector<unsigned char> file;
    PlainPng png;
    if (!ReadWhole(path, &file) || !ParsePlainPng(file, &png)) {
        return false;
    }
    std::vector<unsigned char>().swap(file);
    const size_t bpp = png.channels;
    const size_t rowBytes = bpp * png.width;

    const size_t filteredBytes = (rowBytes + 1) * png.height;
    if (static_cast<double>(filteredBytes) > kPanoramaMemoryLimitBytes) {
        return false;
    }
    // The rows are inflated into the texels' own buffer, then unfiltered where they lie: a row's
    // texels end before the next row's filtered bytes begin.
    Buffer<std::uint8_t> codes(filteredBytes + 1);
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) {
        throw std::bad_alloc();
    }
    size_t inflated = 0;
    if (libdeflate_zlib_decompress(decompressor.get(), png.compressed.data(), png.compressed.size(),
                                   codes.data(), filteredBytes, &inflated) != LIBDEFLATE_SUCCESS ||
        inflated != filteredBytes) {
        return false;
    }
    std::vector<unsigned char> above(rowBytes, 0), row(rowBytes);
    for (std::uint32_t y = 0; y < png.height; ++y) {
        const unsigned char *filtered = &codes[(rowBytes + 1) * y];
        if (!Unfilter(filtered[0], filtered + 1, above.data(), rowBytes, bpp, row.data())) {
            return false;
        }
        std::memcpy(&codes[rowBytes * y], row.data(), rowBytes);
        row.swap(above);
    }
    const size_t samples = rowBytes * png.height;
    codes.resize(samples + 1);
    codes[samples] = 0; // a byte to spare, so the last texel's codes load as one word
    texels->width = static_cast<int>(png.width);
    texels->height = static_cast<int>(png.height);
    texels->channels = png.channels;
    texels->type = Texels::Type::kUint8;
    texels->codes8.swap(codes);
    texels->decode = DecodeTable(8, colour);
    return true;
}
