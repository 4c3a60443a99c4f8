// Images in and out through OpenImageIO, colour in linear light, the sharper filter and the
// image circle's mask.

#include "render_fixture.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// sRGB's encoding of linear light (IEC 61966-2-1), as the tests' own reference.
float LinearToSrgb(float linear) {
    return linear <= 0.0031308f
               ? linear * 12.92f
               : static_cast<float>(1.055 * std::pow(static_cast<double>(linear), 1 / 2.4) - 0.055);
}

using RenderFormatsTest = RenderTest;

TEST_F(RenderFormatsTest, EveryFormatInAndOutWithItsColourRules) {
    // One light, 0.2 in linear light (above 1 where the format can hold it), stored as each
    // format stores light: sRGB-encoded in integer formats, linear in float ones.
    const float light = 0.2f;
    struct Input {
        const char *name;
        int bits;
        float stored;
    };
    const Input inputs[] = {
        {"pano.png", 8, LinearToSrgb(light)},
        {"pano.jpg", 8, LinearToSrgb(light)},
        {"pano.tif", 16, LinearToSrgb(light)},
        {"pano.exr", 32, light},
        {"pano.hdr", 32, light},
    };
    struct Output {
        const char *name;
        float expected; // as stored, scaled to 0 to 1
        float tolerance;
    };
    const Output outputs[] = {
        {"out.png", LinearToSrgb(light), 0.6f / 255},
        {"out.jpg", LinearToSrgb(light), 2.0f / 255},
        {"out.tif", LinearToSrgb(light), 0.6f / 255},
        {"out.exr", light, 2e-3f},
        {"out.hdr", light, 2e-3f},
        {"out.dpx", LinearToSrgb(light), 0.6f / 255},
    };
    for (const Input &in : inputs) {
        WriteImageFile(Path(in.name), Uniform(64, 32, in.stored), in.bits);
        for (const Output &out : outputs) {
            SCOPED_TRACE(std::string(in.name) + " to " + out.name);
            const Result r = Render({"--env", Path(in.name), "--size", "16x16", "--samples", "1",
                                     "--pitch", "0", "--fov", "90", "--out", Path(out.name)});
            ASSERT_EQ(r.status, 0) << r.err;
            const Image image = ReadImageFile(Path(out.name));
            // JPEG's own rounding of a flat picture and its chroma stay within two codes.
            const float tolerance =
                out.tolerance + (std::string(in.name) == "pano.jpg" ? 2.0f / 255 : 0.0f);
            EXPECT_NEAR(image.pixel(8, 8)[0], out.expected, tolerance);
            EXPECT_NEAR(image.pixel(8, 8)[2], out.expected, tolerance);
        }
    }
    // Light above 1 survives from an HDR panorama to an EXR image.
    WriteImageFile(Path("bright.hdr"), Uniform(64, 32, 4.0f), 32);
    const Result bright =
        Render({"--env", Path("bright.hdr"), "--size", "8x8", "--out", Path("bright.exr")});
    ASSERT_EQ(bright.status, 0) << bright.err;
    EXPECT_NEAR(ReadImageFile(Path("bright.exr")).pixel(4, 4)[1], 4.0f, 4e-3f);
}

TEST_F(RenderFormatsTest, SamplesAreAveragedInLinearLight) {
    // Black and white columns, shrunk far: managed colour averages the light (half of white is
    // sRGB 0.735), raw the codes (0.5).
    Image stripes = Uniform(256, 128, 0.0f);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 256; x += 2) {
            float *p = stripes.pixel(x, y);
            p[0] = p[1] = p[2] = 1.0f;
        }
    }
    WriteImageFile(Path("stripes.png"), stripes, 8);
    float seen[2];
    const char *colours[] = {"managed", "raw"};
    for (int i = 0; i < 2; ++i) {
        const Result r =
            Render({"--env", Path("stripes.png"), "--size", "4x4", "--samples", "16", "--pitch",
                    "0", "--fov", "60", "--colour", colours[i], "--out", Path("grey.png")});
        ASSERT_EQ(r.status, 0) << r.err;
        seen[i] = ReadImageFile(Path("grey.png")).pixel(2, 2)[0];
    }
    // Raw averages the codes: about half white. Managed averages the light, then encodes it.
    EXPECT_NEAR(seen[1], 0.5f, 0.05f);
    EXPECT_NEAR(seen[0], LinearToSrgb(seen[1]), 1.0f / 255);
    EXPECT_GT(seen[0] - seen[1], 0.15f);
}

