#pragma once

#include "base/buffer.h"
#include "base/colour.h"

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
    // Room for the values of the texels' type, size and channels, black where black is asked,
    // else as they are found (to be written whole); 8-bit codes with their spare byte, zero.
    // Throws std::bad_alloc.
    void allocate(bool black);
    // Takes 8-bit codes laid out as the texels' size and channels say, and adds the spare byte.
    void adoptCodes8(Buffer<std::uint8_t> codes);
};

// The decoding table of codes of the given bits: linear light from sRGB codes (managed colour)
// or the codes scaled to 0 to 1 (raw).
std::vector<float> DecodeTable(int bits, ColourMode colour);

// The most memory a panorama may take while it is read: its texels as the renderer keeps them
// (as the file stores them: 3 bytes a texel for 8-bit RGB, 12 for float RGB), and the file's own
// texels as the reader holds them (16384 by 8192 in 8-bit RGB takes 0.8 GiB).
constexpr double kPanoramaMemoryLimitBytes = 2.0 * 1024 * 1024 * 1024;
