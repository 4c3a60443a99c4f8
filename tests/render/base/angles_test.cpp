// The map's arc tangent: std::atan2's angle, to far less than a texel, everywhere it is asked.

#include "base/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// A texel of the widest panorama a record names spans 2 pi / 65535 radians; the map's angles
// must stay within a small fraction of that.
constexpr double kWidestTexelRadians = 2 * kPi / 65535;
constexpr double kMostError = 2e-10;

TEST(ArcTangent2, AgreesWithTheLibraryOverEveryDirection) {
    static_assert(kMostError < kWidestTexelRadians / 100000, "the bound is a tiny fraction");
    std::mt19937 random(27);
    std::uniform_real_distribution<double> turn(-kPi, kPi);
    std::uniform_real_distribution<double> scale(-30.0, 30.0);
    double worst = 0.0;
    for (int i = 0; i < 2000000; ++i) {
        // Every angle, at lengths from tiny to huge.
        const double angle = turn(random), length = std::pow(10.0, scale(random));
        const double x = length * std::cos(angle), y = length * std::sin(angle);
        worst = std::max(worst, std::fabs(ArcTangent2(y, x) - std::atan2(y, x)));
    }
    EXPECT_LT(worst, kMostError);
}

TEST(ArcTangent2, AgreesWithTheLibraryOnTheAxesTheTurnsAndTheEdges) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double inf = std::numeric_limits<double>::infinity();
    const double eighth = std::tan(kPi / 8);
    // The axes and diagonals, the point where the tangent is turned back, signed zeros,
    // subnormals, infinities: each with both signs of each side.
    const std::vector<std::pair<double, double>> points = {
        {0.0, 1.0},    {1.0, 0.0},      {1.0, 1.0},
        {eighth, 1.0}, {1.0, eighth},   {std::nextafter(eighth, 1.0), 1.0},
        {0.0, 0.0},    {tiny, 1.0},     {1.0, tiny},
        {tiny, tiny},  {1e300, 1e-300}, {inf, 1.0},
        {1.0, inf},    {inf, inf}};
    for (const auto &[py, px] : points) {
        for (double sy : {1.0, -1.0}) {
            for (double sx : {1.0, -1.0}) {
                const double y = sy * py, x = sx * px;
                SCOPED_TRACE(testing::Message() << "y " << y << " x " << x);
                const double exact = std::atan2(y, x);
                EXPECT_NEAR(ArcTangent2(y, x), exact, kMostError);
                // The side of the seam, which sets the column a sample wraps to, is the library's.
                EXPECT_EQ(std::signbit(ArcTangent2(y, x)), std::signbit(exact));
            }
        }
    }
    EXPECT_TRUE(std::isnan(ArcTangent2(NAN, 1.0)));
    EXPECT_TRUE(std::isnan(ArcTangent2(1.0, NAN)));
}

} // namespace