TEST_F(RenderFormatsTest, BicubicIsSharperWhereThePanoramaIsEnlarged) {
    // A smooth pattern of known value everywhere, 512 texels round: a 256-pixel-high view of 90
    // degrees enlarges it twice.
    auto pattern = [](double longitude, double latitude) {
        return 0.5 + 0.3 * std::sin(24 * longitude) * std::cos(12 * latitude);
    };
    Image pano = Uniform(512, 256, 0.0f);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 512; ++x) {
            const double longitude = (x + 0.5) / 512 * 2 * kPi - kPi;
            const double latitude = kPi / 2 - (y + 0.5) / 256 * kPi;
            float *p = pano.pixel(x, y);
            p[0] = p[1] = p[2] = static_cast<float>(pattern(longitude, latitude));
        }
    }
    WriteImageFile(Path("pattern.exr"), pano, 32);
    double squaredError[2] = {0, 0};
    const char *filters[] = {"bilinear", "bicubic"};
    for (int f = 0; f < 2; ++f) {
        const Result r = Render({"--env",     Path("pattern.exr"),
                                 "--size",    "256x256",
                                 "--samples", "1",
                                 "--pitch",   "0",
                                 "--fov",     "90",
                                 "--colour",  "raw",
                                 "--filter",  filters[f],
                                 "--bits",    "32",
                                 "--out",     Path("view.exr"),
                                 "--mask",    "none"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Image view = ReadImageFile(Path("view.exr"));
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                // The exact picture: where the level camera looks, from the fisheye's definition.
                const double filmX = (x + 0.5) / 256 - 0.5, filmY = 0.5 - (y + 0.5) / 256;
                const double offAxis = std::hypot(filmX, filmY) * (kPi / 2);
                const double polar = std::atan2(filmY, filmX);
                const double dx = std::sin(offAxis) * std::cos(polar);
                const double dy = std::sin(offAxis) * std::sin(polar);
                const double dz = std::cos(offAxis);
                const double exact = pattern(std::atan2(dx, dz), std::asin(dy));
                const double error = view.pixel(x, y)[0] - exact;
                squaredError[f] += error * error;
            }
        }
    }
    const double bilinear = std::sqrt(squaredError[0] / (256 * 256));
    const double bicubic = std::sqrt(squaredError[1] / (256 * 256));
    std::printf("RMS bilinear %.6f bicubic %.6f\n", bilinear, bicubic);
    EXPECT_LT(bicubic, 0.5 * bilinear)
        << "RMS error: bilinear " << bilinear << ", bicubic " << bicubic;
}

// A line chart (thin bright lines on a dark ground, as star fields and grids are) enlarged eight
// times: bicubic keeps each pixel within its nearest texels, so no dark outline runs beside a
// line and no value passes the lines' own, while the lines stay sharper than bilinear's.
TEST_F(RenderFormatsTest, BicubicLeavesNoHaloBesideThinLines) {
    constexpr float kGround = 0.05f, kLine = 1.0f;
    Image chart = Uniform(256, 128, kGround);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 256; x += 16) {
            float *p = chart.pixel(x, y);
            p[0] = p[1] = p[2] = kLine;
        }
    }
    WriteImageFile(Path("chart.exr"), chart, 32);
    float brightest[2] = {0, 0};
    const char *filters[] = {"bilinear", "bicubic"};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(filters[f]);
        const Result r = Render({"--env", Path("chart.exr"), "--size", "256", "--pitch", "0",
                                 "--fov", "45", "--mask", "none", "--colour", "raw", "--bits", "32",
                                 "--filter", filters[f], "--out", Path("lines.exr")});
        ASSERT_EQ(r.status, 0) << r.err;
        const Image view = ReadImageFile(Path("lines.exr"));
        float darkest = kLine;
        for (int y = 0; y < view.height; ++y) {
            for (int x = 0; x < view.width; ++x) {
                darkest = std::min(darkest, view.pixel(x, y)[0]);
                brightest[f] = std::max(brightest[f], view.pixel(x, y)[0]);
            }
        }
        EXPECT_GE(darkest, kGround - 1e-6f) << "a dark outline beside a line";
        EXPECT_LE(brightest[f], kLine + 1e-6f);
    }
    EXPECT_GT(brightest[1], brightest[0] + 0.01f) << "bicubic's lines are the sharper";
}

