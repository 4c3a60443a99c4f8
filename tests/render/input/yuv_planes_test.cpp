// A movie picture's Y'CbCr to RGB, against the conversion worked out from its definition.

#include "input/yuv_planes.h"
#include "yuv_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// A picture of random codes, as the reference holds it and as 8 and 16-bit planes store it.
struct Planes {
    // Holds the codes as doubles, in planes whose sizes the reference's size call sets; the test's
    // conversion of these is what the planes below must match.
    YuvReference reference;
    // The same codes per plane as 16-bit words, used when the case has more than 8 bits.
    std::vector<std::uint16_t> words[3];
    // The same codes narrowed to bytes; they are handed to the converter only when the case has 8
    // bits, so narrowing never loses a code.
    std::vector<std::uint8_t> bytes[3];
};

// Sizes the reference first so each plane has its subsampled length, then draws every code
// uniformly from 0 to 2^bits - 1 (0 to 1023 at 10 bits, 0 to 65535 at 16) and stores it three
// ways.
Planes RandomPlanes(int width, int height, const YuvReference &like, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> code(0, (1 << like.bits) - 1);
    Planes p;
    p.reference = like;
    p.reference.size(width, height);
    for (int i = 0; i < 3; ++i) {
        for (double &sample : p.reference.samples[i]) {
            sample = code(random);
            p.words[i].push_back(static_cast<std::uint16_t>(sample));
            p.bytes[i].push_back(static_cast<std::uint8_t>(sample));
        }
    }
    return p;
}

// The shifts halve chroma across and down when 1; out16 asks the converter for 16-bit codes
// instead of 8-bit ones.
struct Case {
    int shiftX, shiftY, bits;
    ChromaSite site;
    double kr, kb;
    bool fullRange, out16;
};

// Names the sampling from the shifts: both 1 gives 4:2:0, only shiftX gives 4:2:2, neither gives
// 4:4:4.
std::string Describe(const Case &c) {
    const char *sites[] = {"centre", "top left"};
    return "4:" + std::string(c.shiftX ? (c.shiftY ? "2:0" : "2:2") : "4:4") + " " +
           std::to_string(c.bits) + " bits, " + sites[static_cast<int>(c.site)] + ", Kr " +
           std::to_string(c.kr) + (c.fullRange ? ", full range" : ", limited range") +
           (c.out16 ? ", 16-bit codes" : ", 8-bit codes");
}

TEST(YuvPlanesTest, EveryPixelIsTheMatrixOfItsInterpolatedChroma) {
    const Case cases[] = {
        {1, 1, 8, ChromaSite::kCentre, 0.2126, 0.0722, false, false},
        {1, 1, 8, ChromaSite::kCentre, 0.299, 0.114, false, false},
        {1, 1, 8, ChromaSite::kTopLeft, 0.2627, 0.0593, false, false},
        {1, 1, 8, ChromaSite::kCentre, 0.299, 0.114, true, false},
        {1, 0, 8, ChromaSite::kCentre, 0.2126, 0.0722, false, false},
        {0, 0, 8, ChromaSite::kCentre, 0.2126, 0.0722, true, false},
        {1, 1, 8, ChromaSite::kCentre, 0.2126, 0.0722, false, true},
        {1, 1, 10, ChromaSite::kCentre, 0.2126, 0.0722, false, true},
        {1, 1, 10, ChromaSite::kTopLeft, 0.2627, 0.0593, false, false},
        {1, 0, 8, ChromaSite::kTopLeft, 0.2126, 0.0722, false, false},
        {1, 0, 12, ChromaSite::kCentre, 0.299, 0.114, true, true},
        {0, 0, 16, ChromaSite::kCentre, 0.2126, 0.0722, false, true},
    };
    // Raised for each picture, so every picture gets different codes while every run draws the
    // same ones.
    unsigned seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(Describe(c));
        YuvReference like;
        like.bits = c.bits;
        like.shiftX = c.shiftX;
        like.shiftY = c.shiftY;
        // The top left site is the reference's co-sited chroma, across and down alike.
        like.coSitedX = c.site == ChromaSite::kTopLeft;
        like.coSitedY = c.site == ChromaSite::kTopLeft;
        like.kr = c.kr;
        like.kb = c.kb;
        like.fullRange = c.fullRange;
        // Odd sizes, so the last column and row have a chroma sample of their own, and rows
        // long enough to be converted several pixels at a time.
        for (const int width : {9, 16, 37}) {
            // Widths 9 and 37 with heights 7 and 5 are odd in both directions; 16 by 6 is even.
            const int height = width == 9 ? 7 : width == 16 ? 6 : 5;
            const Planes p = RandomPlanes(width, height, like, seed++);
            YuvPlanes picture;
            for (int i = 0; i < 3; ++i) {
                const bool eight = c.bits == 8;
                // Rows are packed, so a plane's stride in bytes is its width in samples times the
                // bytes per code.
                picture.planes[i] = eight ? static_cast<const void *>(p.bytes[i].data())
                                          : static_cast<const void *>(p.words[i].data());
                picture.strides[i] = p.reference.widths[i] * (eight ? 1 : 2);
            }
            picture.width = width;
            picture.height = height;
            picture.bits = c.bits;
            picture.chromaShiftX = c.shiftX;
            picture.chromaShiftY = c.shiftY;
            picture.site = c.site;
            picture.redWeight = c.kr;
            picture.blueWeight = c.kb;
            picture.fullRange = c.fullRange;
            const size_t count = static_cast<size_t>(width) * height * 3;
            std::vector<std::uint8_t> codes8(count);
            std::vector<std::uint16_t> codes16(count);
            // Exactly one output is given, the other is null; the row span counts both ends, so 0
            // to height - 1 is the whole picture.
            YuvToRgb(picture, c.out16 ? nullptr : codes8.data(), c.out16 ? codes16.data() : nullptr,
                     RowSpan{0, height - 1});
            // Some rows alone are those rows of the whole, the others left as they were.
            const RowSpan some{height / 3, height / 2};
            // Filled with marks the converter would not write by chance, so any write outside the
            // span shows.
            std::vector<std::uint8_t> some8(count, 0xab);
            std::vector<std::uint16_t> some16(count, 0xabcd);
            YuvToRgb(picture, c.out16 ? nullptr : some8.data(), c.out16 ? some16.data() : nullptr,
                     some);
            for (size_t at = 0; at < count; ++at) {
                // Each row holds width times 3 codes: at width 9, index 60 falls in row 2.
                const int row = static_cast<int>(at / (static_cast<size_t>(width) * 3));
                const bool converted = row >= some.low && row <= some.high;
                if (c.out16) {
                    ASSERT_EQ(some16[at], converted ? codes16[at] : 0xabcd) << row;
                } else {
                    ASSERT_EQ(some8[at], converted ? codes8[at] : 0xab) << row;
                }
            }

            // The reference gives colours from 0 to 1; scaling by the top code puts them in the
            // converter's codes.
            const double top = c.out16 ? 65535.0 : 255.0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    double rgb[3];
                    p.reference.rgbAt(x, y, rgb);
                    for (int channel = 0; channel < 3; ++channel) {
                        const size_t at = (static_cast<size_t>(y) * width + x) * 3 + channel;
                        const double got = c.out16 ? codes16[at] : codes8[at];
                        // Rounded, so within half a code, and a little for the arithmetic.
                        EXPECT_LE(std::abs(got - rgb[channel] * top), 0.52)
                            << "pixel " << x << "," << y << " channel " << channel;
                    }
                }
            }
        }
    }
}

} // namespace
