// A pixel's record, gathered, gives the mean of its samples each filtered on its own, bicubic's
// bounded by the texels they lie between: the record merges the samples' texels and stores
// their weights in 16 bits, nothing more.

#include "base/colour.h"
#include "map/environment.h"
#include "map/pixel_records.h"
#include "sphere/projections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

const double kPi = M_PI;

// A float panorama of random values, so that a weight on the wrong texel shows.
Texels RandomTexels(int width, int height, std::mt19937 *random) {
    Texels texels;
    texels.width = width;
    texels.height = height;
    texels.channels = 3;
    texels.type = Texels::Type::kFloat;
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    texels.floats.resize(static_cast<size_t>(width) * height * 3);
    for (float &v : texels.floats) {
        v = value(*random);
    }
    return texels;
}

float At(const Texels &texels, long column, long row, int channel) {
    const long w = texels.width, h = texels.height;
    column = ((column % w) + w) % w;
    row = row < 0 ? 0 : row >= h ? h - 1 : row;
    return texels.floats[(static_cast<size_t>(row) * w + column) * 3 + channel];
}

double CatmullRom(double t, int i) {
    const double t2 = t * t, t3 = t2 * t;
    const double weights[4] = {0.5 * (-t3 + 2 * t2 - t), 0.5 * (3 * t3 - 5 * t2 + 2),
                               0.5 * (-3 * t3 + 4 * t2 + t), 0.5 * (t3 - t2)};
    return weights[i];
}

// Where an equirectangular panorama is read for a direction, by its definition with the
// library's arc tangent: longitude from -180 degrees at the left edge, latitude from the top,
// texel centres at whole numbers.
void EquirectPosition(const Texels &texels, const Direction &d, double *u, double *v) {
    const double longitude = std::atan2(d.x, d.z);
    const double latitude = std::atan2(d.y, std::hypot(d.x, d.z));
    *u = (longitude / (2 * kPi) + 0.5) * texels.width - 0.5;
    *v = (0.5 - latitude / kPi) * texels.height - 0.5;
}

// One sample filtered from the texels directly, by the filter's definition.
double Filtered(const Texels &texels, Filter filter, const Direction &direction, int channel) {
    // A zero direction looks at nothing.
    if (direction.x == 0 && direction.y == 0 && direction.z == 0) {
        return 0.0;
    }
    double u, v;
    EquirectPosition(texels, direction, &u, &v);
    const double u0 = std::floor(u), v0 = std::floor(v);
    const double fu = u - u0, fv = v - v0;
    const long c = static_cast<long>(u0), r = static_cast<long>(v0);
    double sum = 0.0;
    if (filter == Filter::kBilinear) {
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                sum += (i ? fu : 1 - fu) * (j ? fv : 1 - fv) * At(texels, c + i, r + j, channel);
            }
        }
        return sum;
    }
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            sum +=
                CatmullRom(fu, i) * CatmullRom(fv, j) * At(texels, c - 1 + i, r - 1 + j, channel);
        }
    }
    return sum;
}

