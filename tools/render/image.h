#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// An allocator whose vectors leave new elements as they find them: for buffers that are written
// whole before they are read, which zero-filling first would only slow down.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U> &) {}
    template <typename U> void construct(U *place) { ::new (static_cast<void *>(place)) U; }
    template <typename U, typename... Arguments>
    void construct(U *place, Arguments &&...arguments) {
        ::new (static_cast<void *>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

// A buffer of T written whole before it is read.
template <typename T> using Buffer = std::vector<T, UninitialisedAllocator<T>>;

// An image that cannot be read or written; the text names the file and the cause.
class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An image of floats, row by row from the top, with 3 channels (RGB) or 4 (RGB and alpha, the
// colour premultiplied by it). What the values mean (linear light or encoded) is the caller's.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<float> pixels; // width * height * channels

    float *pixel(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
    const float *pixel(int x, int y) const {
        return &pixels[(static_cast<size_t>(y) * width + x) * channels];
    }
};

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
