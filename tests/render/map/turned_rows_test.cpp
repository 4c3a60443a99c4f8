// A turn about the poles as columns of an equirect panorama, and its rows resampled a fraction
// of a column on, judged by the Catmull-Rom cubic written out here and by the bounds it must
// keep; the vector kernel on every target the processor runs gives the same values.

#include "base/vector_target.h"
#include "map/turned_rows.h"

#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/targets.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace {

constexpr double kTurn = 2 * M_PI;

TEST(TurnedRows, ATurnIsWholeColumnsAndAFraction) {
    struct Case {
        double turn;
        int width;
        int whole;
        double fraction;
    };
    const Case cases[] = {
        {0.0, 4096, 0, 0.0},
        {kTurn / 4, 4096, 1024, 0.0},
        {kTurn / 4 + kTurn, 4096, 1024, 0.0},      // a whole turn more is the same
        {-kTurn / 4, 4096, 3072, 0.0},             // turning left wraps
        {kTurn * 10.25 / 4096, 4096, 10, 0.25},    //
        {-kTurn * 10.25 / 4096, 4096, 4085, 0.75}, // -10.25 is 4085.75 round the seam
        {kTurn * (7 - 1e-9) / 360, 360, 7, 0.0},   // within a millionth of a column: whole
        {kTurn * (7 + 1e-9) / 360, 360, 7, 0.0},   //
        {kTurn * (7 + 1e-3) / 360, 360, 7, 1e-3},  // a thousandth is resampled
        {kTurn * (360 - 1e-9) / 360, 360, 0, 0.0}, // nearly a whole turn is none
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.turn);
        const ColumnShift shift = ShiftOfTurn(c.turn, c.width);
        EXPECT_EQ(shift.whole, c.whole);
        EXPECT_NEAR(shift.fraction, c.fraction, 1e-9);
    }
}

// Catmull-Rom's cubic through four values, at t between the second and the third.
double CatmullRom(double a, double b, double c, double d, double t) {
    return b + 0.5 * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
}

Texels RandomCodes(int width, int height, int channels, unsigned seed) {
    Texels texels;
    texels.width = width;
    texels.height = height;
    texels.channels = channels;
    texels.type = Texels::Type::kUint8;
    texels.allocate(false);
    std::mt19937 random(seed);
    for (size_t i = 0; i + 1 < texels.codes8.size(); ++i) {
        texels.codes8[i] = static_cast<std::uint8_t>(random() % 256);
    }
    texels.decode = DecodeTable(8, ColourMode::kManaged);
    return texels;
}

// Each value of the rows asked for is the cubic through its row's decoded values at
// x + fraction, round the seam, kept between the two it lies between; other rows are left.
TEST(TurnedRows, RowsAreTheCubicAtTheFractionWithinTheirNeighbours) {
    for (const int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        const Texels texels = RandomCodes(37, 9, channels, 5 + channels);
        for (const double fraction : {0.1, 0.5, 0.93}) {
            Texels shifted;
            shifted.width = 37;
            shifted.height = 9;
            shifted.channels = channels;
            shifted.type = Texels::Type::kFloat;
            shifted.floats.assign(37 * 9 * channels, -7.0f);
            ShiftRows(texels, fraction, RowSpan{2, 6}, 2, &shifted);
            int bounded = 0;
            for (int y = 0; y < 9; ++y) {
                for (int x = 0; x < 37; ++x) {
                    for (int c = 0; c < channels; ++c) {
                        const float got = shifted.floats[(y * 37 + x) * channels + c];
                        if (y < 2 || y > 6) {
                            EXPECT_EQ(got, -7.0f);
                            continue;
                        }
                        const auto value = [&](int column) {
                            column = (column + 37) % 37;
                            return static_cast<double>(
                                texels.decode[texels.codes8[(y * 37 + column) * channels + c]]);
                        };
                        const double cubic = CatmullRom(value(x - 1), value(x), value(x + 1),
                                                        value(x + 2), fraction);
                        const double low = std::min(value(x), value(x + 1));
                        const double high = std::max(value(x), value(x + 1));
                        bounded += cubic < low || cubic > high;
                        EXPECT_NEAR(got, std::clamp(cubic, low, high), 1e-6)
                            << x << ", " << y << ", " << c;
                    }
                }
            }
            // Random codes ring: the bounds were reached.
            EXPECT_GT(bounded, 0);
        }
    }
}

// Values near the largest float, of both signs, whose sums overflow, come out finite and within
// their neighbours.
TEST(TurnedRows, SumsThatOverflowStayFinite) {
    Texels texels;
    texels.width = 8;
    texels.height = 1;
    texels.channels = 1;
    texels.type = Texels::Type::kFloat;
    texels.floats = {FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, FLT_MAX, 0.0f};
    Texels shifted;
    ShiftRows(texels, 0.5, RowSpan{0, 0}, 1, &shifted);
    for (int x = 0; x < 8; ++x) {
        const float a = texels.floats[x], b = texels.floats[(x + 1) % 8];
        EXPECT_TRUE(std::isfinite(shifted.floats[x])) << x;
        EXPECT_GE(shifted.floats[x], std::min(a, b)) << x;
        EXPECT_LE(shifted.floats[x], std::max(a, b)) << x;
    }
}

// Every target the processor runs, down to the baseline the renderer was compiled for, gives the
// same bits.
TEST(TurnedRows, EveryVectorTargetGivesTheSameValues) {
    const Texels texels = RandomCodes(1001, 3, 3, 11);
    const auto shiftedOn = [&](std::int64_t target) {
        hwy::SetSupportedTargetsForTest(target);
        Texels shifted;
        ShiftRows(texels, 0.37, RowSpan{0, 2}, 1, &shifted);
        hwy::SetSupportedTargetsForTest(0);
        return shifted.floats;
    };
    const auto baseline = shiftedOn(HWY_STATIC_TARGET);
    int tried = 0;
    for (std::int64_t targets = hwy::SupportedTargets() & HWY_TARGETS; targets != 0;
         targets &= targets - 1) {
        const std::int64_t target = targets & -targets;
        SCOPED_TRACE(hwy::TargetName(target));
        const auto values = shiftedOn(target);
        EXPECT_TRUE(std::equal(values.begin(), values.end(), baseline.begin(), baseline.end()));
        ++tried;
    }
    std::printf("the row shift compared on %d targets; the renderer's is %s\n", tried,
                VectorTargetName().c_str());
}

} // namespace
