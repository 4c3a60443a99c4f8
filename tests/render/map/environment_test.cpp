// What the camera looks at, gathered along a direction: a panorama's texels filtered where the
// direction falls, wrapped round its seam.

#include "image_files.h"
#include "map/environment.h"

#include <gtest/gtest.h>

namespace {

// The image's values as a panorama's float texels.
Texels TexelsOf(const Image &image) {
    Texels texels;
    texels.width = image.width;
    texels.height = image.height;
    texels.channels = 3;
    texels.type = Texels::Type::kFloat;
    texels.floats.assign(image.pixels.begin(), image.pixels.end());
    return texels;
}

TEST(Environment, BilinearAndWrappedInLongitude) {
    Image image;
    image.width = 4;
    image.height = 2;
    image.pixels.assign(4 * 2 * 3, 0.0f);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            image.pixel(x, y)[0] = static_cast<float>(x);
        }
    }
    for (float &v : image.pixels) {
        v /= 4.0f;
    }
    const auto pano = MakePanorama(TexelsOf(image), Filter::kBilinear, "columns");
    // Straight behind (-Z) lies on the seam: half the last column and half the first.
    const Rgb behind = pano->colourAlong({0, 0, -1});
    EXPECT_NEAR(behind.r, (3 + 0) / 2.0 / 4.0, 1e-4);
    // Ahead (+Z) is between the two middle columns.
    EXPECT_NEAR(pano->colourAlong({0, 0, 1}).r, (1 + 2) / 2.0 / 4.0, 1e-4);
    EXPECT_EQ(pano->colourAlong({0, 0, 0}).r, 0.0f);
}

} // namespace
