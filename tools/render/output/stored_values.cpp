/*
 * Converts rows of rendered float pixels into the bytes a file stores. The constructor settles the
 * stored type and channel count once, from the format and bit depth. make sizes an image for them,
 * and convertRow fills one row at a time, reading only the converter's fields. Integer codes of
 * fewer than 16 bits are scaled up to whole 16-bit words by word(), and make records in keptBits
 * how many bits the file keeps.
 */
#include "output/stored_values.h"

#include <OpenImageIO/half.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// Depths other than 8 and 32 are stored as 16-bit values, so 10 or 12 bits become kUint16 unless
// the format takes halfs. The quantizer's depth matters only for integer types, which are the only
// ones that use it.
ValueConverter::ValueConverter(const OutputFormat &format, int bits, ColourMode colour,
                               int pixelChannels)
    : type_(bits == 8 ? StoredValues::Type::kUint8
            : bits == 32
                ? StoredValues::Type::kFloat
                : (format.halfAt16 ? StoredValues::Type::kHalf : StoredValues::Type::kUint16)),
      colour_(colour), pixelChannels_(pixelChannels), channels_(format.alpha ? pixelChannels : 3),
      quantizer_(bits == 32 ? 8 : bits), bits_(bits) {}

StoredValues ValueConverter::make(int width, int height) const {
    StoredValues values;
    values.width = width;
    values.height = height;
    values.channels = channels_;
    values.type = type_;
    // Only 16-bit words holding fewer bits get a count; 10-bit output gives 10, while 8-bit, half
    // and float give 0.
    values.keptBits = type_ == StoredValues::Type::kUint16 && bits_ < 16 ? bits_ : 0;
    // Room for a byte more a row, which a PNG file's row filter takes: the PNG writer filters
    // the values where they lie.
    values.bytes.reserve((values.rowBytes() + 1) * height);
    values.bytes.resize(values.rowBytes() * height);
    return values;
}

long ValueConverter::convertRow(const float *pixels, int width, unsigned char *row) const {
    // The common case, sRGB codes of colour without alpha, as one run of values.
    if (colour_ == ColourMode::kManaged && pixelChannels_ == 3 && channels_ == 3 &&
        StoredValues::integral(type_)) {
        const size_t count = static_cast<size_t>(width) * 3;
        if (type_ == StoredValues::Type::kUint8) {
            for (size_t i = 0; i < count; ++i) {
                row[i] = static_cast<unsigned char>(quantizer_.code(pixels[i]));
            }
        } else {
            for (size_t i = 0; i < count; ++i) {
                // Codes are scaled to the full word: a 10-bit code 512 becomes (512 * 65535 + 511)
                // / 1023 = 32800.
                const std::uint16_t stored = word(quantizer_.code(pixels[i]));
                std::memcpy(row + i * 2, &stored, 2);
            }
        }
        // No halfs are written on this path, so nothing is clamped.
        return 0;
    }
    constexpr float kLargestHalf = 65504.0f;
    // The top code for values that are not sRGB-encoded: 1023 at 10 bits, 65535 at 16 and 255 at
    // 8.
    const double full = type_ == StoredValues::Type::kUint16 ? (1u << bits_) - 1.0 : 255.0;
    long clamped = 0;
    for (int x = 0; x < width; ++x) {
        const float *in = pixels + static_cast<size_t>(x) * pixelChannels_;
        // When alpha is dropped, the premultiplied colour is kept, which is the colour over black.
        const float alpha = pixelChannels_ == 4 ? in[3] : 1.0f;
        for (int c = 0; c < channels_; ++c) {
            float value = in[c];
            const size_t at = static_cast<size_t>(x) * channels_ + c;
            switch (type_) {
            case StoredValues::Type::kHalf: {
                // Light beyond the largest half would become infinite.
                if (std::fabs(value) > kLargestHalf) {
                    value = std::copysign(kLargestHalf, value);
                    ++clamped;
                }
                const Imath::half narrow(value);
                std::memcpy(row + at * 2, &narrow, 2);
                break;
            }
            case StoredValues::Type::kFloat:
                std::memcpy(row + at * 4, &value, 4);
                break;
            case StoredValues::Type::kUint8:
            case StoredValues::Type::kUint16: {
                // Integer formats store colour unassociated from alpha.
                if (c < 3 && channels_ == 4) {
                    // A fully transparent pixel stores colour 0.
                    value = alpha > 0.0f ? value / alpha : 0.0f;
                }
                std::uint32_t code;
                if (c < 3 && colour_ == ColourMode::kManaged) {
                    code = quantizer_.code(value);
                } else {
                    // Alpha and unmanaged colour are clamped to 0..1 and rounded: 0.5 at 8 bits is
                    // lround(127.5) = 128.
                    code = static_cast<std::uint32_t>(
                        std::lround(std::fmin(1.0, std::fmax(0.0, value)) * full));
                }
                if (type_ == StoredValues::Type::kUint16) {
                    const std::uint16_t stored = word(code);
                    std::memcpy(row + at * 2, &stored, 2);
                } else {
                    row[at] = static_cast<unsigned char>(code);
                }
                break;
            }
            }
        }
    }
    return clamped;
}
