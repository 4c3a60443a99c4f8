/*
 * Raw byte access to a picture's values, whatever their type, for making blank pictures, copying
 * runs of texels between them, and reading or storing one channel as a double.
 */
#include "sphere/texel_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// The bytes of the texels' values, whatever their type.
unsigned char *Bytes(Texels &texels) {
    switch (texels.type) {
    case Texels::Type::kUint8:
        return texels.codes8.data();
    case Texels::Type::kUint16:
        return reinterpret_cast<unsigned char *>(texels.codes16.data());
    case Texels::Type::kFloat:
        break;
    }
    return reinterpret_cast<unsigned char *>(texels.floats.data());
}

} // namespace

// The decode table is carried over, so the new picture's codes mean the same values as the
// original's.
Texels Blank(const Texels &like, int width, int height) {
    Texels texels;
    texels.width = width;
    texels.height = height;
    texels.channels = like.channels;
    texels.type = like.type;
    texels.decode = like.decode;
    texels.allocate(true);
    return texels;
}

// Both pictures must share type and channel count, since one texel size, taken from the source,
// serves both. For example, 3-channel 16-bit texels are 6 bytes each.
TexelCopier::TexelCopier(Texels &from, Texels &to)
    : from_(Bytes(from)), to_(Bytes(to)), fromWidth_(from.width), toWidth_(to.width),
      bytes_(Texels::valueBytes(from.type) * static_cast<size_t>(from.channels)) {}

// Offsets are counted in texels, then scaled to bytes. For example, at 6 bytes a texel, texel (10,
// 2) of a 100-wide picture starts at (2 * 100 + 10) * 6 = 1260. The run must lie within both rows.
void TexelCopier::copy(int fromX, int fromY, int toX, int toY, int count) const {
    std::memcpy(to_ + (static_cast<size_t>(toY) * toWidth_ + toX) * bytes_,
                from_ + (static_cast<size_t>(fromY) * fromWidth_ + fromX) * bytes_, bytes_ * count);
}

double ValueAt(const Texels &texels, size_t index) {
    switch (texels.type) {
    case Texels::Type::kUint8:
        return texels.codes8[index];
    case Texels::Type::kUint16:
        return texels.codes16[index];
    case Texels::Type::kFloat:
        break;
    }
    return texels.floats[index];
}

void StoreValue(Texels *texels, size_t index, double value) {
    switch (texels->type) {
    case Texels::Type::kUint8:
        // Adding 0.5 before truncation rounds to the nearest code, and the clamp keeps it in
        // range. For example, 254.6 becomes 255, and -3 becomes 0.
        texels->codes8[index] = static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
        return;
    case Texels::Type::kUint16:
        texels->codes16[index] = static_cast<std::uint16_t>(std::clamp(value + 0.5, 0.0, 65535.0));
        return;
    case Texels::Type::kFloat:
        break;
    }
    // A border's Catmull-Rom may overshoot past the largest float; it stays finite.
    constexpr double kLargest = std::numeric_limits<float>::max();
    texels->floats[index] = static_cast<float>(std::clamp(value, -kLargest, kLargest));
}