// A pixel of samples as the filter defines it: their mean, each sample filtered on its own;
// bicubic's kept within the range of the texels of positive weight in the samples' kernels
// summed (the texels the samples lie between), times the share of samples that looked.
double PixelFiltered(const Texels &texels, Filter filter, const std::vector<Direction> &directions,
                     int samples, int channel) {
    double mean = 0.0, looked = 0.0;
    std::map<std::pair<long, long>, double> weights; // by the texel's row and column
    for (const Direction &d : directions) {
        mean += Filtered(texels, filter, d, channel) / samples;
        if ((d.x == 0 && d.y == 0 && d.z == 0) || filter == Filter::kBilinear) {
            continue;
        }
        looked += 1.0 / samples;
        double u, v;
        EquirectPosition(texels, d, &u, &v);
        const double u0 = std::floor(u), v0 = std::floor(v);
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                const long w = texels.width, h = texels.height;
                const long column = ((static_cast<long>(u0) - 1 + i) % w + w) % w;
                const long row = std::min(h - 1, std::max(0L, static_cast<long>(v0) - 1 + j));
                weights[{row, column}] += CatmullRom(u - u0, i) * CatmullRom(v - v0, j);
            }
        }
    }
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (const auto &[texel, weight] : weights) {
        if (weight > 1e-9) {
            const double value = At(texels, texel.second, texel.first, channel);
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
    return low <= high ? std::min(std::max(mean, looked * low), looked * high) : mean;
}

Direction Looking(double longitude, double latitude) {
    return {std::sin(longitude) * std::cos(latitude), std::sin(latitude),
            std::cos(longitude) * std::cos(latitude)};
}

TEST(PixelRecords, AGatheredRecordIsTheMeanOfItsSamplesFilteredOneByOne) {
    std::mt19937 random(17);
    const Texels texels = RandomTexels(64, 32, &random);
    struct Case {
        const char *what;
        std::vector<Direction> directions;
        int samples; // of which those not among the directions were left out by a mask
    };
    const double texel = 2 * kPi / 64;
    const double d = 0.3 * kPi / 32; // under a third of a texel
    const std::vector<Case> cases = {
        {"four samples inside a texel",
         {Looking(0.3, 0.2), Looking(0.3 + d, 0.2), Looking(0.3, 0.2 + d),
          Looking(0.3 + d, 0.2 + d)},
         4},
        {"across the seam behind",
         {Looking(kPi - d, 0.1), Looking(-kPi + d, 0.1), Looking(kPi - d, 0.1 + d),
          Looking(-kPi + d, 0.1 + d)},
         4},
        // The first sample reads columns 0 and 1, the second the last column and 0.
        {"the first sample right of the seam, the second across it",
         {Looking(-kPi + 0.8 * texel, 0.1), Looking(-kPi + 0.3 * texel, 0.1)},
         2},
        {"round the pole",
         {Looking(0, 1.55), Looking(kPi / 2, 1.55), Looking(kPi, 1.55), Looking(-kPi / 2, 1.55)},
         4},
        {"below the bottom row", {Looking(1, -1.56), Looking(1.1, -1.569)}, 4},
        {"a zero direction and two left out", {Looking(2, 0.5), Direction{0, 0, 0}}, 4},
        {"one sample", {Looking(-2.5, -0.7)}, 1},
        {"far apart", {Looking(-3, -1), Looking(3, 1), Looking(0, 0)}, 3},
    };
    int checked = 0;
    for (Filter filter : {Filter::kBilinear, Filter::kBicubic}) {
        const auto panorama = MakePanorama(texels, filter, "random");
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            RecordScratch scratch;
            Records records;
            AddRecord(panorama->layout(), c.directions.data(),
                      static_cast<int>(c.directions.size()), c.samples, &scratch, &records);
            // A second pixel after it proves the record's length is read right.
            AddRecord(panorama->layout(), c.directions.data(), 1, 1, &scratch, &records);
            float rgb[6];
            EXPECT_EQ(panorama->gather(records.data(), 2, rgb), records.size());
            for (int channel = 0; channel < 3; ++channel) {
                // 16-bit weights: a unit in 65535 on each of a few texels.
                EXPECT_NEAR(rgb[channel],
                            PixelFiltered(texels, filter, c.directions, c.samples, channel), 2e-4)
                    << channel;
                EXPECT_NEAR(rgb[3 + channel],
                            PixelFiltered(texels, filter, {c.directions[0]}, 1, channel), 2e-4);
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 2 * 8 * 3);
}

TEST(PixelRecords, RecordsOfRandomPixelsGatherAsTheirSamples) {
    std::mt19937 random(5);
    const Texels texels = RandomTexels(200, 100, &random);
    std::uniform_real_distribution<double> longitude(-kPi, kPi), latitude(-kPi / 2, kPi / 2),
        spread(0.0, 0.05);
    for (Filter filter : {Filter::kBilinear, Filter::kBicubic}) {
        const auto panorama = MakePanorama(texels, filter, "random");
        // A pixel of 3x3 samples, and of one, whose record is made the short way.
        for (int pixel = 0; pixel < 1000; ++pixel) {
            const int count = pixel % 2 == 0 ? 9 : 1;
            const double lon = longitude(random), lat = latitude(random), size = spread(random);
            std::vector<Direction> directions;
            for (int s = 0; s < count; ++s) {
                directions.push_back(Looking(lon + size * (s % 3), lat + size * (s / 3)));
            }
            RecordScratch scratch;
            Records records;
            AddRecord(panorama->layout(), directions.data(), count, count, &scratch, &records);
            float rgb[3];
            panorama->gather(records.data(), 1, rgb);
            ASSERT_NEAR(rgb[1], PixelFiltered(texels, filter, directions, count, 1), 2e-4)
                << "pixel " << pixel << " at " << lon << ", " << lat;
        }
    }
}

} // namespace
