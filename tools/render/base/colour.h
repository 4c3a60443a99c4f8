#pragma once

#include "base/choice_words.h"

#include <cstdint>
#include <cstring>
#include <vector>

// How stored values relate to light. Integer images (8 and 16 bits) hold sRGB-encoded values,
// float images linear ones; the renderer filters and averages in linear light. Raw passes
// values through untouched, for images that hold data rather than light.
enum class ColourMode { kManaged, kRaw };

// The colour modes as --colour names them, the default first.
inline const ChoiceWords<ColourMode> &ColourWords() {
    static const ChoiceWords<ColourMode> words = {
        {"managed", ColourMode::kManaged,
         "integer images hold sRGB values, float images linear ones, and samples are filtered "
         "and averaged in linear light"},
        {"raw", ColourMode::kRaw, "values pass through untouched, for images of data"},
    };
    return words;
}

// The sRGB transfer functions (IEC 61966-2-1), for values in 0 to 1.
float SrgbToLinear(float encoded);
float LinearToSrgb(float linear);

// Exact encoding of linear values to integer codes: the code whose sRGB value, decoded, is the
// nearest in the encoded scale (the rounding of LinearToSrgb(v) * full scale). Values outside 0
// to 1 are clamped. The code is looked up by the value's leading bits, which narrow it to one
// code (8 bits) or a few (16), then settled against the code boundaries, so it is exact and
// takes a few nanoseconds.
class SrgbQuantizer {
  public:
    explicit SrgbQuantizer(int bits);

    std::uint32_t code(float linear) const {
        if (!(linear > 0.0f)) {
            return 0;
        }
        if (!(linear < 1.0f)) {
            return full_;
        }
        std::uint32_t bits;
        std::memcpy(&bits, &linear, sizeof bits);
        if (bits < kLeastBits) {
            return 0;
        }
        std::uint32_t code = buckets_[(bits - kLeastBits) >> (23 - mantissaBits_)];
        // At 8 bits a bucket holds at most one boundary: one comparison, which compiles to no
        // branch, settles the code.
        if (mantissaBits_ == kMantissaBits8) {
            return code + (boundaries_[code] <= linear ? 1u : 0u);
        }
        // The last boundary is past 1, so the search stops.
        while (boundaries_[code] <= linear) {
            ++code;
        }
        return code;
    }

    // The code by bisection over the boundaries: what the table is made of, and what tests
    // hold the table to.
    std::uint32_t codeBySearch(float linear) const;

  private:
    // Values below 2^-21 are code 0 at 8 and at 16 bits (the first boundary lies above): the
    // table starts there.
    static constexpr std::uint32_t kLeastBits = (127u - 21u) << 23;
    static constexpr int kMantissaBits8 = 7;

    std::uint32_t full_;
    int mantissaBits_;              // of a value's bits, after its exponent, that pick a bucket
    std::vector<float> boundaries_; // linear value where each code above 0 begins, then 2
    std::vector<std::uint16_t> buckets_; // the code of the least value of each bucket
};
