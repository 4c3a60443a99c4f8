// The sRGB encoding of linear values to integer codes: the fast table gives the code the
// definition gives.

#include "base/colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// sRGB's encoding of a linear value (IEC 61966-2-1), in double precision.
double Encoded(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The code sRGB's definition gives a linear value: its encoding times the full code, rounded to
// the nearest; values outside 0 to 1 clamped, and NaN code 0. Where that product lies within two
// float steps of the value from a half, the nearest code is either.
struct DefinedCode {
    long code;
    bool tie;
};
DefinedCode Defined(float linear, int bits) {
    const double full = (1 << bits) - 1;
    if (!(linear > 0.0f)) {
        return {0, false};
    }
    if (!(linear < 1.0f)) {
        return {static_cast<long>(full), false};
    }
    const double scaled = Encoded(linear) * full;
    const double step = std::fabs(Encoded(std::nextafter(linear, 2.0f)) * full - scaled);
    const double below = std::floor(scaled);
    return {static_cast<long>(std::floor(scaled + 0.5)),
            std::fabs(scaled - below - 0.5) <= 2 * step};
}

TEST(SrgbQuantizer, EveryValueGetsTheCodeTheDefinitionGives) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const SrgbQuantizer quantizer(bits);
        const double full = (1 << bits) - 1;
        std::vector<float> values = {0.0f, -1.0f, 1.0f, 2.0f, 1e-30f, NAN, INFINITY, 0.999999f};
        for (int i = 0; i < 200000; ++i) {
            // Spread over the exponents as well as over the values.
            values.push_back(std::pow(unit(random), 1 + 8 * unit(random)));
        }
        // Just below, at and just above where each code begins, by the definition's inverse.
        for (int code = 1; code <= (1 << bits) - 1; code += bits == 8 ? 1 : 7) {
            const double c = (code - 0.5) / full;
            const float begins =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
            for (float v : {begins, std::nextafter(begins, 0.0f), std::nextafter(begins, 2.0f)}) {
                values.push_back(v);
            }
        }
        for (float v : values) {
            const DefinedCode defined = Defined(v, bits);
            const long code = static_cast<long>(quantizer.code(v));
            if (defined.tie) {
                ASSERT_LE(std::labs(code - defined.code), 1) << v;
            } else {
                ASSERT_EQ(code, defined.code) << v;
            }
        }
    }
}

} // namespace