TEST_F(RenderFormatsTest, MaskLeavesOutsideTheImageCircleTransparentOrBlack) {
    struct Case {
        std::vector<std::string> args;
        const char *out;
        int x, y;
        bool inside;
    };
    const Case cases[] = {
        {{}, "m.png", 31, 31, false},
        {{}, "m.png", 16, 16, true},
        {{}, "m.exr", 0, 0, false},
        {{}, "m.exr", 16, 1, true},
        {{}, "m.jpg", 0, 0, false},
        {{}, "m.png", 1, 16, true},
        // A quarter of the film's width of shift moves the circle's centre 8 pixels left.
        {{"--hshift", "0.25"}, "m.png", 1, 16, true},
        {{"--hshift", "0.25"}, "m.png", 27, 16, false},
        {{"--hshift", "0.25"}, "m.png", 20, 16, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.out) + " at " + std::to_string(c.x) + ", " +
                     std::to_string(c.y));
        std::vector<std::string> args = {"--mask", "--size", "32x32",    "--samples",
                                         "1",      "--out",  Path(c.out)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Image image = ReadImageFile(Path(c.out));
        const float *p = image.pixel(c.x, c.y);
        const float alpha = AlphaAt(Path(c.out), c.x, c.y);
        if (c.inside) {
            EXPECT_EQ(alpha, 1.0f);
            EXPECT_GT(p[0] + p[1] + p[2], 0.05f);
        } else {
            EXPECT_EQ(alpha, std::string(c.out) == "m.jpg" ? 1.0f : 0.0f);
            EXPECT_LT(p[0] + p[1] + p[2], 0.02f);
        }
    }
}

// The same job gives the same bytes, in every format: no clock time is written into a file.
// DPX at each depth it is delivered in, 10 bits unless asked: ffmpeg reads the depth asked for,
// and each value within half a code of that depth of the same render as a PNG (at 8 bits, the
// very codes; deeper, of the 16-bit PNG).
TEST_F(RenderFormatsTest, DpxHoldsEachDepthsCodes) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg reads the DPX files written and is not installed (CI installs it)";
    }
    const std::vector<std::string> job = {"--size", "24", "--samples", "1"};
    auto render = [&](std::vector<std::string> args) {
        args.insert(args.end(), job.begin(), job.end());
        const Result r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
    };
    render({"--bits", "16", "--out", Path("deep.png")});
    render({"--bits", "8", "--out", Path("shallow.png")});
    // The values as ffmpeg decodes them, 16 bits a channel.
    auto decoded = [&](const std::string &file) {
        const Result r =
            Shell("ffmpeg -v error -i " + Quote(file) + " -f rawvideo -pix_fmt rgb48le -");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<int> values(r.out.size() / 2);
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<unsigned char>(r.out[2 * i]) |
                        static_cast<unsigned char>(r.out[2 * i + 1]) << 8;
        }
        return values;
    };
    const std::vector<int> deep = decoded("deep.png"), shallow = decoded("shallow.png");
    ASSERT_EQ(deep.size(), 24u * 24 * 3);
    struct Case {
        std::vector<std::string> bits;
        int codes; // at the depth asked for
        const char *pixelFormat;
    };
    for (const Case &c :
         {Case{{}, 1023, "gbrp10le"}, Case{{"--bits", "8"}, 255, "rgb24"},
          Case{{"--bits", "12"}, 4095, "gbrp12le"}, Case{{"--bits", "16"}, 65535, "rgb48le"}}) {
        SCOPED_TRACE(c.pixelFormat);
        std::vector<std::string> args = {"--out", Path("d.dpx")};
        args.insert(args.end(), c.bits.begin(), c.bits.end());
        render(args);
        const Result probed =
            Shell("ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 d.dpx");
        EXPECT_EQ(probed.out, std::string(c.pixelFormat) + "\n");
        const std::vector<int> values = decoded("d.dpx");
        const std::vector<int> &reference = c.codes == 255 ? shallow : deep;
        ASSERT_EQ(values.size(), reference.size());
        double worst = 0.0;
        for (size_t i = 0; i < values.size(); ++i) {
            worst =
                std::max(worst, std::fabs(values[i] / 65535.0 - reference[i] / 65535.0) * c.codes);
        }
        EXPECT_LE(worst, 0.5 + 1e-3) << "codes of the depth asked for";
    }
}

TEST_F(RenderFormatsTest, TheSameJobGivesTheSameBytes) {
    const std::vector<std::string> names = {"o.png", "o.jpg", "o.tif", "o.exr", "o.hdr", "o.dpx"};
    // The same names in two folders: a DPX file keeps its own name.
    for (const char *run : {"a", "b"}) {
        mkdir(Path(run).c_str(), 0755);
        for (const std::string &name : names) {
            const Result r =
                Render({"--size", "16", "--mask", "--out", Path(std::string(run) + "/" + name)});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        // Files written a second apart carry different times, if they carry any.
        sleep(1);
    }
    for (const std::string &name : names) {
        EXPECT_EQ(Slurp(Path("a/" + name)), Slurp(Path("b/" + name))) << name;
    }
}

} // namespace
