#include "input/png_read.h"

#include "base/png_format.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

std::uint32_t Word(const unsigned char *at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | at[3];
}

// What the file's header says, and its image data gathered from its IDAT chunks.
struct PlainPng {
    std::uint32_t width = 0, height = 0;
    int stored = 0; // channels each texel has in the file: grey, grey and alpha, RGB, RGBA
    int kept = 0;   // those the texels keep: grey or RGB, alpha left out
    std::vector<unsigned char> compressed;
};

// The most compressed data a PNG of its size can hold: deflate's stored blocks add 5 bytes to
// each 65535, and the zlib wrapper a few more.
size_t MostCompressedBytes(size_t filteredBytes) {
    return filteredBytes + filteredBytes / 8192 + 1024;
}

// Reads the file's chunks as a stream, each CRC checked, until IEND: what follows IEND, however
// large, is never read. An 8-bit, non-interlaced PNG of grey or RGB, with or without alpha, is
// plain; false for any other file, one whose chunks are damaged, and one whose EXIF (eXIf) may
// say how it is to be turned, which the image library reads.
bool ParsePlainPng(std::FILE *file, PlainPng *png) {
    unsigned char signature[kPngSignatureBytes];
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
        std::memcmp(signature, kPngSignature, kPngSignatureBytes) != 0) {
        return false;
    }
    bool header = false;
    size_t mostCompressed = 0;
    std::vector<unsigned char> data;
    for (;;) {
        unsigned char start[8];
        if (std::fread(start, 1, sizeof start, file) != sizeof start) {
            return false;
        }
        const std::uint32_t length = Word(start);
        const std::string name(start + 4, start + 8);
        if (length > 0x7fffffffu) {
            return false;
        }
        const bool image = name == "IDAT";
        if (image && (!header || png->compressed.size() + length > mostCompressed)) {
            return false;
        }
        // A chunk's data is read in blocks, its CRC worked out as it comes.
        std::uint32_t crc = libdeflate_crc32(0, start + 4, 4);
        data.clear();
        unsigned char block[1 << 16];
        for (std::uint32_t left = length; left > 0;) {
            const size_t want = std::min<size_t>(left, sizeof block);
            if (std::fread(block, 1, want, file) != want) {
                return false;
            }
            crc = libdeflate_crc32(crc, block, want);
            std::vector<unsigned char> &into = image ? png->compressed : data;
            // Only the header's data is looked at among the other chunks.
            if (image || name == "IHDR") {
                into.insert(into.end(), block, block + want);
            }
            left -= static_cast<std::uint32_t>(want);
        }
        unsigned char stored[4];
        if (std::fread(stored, 1, sizeof stored, file) != sizeof stored || Word(stored) != crc) {
            return false;
        }
        if (!header) {
            // IHDR first: width, height, 8 bits, a colour type without a palette, the one
            // compression and filter method, no interlacing.
            if (name != "IHDR" || length != 13 || data[8] != 8 || data[10] != 0 || data[11] != 0 ||
                data[12] != 0) {
                return false;
            }
            static const int kStored[] = {1, 0, 3, 0, 2, 0, 4};
            png->width = Word(data.data());
            png->height = Word(data.data() + 4);
            png->stored = data[9] < 7 ? kStored[data[9]] : 0;
            png->kept = png->stored >= 3 ? 3 : 1;
            if (png->stored == 0 || png->width == 0 || png->height == 0) {
                return false;
            }
            const double filtered =
                (static_cast<double>(png->width) * png->stored + 1) * png->height;
            if (filtered > kPanoramaMemoryLimitBytes) {
                return false;
            }
            mostCompressed = MostCompressedBytes(static_cast<size_t>(filtered));
            header = true;
        } else if (name == "IEND") {
            return !png->compressed.empty();
        } else if (((start[4] & 0x20) == 0 && name != "PLTE" && !image) || name == "eXIf") {
            // A critical chunk this reader does not know, or EXIF that may turn the picture.
            // Transparency (tRNS) and a page offset (oFFs) are no part of the colours.
            return false;
        }
    }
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

bool ReadPlainPng(const std::string &path, ColourMode colour, Texels *texels,
                  const RowsToRead *only) {
    PlainPng png;
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"),
                                                              std::fclose);
        if (!file || !ParsePlainPng(file.get(), &png)) {
            return false;
        }
    }
    const size_t bpp = png.stored;
    const size_t rowBytes = bpp * png.width;
    const size_t keptRowBytes = static_cast<size_t>(png.kept) * png.width;
    const size_t filteredBytes = (rowBytes + 1) * png.height;
    // Rows past the last one the camera reads are not inflated; deflate's data runs from the
    // top, so the rows before the first one are.
    std::uint32_t rows = png.height;
    if (only && only->limits(static_cast<int>(png.width), static_cast<int>(png.height))) {
        rows = static_cast<std::uint32_t>(std::clamp<long>(only->span.high + 1, 0, rows));
    }
    // The rows are inflated into the texels' own buffer, then unfiltered where they lie, alpha
    // left out: a row's texels end before the next row's filtered bytes begin.
    Buffer<std::uint8_t> codes(filteredBytes + 1);
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) {
        throw std::bad_alloc();
    }
    size_t inflated = 0;
    if (rows == png.height) {
        if (libdeflate_zlib_decompress(decompressor.get(), png.compressed.data(),
                                       png.compressed.size(), codes.data(), filteredBytes,
                                       &inflated) != LIBDEFLATE_SUCCESS ||
            inflated != filteredBytes) {
            return false;
        }
    } else {
        // Inflated into room for the rows and a margin, libdeflate stops for want of room; it
        // writes all it can before a match (at most 258 bytes) or a stored block (at most 65535)
        // that does not fit, so every byte before the margin is there.
        constexpr size_t kMargin = 65535 + 258;
        const size_t wanted = (rowBytes + 1) * rows;
        const size_t room = std::min(filteredBytes, wanted + kMargin);
        const libdeflate_result result =
            libdeflate_zlib_decompress(decompressor.get(), png.compressed.data(),
                                       png.compressed.size(), codes.data(), room, &inflated);
        if (!(result == LIBDEFLATE_INSUFFICIENT_SPACE ||
              (result == LIBDEFLATE_SUCCESS && inflated == filteredBytes))) {
            return false;
        }
    }
    std::vector<unsigned char>().swap(png.compressed);
    std::vector<unsigned char> above(rowBytes, 0), row(rowBytes);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const unsigned char *filtered = &codes[(rowBytes + 1) * y];
        if (!Unfilter(filtered[0], filtered + 1, above.data(), rowBytes, bpp, row.data())) {
            return false;
        }
        unsigned char *kept = &codes[keptRowBytes * y];
        if (png.kept == png.stored) {
            std::memcpy(kept, row.data(), rowBytes);
        } else {
            for (std::uint32_t x = 0; x < png.width; ++x) {
                std::memcpy(kept + x * png.kept, &row[x * bpp], static_cast<size_t>(png.kept));
            }
        }
        row.swap(above);
    }
    // Rows not read are black.
    std::fill(codes.begin() + static_cast<std::ptrdiff_t>(keptRowBytes * rows), codes.end(), 0);
    texels->width = static_cast<int>(png.width);
    texels->height = static_cast<int>(png.height);
    texels->channels = png.kept;
    texels->type = Texels::Type::kUint8;
    texels->adoptCodes8(std::move(codes));
    texels->decode = DecodeTable(8, colour);
    return true;
}
