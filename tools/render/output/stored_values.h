#pragma once

// A frame's values as its file stores them, and the conversion of rendered pixels into them.

#include "base/buffer.h"
#include "base/colour.h"
#include "output/output_format.h"

#include <cstddef>

// An image's values as its file stores them, row by row from the top, each value in the
// machine's byte order: 8 or 16-bit integers, 16-bit halfs or 32-bit floats.
struct StoredValues {
    enum class Type { kUint8, kUint16, kHalf, kFloat };
    int width = 0;
    int height = 0;
    int channels = 3;
    Type type = Type::kUint8;
    // The bits the file keeps of each 16-bit value, 10 or 12 where it keeps fewer than 16; the
    // values are scaled to the full 16 bits, so that keeping the top bits keeps the codes.
    int keptBits = 0;
    Buffer<unsigned char> bytes;

    static bool integral(Type type) { return type == Type::kUint8 || type == Type::kUint16; }
    bool integral() const { return integral(type); }
    size_t valueBytes() const { return type == Type::kUint8 ? 1 : type == Type::kFloat ? 4 : 2; }
    size_t rowBytes() const { return static_cast<size_t>(width) * channels * valueBytes(); }
    unsigned char *row(int y) { return bytes.data() + rowBytes() * y; }
};

// Turns rendered pixels (3 floats, or 4 with alpha and the colour premultiplied by it) into the
// values a file of the format stores. Integer formats get sRGB-encoded values (managed colour)
// and unassociated alpha; float formats (16 bits: half) get linear values and premultiplied
// alpha; values beyond the largest half are stored as it, and counted. Without alpha in the
// format, the colour over black is written. Called from many threads at once.
class ValueConverter {
  public:
    ValueConverter(const OutputFormat &format, int bits, ColourMode colour, int pixelChannels);

    // Room for a width x height image's values; throws std::bad_alloc.
    StoredValues make(int width, int height) const;
    // One row of width pixels into out; returns the values clamped to the largest half.
    long convertRow(const float *pixels, int width, unsigned char *out) const;

  private:
    StoredValues::Type type_;
    ColourMode colour_;
    int pixelChannels_;
    int channels_;
    SrgbQuantizer quantizer_;
    int bits_; // of each value as the file keeps it

    // A code of bits_ bits as the 16-bit word that holds it.
    std::uint16_t word(std::uint32_t code) const {
        const std::uint32_t full = (1u << bits_) - 1;
        return static_cast<std::uint16_t>(bits_ >= 16 ? code : (code * 65535u + full / 2) / full);
    }
};
