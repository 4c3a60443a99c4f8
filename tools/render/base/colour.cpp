#include "base/colour.h"

#include <cmath>
#include <cstring>

float SrgbToLinear(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f
                               : static_cast<float>(std::pow((encoded + 0.055) / 1.055, 2.4));
}

float LinearToSrgb(float linear) {
    return linear <= 0.0031308f
               ? linear * 12.92f
               : static_cast<float>(1.055 * std::pow(static_cast<double>(linear), 1 / 2.4) - 0.055);
}

namespace {

// The exact inverse of LinearToSrgb, in double precision, for the code boundaries.
double SrgbToLinearExact(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

} // namespace

SrgbQuantizer::SrgbQuantizer(int bits)
    : full_((1u << bits) - 1), mantissaBits_(bits <= 8 ? kMantissaBits8 : 12) {
    boundaries_.reserve(full_ + 1);
    for (std::uint32_t code = 1; code <= full_; ++code) {
        boundaries_.push_back(static_cast<float>(SrgbToLinearExact((code - 0.5) / full_)));
    }
    boundaries_.push_back(2.0f);
    // A bucket is a run of values whose exponent and leading mantissa bits agree; no more than
    // one boundary (8 bits: the codes' relative spacing is at least 0.9 %, a bucket's 0.8 %) or
    // a few (16) fall inside one.
    const std::uint32_t oneBits = 127u << 23;
    const std::uint32_t count = (oneBits - kLeastBits) >> (23 - mantissaBits_);
    buckets_.resize(count);
    for (std::uint32_t bucket = 0; bucket < count; ++bucket) {
        const std::uint32_t valueBits = kLeastBits + (bucket << (23 - mantissaBits_));
        float least;
        std::memcpy(&least, &valueBits, sizeof least);
        buckets_[bucket] = static_cast<std::uint16_t>(codeBySearch(least));
    }
}

std::uint32_t SrgbQuantizer::codeBySearch(float linear) const {
    // The number of boundaries at or below the value is its code.
    std::uint32_t low = 0;
    std::uint32_t high = full_;
    if (!(linear > 0.0f)) {
        return 0;
    }
    while (low < high) {
        const std::uint32_t middle = (low + high) / 2;
        if (boundaries_[middle] <= linear) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}
