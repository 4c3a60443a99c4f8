#pragma once

#include "buffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A panorama's texels as the file stores them, row by row from the top: 8 or 16-bit codes, or
// floats, with 1 channel (grey) or 3. Codes stay codes, so a panorama takes a quarter of the
// memory of floats and reading it converts nothing; decode turns a code into the value the
// render works with (linear light, or the code scaled to 0 to 1 for raw colour).
struct Texels {
    enum class Type { kUint8, kUint16, kFloat };
    int width = 0;
    int height = 0;
    int channels = 3;
    Type type = Type::kFloat;
    Buffer<std::uint8_t> codes8;   // kUint8, and one byte more, so a texel loads as a word
    Buffer<std::uint16_t> codes16; // kUint16
    Buffer<float> floats;          // kFloat: finite values, as the render works with them
    std::vector<float> decode;     // a value for every code; empty for floats

    // Bytes a value of the type takes as stored.
    static size_t valueBytes(Type type) {
        return type == Type::kUint8 ? 1 : type == Type::kUint16 ? 2 : 4;
    }
};
