/*
 * Builds code-to-value tables and sizes the texel buffers. The 8-bit buffer gets one zero byte
 * past its width x height x channels values, whether allocate makes it or adoptCodes8 takes it.
 */
#include "base/texels.h"

#include <algorithm>

std::vector<float> DecodeTable(int bits, ColourMode colour) {
    const size_t count = size_t{1} << bits;
    std::vector<float> table(count);
    for (size_t code = 0; code < count; ++code) {
        // Codes scale to 0 to 1: for 8 bits, code 255 is 1 and code 51 is 0.2, before sRGB
        // decoding when colour is managed.
        const float value = static_cast<float>(code / double(count - 1));
        table[code] = colour == ColourMode::kManaged ? SrgbToLinear(value) : value;
    }
    return table;
}

namespace {

template <typename T> void Room(Buffer<T> *values, size_t count, bool black) {
    values->resize(count);
    if (black) {
        std::fill(values->begin(), values->end(), T{});
    }
}

} // namespace

void Texels::allocate(bool black) {
    const size_t values = static_cast<size_t>(width) * height * channels;
    switch (type) {
    case Type::kUint8:
        Room(&codes8, values + 1, black);
        codes8[values] = 0;
        return;
    case Type::kUint16:
        Room(&codes16, values, black);
        return;
    case Type::kFloat:
        Room(&floats, values, black);
        return;
    }
}

void Texels::adoptCodes8(Buffer<std::uint8_t> codes) {
    const size_t values = static_cast<size_t>(width) * height * channels;
    codes.resize(values + 1);
    codes[values] = 0;
    codes8.swap(codes);
}
