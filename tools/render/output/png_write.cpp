#include "output/png_write.h"

#include "base/png_format.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Compressed data is cut into IDAT chunks of this many bytes.
constexpr size_t kChunkBytes = size_t{1} << 20;
constexpr int kCompressionLevel = 2;
constexpr unsigned char kUpFilter = 2;

void PutWord(std::vector<unsigned char> *out, std::uint32_t word) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
        static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
    out->insert(out->end(), bytes, bytes + 4);
}

// A chunk: its length, type, data and the CRC of type and data.
void PutChunk(std::vector<unsigned char> *out, const char type[4], const unsigned char *data,
              size_t length) {
    PutWord(out, static_cast<std::uint32_t>(length));
    const size_t typeAt = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data, data + length);
    PutWord(out, static_cast<std::uint32_t>(
                     libdeflate_crc32(0, out->data() + typeAt, out->size() - typeAt)));
}

// The PNG colour type of a count of channels: grey, grey and alpha, RGB, RGBA.
unsigned char ColourType(int channels) {
    static const unsigned char kTypes[] = {0, 4, 2, 6};
    return kTypes[channels - 1];
}

// The chunks that mark the file sRGB: gamma 1/2.2, the sRGB intent the image library writes
// (absolute colorimetric), the sRGB primaries and white point in 100000ths, and the library's
// own name for the colour space.
void PutColourSpace(std::vector<unsigned char> *file) {
    std::vector<unsigned char> gamma;
    PutWord(&gamma, 45455);
    PutChunk(file, "gAMA", gamma.data(), gamma.size());
    const unsigned char intent = 3;
    PutChunk(file, "sRGB", &intent, 1);
    std::vector<unsigned char> chromaticities;
    for (std::uint32_t value : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) {
        PutWord(&chromaticities, value);
    }
    PutChunk(file, "cHRM", chromaticities.data(), chromaticities.size());
    static const char kColourSpace[] = "oiio:ColorSpace\0sRGB";
    PutChunk(file, "tEXt", reinterpret_cast<const unsigned char *>(kColourSpace),
             sizeof kColourSpace - 1);
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor *compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

} // namespace

bool EncodesAsPng(const StoredValues &values) {
    return values.integral() && values.channels >= 1 && values.channels <= 4 &&
           (values.rowBytes() + 1) * values.height <= kMostPngFilteredBytes;
}

std::vector<unsigned char> EncodePng(StoredValues values, ColourMode colour,
                                     const std::function<void(double)> &progress) {
    const size_t rowBytes = values.rowBytes();
    const size_t valueBytes = values.valueBytes();
    const int width = values.width, height = values.height, channels = values.channels;
    // Filtered in place: each row its filter byte, then each value less the one above it, in
    // PNG's byte order (most significant byte first). The rows grow by a byte each, so they are
    // filtered from the bottom up and each from its end, every byte written lying past the
    // unfiltered bytes still to be read.
    values.bytes.resize((rowBytes + 1) * height);
    unsigned char *data = values.bytes.data();
    constexpr int kProgressRows = 64;
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char *row = data + rowBytes * y;
        const unsigned char *above = y > 0 ? row - rowBytes : nullptr;
        unsigned char *out = data + (rowBytes + 1) * y + 1;
        for (size_t i = rowBytes; i >= valueBytes; i -= valueBytes) {
            const size_t at = i - valueBytes;
            if (valueBytes == 1) {
                out[at] = static_cast<unsigned char>(row[at] - (above ? above[at] : 0));
            } else {
                // The machine's little-endian words are turned round.
                const unsigned char high =
                    static_cast<unsigned char>(row[at + 1] - (above ? above[at + 1] : 0));
                const unsigned char low =
                    static_cast<unsigned char>(row[at] - (above ? above[at] : 0));
                out[at] = high;
                out[at + 1] = low;
            }
        }
        out[-1] = kUpFilter;
        if (progress && (height - y) % kProgressRows == 0) {
            progress(0.5 * (height - y) / height);
        }
    }
    const Buffer<unsigned char> &filtered = values.bytes;
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kCompressionLevel));
    if (!compressor) {
        throw std::bad_alloc();
    }
    // Only the pages the compressed data reaches are ever touched.
    Buffer<unsigned char> compressed(
        libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
    compressed.resize(libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(),
                                               compressed.data(), compressed.size()));

    std::vector<unsigned char> file(kPngSignature, kPngSignature + kPngSignatureBytes);
    file.reserve(compressed.size() + compressed.size() / kChunkBytes * 12 + 200);
    std::vector<unsigned char> header;
    PutWord(&header, static_cast<std::uint32_t>(width));
    PutWord(&header, static_cast<std::uint32_t>(height));
    const unsigned char rest[] = {static_cast<unsigned char>(8 * valueBytes), ColourType(channels),
                                  0, 0, 0};
    header.insert(header.end(), rest, rest + sizeof rest);
    PutChunk(&file, "IHDR", header.data(), header.size());
    if (colour == ColourMode::kManaged) {
        PutColourSpace(&file);
    }
    for (size_t at = 0; at < compressed.size(); at += kChunkBytes) {
        PutChunk(&file, "IDAT", compressed.data() + at,
                 std::min(kChunkBytes, compressed.size() - at));
    }
    PutChunk(&file, "IEND", nullptr, 0);
    if (progress) {
        progress(1.0);
    }
    return file;
}
