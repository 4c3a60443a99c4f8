// The sRGB encoding of linear values to integer codes: the fast table gives the exact code.

#include "colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(SrgbQuantizer, TheTableGivesTheCodeTheBoundariesDo) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const SrgbQuantizer quantizer(bits);
        const float full = static_cast<float>((1 << bits) - 1);
        std::vector<float> values = {0.0f, -1.0f, 1.0f, 2.0f, 1e-30f, NAN, INFINITY, 0.999999f};
        for (int i = 0; i < 200000; ++i) {
            // Spread over the exponents as well as over the values.
            values.push_back(std::pow(unit(random), 1 + 8 * unit(random)));
        }
        // Just below, at and just above every code's boundary.
        for (int code = 1; code <= (1 << bits) - 1; code += bits == 8 ? 1 : 7) {
            const float boundary = SrgbToLinear((code - 0.5f) / full);
            for (float v :
                 {boundary, std::nextafter(boundary, 0.0f), std::nextafter(boundary, 2.0f)}) {
                values.push_back(v);
            }
        }
        for (float v : values) {
            ASSERT_EQ(quantizer.code(v), quantizer.codeBySearch(v)) << v;
        }
    }
}

} // namespace
