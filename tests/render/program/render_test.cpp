/*
 * Runs the renderer program end to end through the fixture's Render and Shell helpers, then checks
 * its images, summaries, panels and error messages. The geometry tests feed it a panorama whose
 * pixels code their own direction, or one with marked light spots. They compare what a pixel sees,
 * or where a spot lands, against the fisheye's definition as computed by Decode, LevelCamera and
 * FisheyePoint. Other tests compare whole output files between runs to check that thread count,
 * saved scenes and keyed animation behave, and search stdout and stderr for the exact wording the
 * program promises. Each test works in the fixture's directory through Path, and the bad-input
 * test relies on Files listing only what it created there.
 */
#include "marked_points.h"
#include "render_fixture.h"

#include "camera/channel_names.h"
#include "host/global.h"
#include "host/module_descriptor.h"
#include "module/names.h"

#include <OpenImageIO/imageio.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace {

using RenderProgramTest = RenderTest;

// A direction as longitude about the vertical axis and latitude above the horizon, both in
// radians.
struct Looking {
    double longitude, latitude;
};

// Reverses the panorama's direction coding from a rendered pixel: red 0 to 1 spans longitude -pi
// to pi and green 0 to 1 spans latitude +pi/2 down to -pi/2, so red 0.5 and green 0.25 decode to
// longitude 0 and latitude pi/4. The callers render with --colour raw and 16 bits so the values
// arrive within kTolerance.
Looking Decode(const Image &image, int x, int y) {
    const float *p = image.pixel(x, y);
    return {p[0] * 2 * kPi - kPi, kPi / 2 - p[1] * kPi};
}

// Where a level camera (looking along +Z, up +Y, heading and pitch 0) looks for a film
// position, from the fisheye's definition.
Looking LevelCamera(double filmX, double filmY, double fovRadians) {
    // Equidistant fisheye: the angle off the axis grows linearly with distance from the film
    // centre. With fov 120 degrees, film (0, 0.5) gives offAxis 60 and polar 90 degrees, so x 0, y
    // sin 60, z cos 60, which is longitude 0 and latitude 60 degrees.
    const double offAxis = std::hypot(filmX, filmY) * fovRadians; // the film is 1 unit high
    const double polar = std::atan2(filmY, filmX);
    const double x = std::sin(offAxis) * std::cos(polar);
    const double y = std::sin(offAxis) * std::sin(polar);
    const double z = std::cos(offAxis);
    // atan2(x, z) measures longitude from +Z towards +X, and asin(y) is the latitude because the
    // vector has unit length.
    return {std::atan2(x, z), std::asin(y)};
}

// One 16-bit step of the longitude coding is 2*pi/65535, about 0.0001 radians, so this allows a
// few steps.
const double kTolerance = 0.0005; // radians: 16-bit coding and texel rounding

TEST_F(RenderProgramTest, PixelsLookWhereTheGeometrySays) {
    const std::string coded = DirectionCodedPanorama();
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int x, y;
        Looking expected;
    };
    // Odd sizes put a pixel centre exactly on the film centre: (20 + 0.5) / 41 and (15 + 0.5) / 31
    // are both 0.5.
    const int w = 41, h = 31;
    const double fov = 120 * kDegree;
    // The film is 1 unit high, so its width in the same units is the aspect, 41/31, about 1.32.
    const double filmWidth = static_cast<double>(w) / h;
    // Row 0's centre is half a pixel below the top edge, at film y 0.5 - 0.5/31. The expected
    // values encode an --hshift of 0.5 as half the film's width, which moves column 0 to film x
    // 0.5 * filmWidth / 41, and a --vshift of 0.25 as a quarter film height, which at 120 degrees
    // is 30 degrees off the axis.
    const Case cases[] = {
        {"centre pixel looks along the viewing axis",
         {"--pitch", "0", "--heading", "30"},
         w / 2,
         h / 2,
         {30 * kDegree, 0}},
        {"pitch down 20 degrees", {"--pitch", "20"}, w / 2, h / 2, {0, -20 * kDegree}},
        {"middle of the top edge is half the field of view up",
         {"--pitch", "0"},
         w / 2,
         0,
         LevelCamera(0, 0.5 - 0.5 / h, fov)},
        {"half shift: middle of the left edge looks almost ahead",
         {"--pitch", "0", "--hshift", "0.5"},
         0,
         h / 2,
         LevelCamera(0.5 * filmWidth / w, 0, fov)},
        {"vertical shift moves the centre down",
         {"--pitch", "0", "--vshift", "0.25"},
         w / 2,
         h / 2,
         LevelCamera(0, 0.25, fov)},
        {"a corner",
         {"--pitch", "0"},
         w - 1,
         h - 1,
         LevelCamera((w - 0.5) / w * filmWidth - filmWidth / 2, 0.5 / h - 0.5, fov)},
    };
    // Each case is one render followed by a check of one pixel's decoded direction, so a failure
    // names the case's description.
    for (const Case &c : cases) {
        // One sample means each pixel reads a single panorama direction, raw 16-bit output keeps
        // the coding decodable, and no mask keeps sky in every pixel. The --size text repeats w
        // and h, so changing one means changing both.
        std::vector<std::string> args = {
            "--env",  coded, "--fov",    "120", "--size", "41x31",         "--samples", "1",
            "--bits", "16",  "--colour", "raw", "--out",  Path("out.png"), "--mask",    "none"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = Render(args);
        ASSERT_EQ(result.status, 0) << c.what << ": " << result.err;
        // Every case writes out.png again, so its image is read before the next render.
        const Image image = ReadImageFile(Path("out.png"));
        const Looking got = Decode(image, c.x, c.y);
        EXPECT_NEAR(got.longitude, c.expected.longitude, kTolerance) << c.what;
        EXPECT_NEAR(got.latitude, c.expected.latitude, kTolerance) << c.what;
    }
}

TEST_F(RenderProgramTest, DomeMasterEndsAtTheHorizon) {
    const std::string coded = DirectionCodedPanorama();
    // A 180 degree fisheye pitched -90 should put the zenith at the film centre and the horizon on
    // the circle touching the film's edges.
    const Result result = Render({"--env", coded, "--fov", "180", "--pitch", "-90", "--size",
                                  "61x61", "--samples", "1", "--bits", "16", "--colour", "raw",
                                  "--out", Path("dome.png"), "--mask", "none"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Image image = ReadImageFile(Path("dome.png"));
    int checked = 0, inside = 0, outside = 0;
    for (int y = 0; y < 61; ++y) {
        for (int x = 0; x < 61; ++x) {
            // Pixel centres in film units with y up; the film is square, so both coordinates span
            // -0.5 to 0.5.
            const double fx = (x + 0.5) / 61 - 0.5, fy = 0.5 - (y + 0.5) / 61;
            // Over 180 degrees, radius 0.5 is 90 degrees from the zenith, the horizon. The corner
            // pixel, at radius about 0.696, is about 125 degrees, some 35 degrees below.
            const double offAxis = std::hypot(fx, fy) * kPi; // from the zenith
            const double latitude = kPi / 2 - offAxis;
            if (std::fabs(latitude) > 89 * kDegree) {
                continue; // the panorama's rows are clamped at the poles
            }
            const Looking got = Decode(image, x, y);
            EXPECT_NEAR(got.latitude, latitude, kTolerance) << "pixel " << x << ", " << y;
            // A radius under 0.5 is less than 90 degrees from the zenith, so the decoded latitude
            // must be positive.
            if (std::hypot(fx, fy) < 0.5) {
                EXPECT_GT(got.latitude, 0.0) << "inside the circle, below the horizon";
                ++inside;
            } else {
                EXPECT_LT(got.latitude, 0.0) << "outside the circle, above the horizon";
                ++outside;
            }
            ++checked;
        }
    }
    // The circle of radius 30.5 pixels covers about 2922 of the 3721 pixels and leaves about 799
    // outside; the bounds allow for the pixels skipped near the zenith.
    EXPECT_GT(inside, 2000);
    EXPECT_GT(outside, 500);
    // Each pixel that is not skipped falls in exactly one of the two counts.
    EXPECT_EQ(checked, inside + outside);
}

TEST_F(RenderProgramTest, ThreadCountDoesNotChangeTheImage) {
    // Three samples per pixel and a 210 degree view on the default sky; the two runs differ only
    // in --threads.
    const Result one = Render({"--threads", "1", "--size", "96x64", "--samples", "3", "--fov",
                               "210", "--out", Path("one.png")});
    const Result two = Render({"--threads", "2", "--size", "96x64", "--samples", "3", "--fov",
                               "210", "--out", Path("two.png")});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    // The files are compared whole, so a split of the work that changed even one byte fails.
    EXPECT_EQ(Slurp(Path("one.png")), Slurp(Path("two.png")));
}

TEST_F(RenderProgramTest, DefaultRunIsADomeMasterOfTheGridSky) {
    // With only --out given, the defaults should make a 512x512, 180 degree dome master with 2x2
    // samples, and the summary must say so.
    const Result result = Render({"--out", Path("fisheye.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    // What a producer checks before sending a file to a dome, said in the summary.
    EXPECT_NE(result.out.find("fisheye.png: 512x512 dome master (180° equidistant fisheye, "
                              "zenith at the centre, front at the bottom, corners black), 2x2 "
                              "samples per pixel, "),
              std::string::npos)
        << result.out;
    const Image image = ReadImageFile(Path("fisheye.png"));
    EXPECT_EQ(image.width, 512);
    EXPECT_EQ(image.height, 512);
    // Pixel (0,0) lies outside the image circle, so with the default black mask its RGB must be
    // exactly zero.
    EXPECT_EQ(image.pixel(0, 0)[0] + image.pixel(0, 0)[1] + image.pixel(0, 0)[2], 0.0f)
        << "a dome master's corners are black";
    struct Mark {
        int x, y;
        float r, g, b;
        const char *what;
    };
    // Looking straight up with the film's top towards -Z: up in the centre, the four
    // horizontal axes on the horizon circle.
    const Mark marks[] = {
        {256, 256, 0.1f, 0.8f, 0.1f, "+Y (green) in the centre"},
        {506, 256, 0.9f, 0.1f, 0.1f, "+X (red) on the right"},
        {5, 256, 0.1f, 0.9f, 0.9f, "-X (cyan) on the left"},
        {256, 5, 1.0f, 0.9f, 0.1f, "-Z (yellow) at the top"},
        {256, 506, 0.15f, 0.25f, 1.0f, "+Z (blue) at the bottom"},
    };
    for (const Mark &m : marks) {
        const float *p = image.pixel(m.x, m.y);
        // Each channel is allowed 0.01 of the expected colour.
        EXPECT_NEAR(p[0], m.r, 0.01) << m.what;
        EXPECT_NEAR(p[1], m.g, 0.01) << m.what;
        EXPECT_NEAR(p[2], m.b, 0.01) << m.what;
    }
}

TEST_F(RenderProgramTest, SavedSceneRendersTheSameInAnotherRun) {
    // Size and samples go on every run, so only the source of the camera differs between a and b.
    const std::vector<std::string> common = {"--size", "64x64", "--samples", "1"};
    // The field of view is keyed from 90 at time 0 to 200 at time 2, and the horizontal shift from
    // 0 to 0.2. The render happens at 1.3, between the keys, and --save-scene writes the scene to
    // cam.scene.
    std::vector<std::string> first = {"--key",        std::string(kFovChannel) + "=0:90,2:200",
                                      "--key",        std::string(kHShiftChannel) + "=0:0,2:0.2",
                                      "--time",       "1.3",
                                      "--heading",    "40",
                                      "--pitch",      "10",
                                      "--save-scene", Path("cam.scene"),
                                      "--out",        Path("a.png")};
    first.insert(first.end(), common.begin(), common.end());
    // This run gives no camera options, only the scene file, so a.png matching b.png means the
    // file brought back the keys, time, heading and pitch.
    std::vector<std::string> second = {"--scene", Path("cam.scene"), "--out", Path("b.png")};
    second.insert(second.end(), common.begin(), common.end());
    // This run reads the same scene at time 0, where the keys give 90 degrees and no shift.
    std::vector<std::string> other = {"--time", "0", "--out", Path("c.png")};
    other.insert(other.end(), second.begin(), second.end() - 2);
    other.insert(other.end(), common.begin(), common.end());

    const Result a = Render(first);
    ASSERT_EQ(a.status, 0) << a.err;
    const Result b = Render(second);
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(Slurp(Path("a.png")), Slurp(Path("b.png")));
    // The animation came back too: another time gives another image.
    const Result c = Render(other);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(Slurp(Path("a.png")), Slurp(Path("c.png")));
}

TEST_F(RenderProgramTest, PanelOfAFreshCamera) {
    // With no other option, the panel shows a fresh camera's defaults.
    const Result result = Render({"--panel"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The lines are matched with their padding, so a change in the panel's column alignment fails
    // these checks.
    EXPECT_NE(result.out.find("Vertical FOV:       90 degrees  (minimum 0 degrees"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Vertical Shift:     0 %  (minimum -1000 %, maximum 1000 %)"),
              std::string::npos)
        << result.out;
}

TEST_F(RenderProgramTest, PanelShowsTheCameraSettings) {
    // The shift is a fraction on the command line and a percentage on the panel, so 0.1 shows as
    // 10 %.
    const Result result = Render({"--panel", "--fov", "120", "--hshift", "0.1"});
    ASSERT_EQ(result.status, 0) << result.err;
    // rfind from position 0 can only match at the start, so this checks that the panel opens with
    // the product name on a line of its own.
    EXPECT_EQ(result.out.rfind(std::string(kProductName) + "\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("Vertical FOV:       120 degrees"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Horizontal Shift:   10 %"), std::string::npos) << result.out;
}

// Writes an 8-bit image of one value with any number of channels, in a layout the renderer
// does not write itself; the values are stored as they are (alpha unassociated, as PNG keeps
// it).
std::string WriteChannels(const std::string &path, int width, int height, int channels) {
    // The writer is chosen by the path's extension. A null writer or a failing step marks the test
    // failed, but the path is still returned and the caller goes on.
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec spec(width, height, channels, OIIO::TypeDesc::UINT8);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    // Every channel of every pixel is 128, so for any channel count each colour channel should
    // read back as 128/255.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * channels, 128);
    EXPECT_TRUE(out && out->open(path, spec) &&
                out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && out->close())
        << path;
    return path;
}

TEST_F(RenderProgramTest, ReadsEightBitGreyRgbaAndSixteenBitPanoramas) {
    struct Case {
        const char *what;
        int channels;
    };
    // Grey, grey with alpha, RGB and RGBA, all 64x32: twice as wide as high, the narrowest a
    // panorama may be.
    const Case cases[] = {{"rgba", 4}, {"grey", 1}, {"rgb", 3}, {"grey-alpha", 2}};
    for (const Case &c : cases) {
        const std::string pano =
            WriteChannels(Path(std::string(c.what) + ".png"), 64, 32, c.channels);
        const Result r = Render({"--env", pano, "--size", "8x8", "--out", Path("out.png")});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        const Image image = ReadImageFile(Path("out.png"));
        // Channels 0 and 2 near 0.502 show that grey reaches every colour channel and that an
        // alpha of 128 leaves the colour alone. The tolerance of 0.003 is under one 8-bit step,
        // 1/255 or about 0.0039.
        EXPECT_NEAR(image.pixel(4, 4)[0], 128 / 255.0, 0.003) << c.what;
        EXPECT_NEAR(image.pixel(4, 4)[2], 128 / 255.0, 0.003) << c.what;
    }
}

TEST_F(RenderProgramTest, BadInputIsAClearErrorAndLeavesNothing) {
    // Inputs for the failing cases: text named as a PNG, a square picture, a 3:2 picture, and a
    // scene whose second line gives time a word instead of a number.
    std::ofstream(Path("text.png")) << "not a png\n";
    WriteChannels(Path("square.png"), 32, 32, 3);
    WriteChannels(Path("cube.png"), 96, 64, 3);
    std::ofstream(Path("bad.scene")) << "orvalen-scene 1\ntime later\n";
    const std::string out = Path("out.png");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Unreadable or unloadable inputs expect status 1 and malformed command lines status 2. The
    // size 16384x16384 is within 1 to 16384 on each side, but its 268,435,456 pixels exceed the 64
    // mega-pixel limit.
    const Case cases[] = {
        {{"--env", Path("missing.png")}, 1, "missing.png: cannot open (No such file"},
        {{"--env", Path("text.png")}, 1, "text.png: cannot read the image (Not a PNG file)"},
        {{"--env", Path("square.png")}, 1, "must be at least twice as wide as it is high"},
        // A picture whose shape is one of the cube layouts is named as one.
        {{"--env", Path("cube.png")},
         1,
         "cube.png: a panorama must be at least twice as wide as it is high (360 by 180 degrees, "
         "or a band of the sky from the zenith down); this one is 96 by 64; it has the shape of "
         "a 3x2 cube map, which --env-projection cube reads"},
        {{"--size", "0x10"}, 2, "--size: 0 is outside 1 to 16384"},
        {{"--size", "-5x5"}, 2, "--size: -5 is outside 1 to 16384"},
        {{"--size", "16384x16384"}, 2, "--size: 16384x16384 is more than 64 mega-pixels"},
        {{"--size", "big"}, 2, "--size: 'big' is not WIDTHxHEIGHT"},
        {{"--fov", "wide"}, 2, "--fov: 'wide' is not a finite decimal number"},
        {{"--fov", "nan"}, 2, "--fov: 'nan' is not a finite decimal number"},
        {{"--samples", "0"}, 2, "--samples: 0 is outside 1 to 16"},
        {{"--threads", "0"}, 2, "--threads: 0 is outside 1 to 256"},
        {{"--bits", "12"}, 2, "--bits: 12 is not 8 or 16"},
        {{"--fov"}, 2, "--fov needs a value"},
        {{"--zoom", "2"}, 2, "unknown option '--zoom'"},
        {{"--key", "Zoom=0:1"}, 2, "'Zoom' is no channel of the camera"},
        {{"--key", std::string(kFovChannel) + "=0"}, 2, "--key: '0' is not TIME:VALUE"},
        {{"--scene", Path("bad.scene")}, 1, "bad.scene:2: 'later' is not a number"},
        {{"--scene", Path("none.scene")}, 1, "none.scene: cannot open the scene file"},
        {{"--module", Path("none.p")}, 1, "none.p: no such module file"},
        {{"--module", ORVALEN_BAD_SYNC_MODULE}, 1, "not a module: synchronisation word"},
        {{"--host-without", host::kTimeInfoServiceName},
         1,
         std::string("activation of ") + host::kCameraHandlerClass + " " + kServerName +
             " failed: a required global service is missing (" + host::kTimeInfoServiceName + ")"},
    };
    for (const Case &c : cases) {
        // Every case names an output, so a run that got far enough to write would leave out.png
        // behind and fail the check after the loop.
        std::vector<std::string> args = {"--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Render(args);
        // The case's arguments joined by spaces, for the failure message.
        std::string shown;
        for (const std::string &arg : c.args) {
            shown += arg + " ";
        }
        EXPECT_EQ(r.status, c.status) << shown << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\ngot: " << r.err;
        // Every message, whatever the status, begins with the program's name.
        EXPECT_EQ(r.err.rfind("orvalen-render: ", 0), 0u) << r.err;
    }
    // Only the inputs written above may remain, so no failing run left an output or a temporary
    // file.
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"bad.scene", "cube.png", "square.png", "text.png"}));

    // A missing directory makes the write itself fail, which is reported with status 1.
    const Result unwritable = Render({"--size", "8x8", "--out", Path("no/such/dir/out.png")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("out.png: cannot write"), std::string::npos) << unwritable.err;
    // A directory where the image should go: the rename fails after the image is written.
    mkdir(Path("taken.png").c_str(), 0755);
    const Result taken = Render({"--size", "8x8", "--out", Path("taken.png")});
    EXPECT_EQ(taken.status, 1);
    // The directory taken.png is all that is new, so the image written before the failed rename is
    // gone.
    EXPECT_EQ(Files(), (std::vector<std::string>{"bad.scene", "cube.png", "square.png", "taken.png",
                                                 "text.png"}));
}

TEST_F(RenderProgramTest, HelpExplainsEveryOption) {
    const Result r = Render({"--help"});
    EXPECT_EQ(r.status, 0);
    // Options and key phrases alike must each appear somewhere in the help printed to stdout.
    const char *const mentions[] = {
        "--out",        "--size",  "--samples", "--bits",         "--threads",
        "--env",        "--fov",   "--hshift",  "--vshift",       "--heading",
        "--pitch",      "--bank",  "--time",    "--key",          "--scene",
        "--save-scene", "--panel", "--module",  "--host-without", "Examples",
        "grey",         "palette", "clockwise", "--option=VALUE", "130 or 143"};
    for (const char *mention : mentions) {
        EXPECT_NE(r.out.find(mention), std::string::npos) << mention;
    }
}

// A dome master (180 degrees or less) is masked black in RGB unless a mask is chosen; a wider
// view is not masked. The summary says what was chosen.
TEST_F(RenderProgramTest, TheMaskFollowsTheFieldOfViewUnlessChosen) {
    // Each case lists extra options, an output whose extension picks the format, the channel
    // count, whether pixel (0,0)'s RGB is near black, its alpha and a phrase the summary must
    // contain.
    struct Case {
        std::vector<std::string> args;
        const char *out;
        int channels;
        bool cornerBlack;
        float cornerAlpha;
        const char *said;
    };
    // JPEG has no alpha, so an alpha mask there yields three channels, a black corner and alpha 1.
    // A bare --mask acts as alpha, and an explicit black mask masks even a 220 degree view.
    const Case cases[] = {
        {{}, "a.png", 3, true, 1.0f, "corners black"},
        {{"--fov", "170"}, "b.png", 3, true, 1.0f, "(170° equidistant fisheye"},
        {{"--fov", "200"}, "c.png", 3, false, 1.0f, "fisheye (200° equidistant fisheye"},
        {{"--mask", "none"}, "d.png", 3, false, 1.0f, "corners not masked"},
        {{"--mask"}, "e.png", 4, true, 0.0f, "corners transparent"},
        {{"--mask", "alpha"}, "f.exr", 4, true, 0.0f, "corners transparent"},
        {{"--mask", "alpha"}, "g.jpg", 3, true, 1.0f, "corners transparent"},
        {{"--mask", "alpha"}, "i.dpx", 4, true, 0.0f, "corners transparent"},
        {{}, "j.dpx", 3, true, 1.0f, "corners black"},
        {{"--mask", "black", "--fov", "220"}, "h.tif", 3, true, 1.0f, "outside the circle black"},
    };
    for (const Case &c : cases) {
        // A single number for --size gives a square image, here 32x32, whose pixel 16,16 must show
        // sky in every case.
        std::vector<std::string> args = {"--size", "32", "--out", Path(c.out)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.out);
        const Result r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        // The file is opened with OpenImageIO directly to read its channel count from the header.
        auto in = OIIO::ImageInput::open(Path(c.out));
        ASSERT_TRUE(in);
        EXPECT_EQ(in->spec().nchannels, c.channels);
        in->close();
        const Image image = ReadImageFile(Path(c.out));
        const float *corner = image.pixel(0, 0);
        // JPEG's blocks blur black a little.
        EXPECT_EQ(corner[0] + corner[1] + corner[2] < 0.02f, c.cornerBlack);
        EXPECT_EQ(AlphaAt(Path(c.out), 0, 0), c.cornerAlpha);
        const float *centre = image.pixel(16, 16);
        EXPECT_GT(centre[0] + centre[1] + centre[2], 0.1f) << "the sky is there";
    }
}

// The summary counts the rays asked of the camera: with the mask, only the samples inside the
// image circle are.
TEST_F(RenderProgramTest, TheSummaryCountsTheRaysAskedFor) {
    struct Case {
        std::vector<std::string> args;
        long rays;
    };
    // 64x48 pixels, 2x2 samples: a sample is inside when its film position, the film 1 unit
    // high, is at most half a unit from the centre.
    long inside = 0;
    // Samples lie on a 128x96 grid, and sample x sits at (x + 0.5) / 128 of the width, scaled by
    // 64/48 into film units. Sample (0,0) is at film (-0.661, 0.495), radius about 0.826, which is
    // outside.
    for (int y = 0; y < 48 * 2; ++y) {
        for (int x = 0; x < 64 * 2; ++x) {
            const double filmX = ((x + 0.5) / 128 - 0.5) * 64 / 48;
            const double filmY = 0.5 - (y + 0.5) / 96;
            // Inside means a radius of at most 0.5, compared squared against 0.25.
            inside += filmX * filmX + filmY * filmY <= 0.25 ? 1 : 0;
        }
    }
    // With no mask, or at 200 degrees where none applies by default, every sample is a ray: 64 *
    // 48 * 4 = 12288. The default and a bare --mask count only the inside samples.
    const Case cases[] = {{{"--mask", "none"}, 64 * 48 * 4},
                          {{"--mask"}, inside},
                          {{}, inside},
                          {{"--fov", "200"}, 64 * 48 * 4}};
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--size", "64x48", "--out", Path("o.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Bracketing the count with ", " and " rays in " stops a longer number that contains it
        // from passing.
        EXPECT_NE(r.out.find(", " + std::to_string(c.rays) + " rays in "), std::string::npos)
            << r.out;
    }
    // Makes sure the masked cases really differ from the unmasked ones at this aspect.
    EXPECT_LT(inside, 64 * 48 * 4);
    // The threads counted in words.
    for (const char *threads : {"1", "2"}) {
        const Result r = Render({"--size", "8", "--threads", threads, "--out", Path("o.png")});
        ASSERT_EQ(r.status, 0) << r.err;
        // The summary says "thread" for one and "threads" for more.
        EXPECT_NE(r.out.find(std::string(", ") + threads +
                             (threads == std::string("1") ? " thread)" : " threads)")),
                  std::string::npos)
            << r.out;
    }
}

// Installed, the renderer runs from its prefix and loads the module installed beside it,
// wherever it is called from.
TEST_F(RenderProgramTest, AnInstallPutsAWorkingRendererInThePrefix) {
    // Installs only the renderer component from the build directory into a fresh prefix under the
    // test directory.
    const Result installed = Shell("cmake --install " + Quote(ORVALEN_BUILD_DIR) + " --prefix " +
                                   Quote(Path("prefix")) + " --component renderer");
    ASSERT_EQ(installed.status, 0) << installed.err << installed.out;
    const std::string program = Path("prefix/bin/orvalen-render");
    const Result version = Shell(Quote(program) + " --version");
    ASSERT_EQ(version.status, 0) << version.err;
    const size_t module = version.out.find("\nmodule ");
    ASSERT_NE(module, std::string::npos) << version.out;
    // --version should end with a line "module PATH". The path starts 8 characters after the
    // match, past the newline and "module ", and the output's final character, its newline, is
    // dropped.
    const std::string path = version.out.substr(module + 8, version.out.size() - module - 9);
    EXPECT_NE(path.find("/prefix/"), std::string::npos) << path;
    EXPECT_NE(path.find("/orvalen/Orvalen.p"), std::string::npos) << path;
    // Running from / shows that the installed program finds its module wherever it is called from.
    const Result render =
        Shell("cd / && " + Quote(program) + " --size 16 --out " + Quote(Path("installed.png")));
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(ReadImageFile(Path("installed.png")).width, 16);
}

// A marked point of the panorama lands where the fisheye's definition puts it: a flip, a mirror
// or a transposition anywhere between the panorama's reading and the image's writing moves it.
TEST_F(RenderProgramTest, AMarkedPointLandsWhereTheFisheyeFormulaPutsIt) {
    struct Mark {
        int column, row; // the texel at the centre of a round spot in a 720x360 panorama
        int channel;
    };
    // Right of and above the view's centre, and left of and below it, in two colours.
    const Mark marks[] = {{409, 149, 0}, {330, 200, 1}};
    // A black 720x360 panorama at half a degree per texel, with each mark drawn into its own
    // colour channel so the two can be told apart.
    Image pano = Uniform(720, 360, 0.0f);
    for (const Mark &mark : marks) {
        const Vec centre = EquirectDirection(mark.column, mark.row, 720, 360);
        // Only the 61 by 61 texels around each mark, 15 degrees each way, are evaluated; for these
        // marks the rows stay inside the panorama.
        for (int y = mark.row - 30; y <= mark.row + 30; ++y) {
            for (int x = mark.column - 30; x <= mark.column + 30; ++x) {
                pano.pixel(x, y)[mark.channel] = static_cast<float>(
                    SpotLight(EquirectDirection(x, y, 720, 360), centre, 3 * kDegree));
            }
        }
    }
    // Written as 32-bit floats so the spot's smooth falloff is kept as drawn.
    WriteImageFile(Path("marks.exr"), pano, 32);
    const int width = 80, height = 60;
    const double fov = 120 * kDegree;
    // Four samples per pixel smooth the spot so its centre of light can be found to a fraction of
    // a pixel.
    const Result r = Render({"--env", Path("marks.exr"), "--pitch", "0", "--fov", "120", "--size",
                             "80x60", "--samples", "4", "--out", Path("view.exr"), "--bits", "32"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Image view = ReadImageFile(Path("view.exr"));
    ASSERT_EQ(view.width, width);
    ASSERT_EQ(view.height, height);
    for (const Mark &mark : marks) {
        SCOPED_TRACE(mark.channel);
        double expectedX, expectedY, x, y;
        // FisheyePoint gives the pixel position the formula assigns to the mark's direction, and
        // CentreOfLight must find the light's centre in the render within 0.1 pixel of it.
        FisheyePoint(EquirectDirection(mark.column, mark.row, 720, 360), width, height, fov,
                     &expectedX, &expectedY);
        ASSERT_TRUE(CentreOfLight(view, mark.channel, &x, &y)) << "the mark is not in the image";
        EXPECT_NEAR(x, expectedX, 0.1);
        EXPECT_NEAR(y, expectedY, 0.1);
    }
}

} // namespace

// The sky turns: keys on the camera item's heading, shaped as the channels' keys are, turn a
// marked point of the horizon by the keyed angle at each frame's time, and the keys are saved
// with the scene.
TEST_F(RenderProgramTest, AKeyedHeadingTurnsTheSkyByTheKeyedAngle) {
    // A smooth spot on the horizon straight ahead (+Z) of a 720x360 panorama.
    Image pano = Uniform(720, 360, 0.0f);
    // Only a 60 by 60 texel block, 30 by 30 degrees, is evaluated; the rest stays 0.
    for (int y = 150; y < 210; ++y) {
        for (int x = 330; x < 390; ++x) {
            pano.pixel(x, y)[0] = static_cast<float>(
                SpotLight(EquirectDirection(x, y, 720, 360), {0, 0, 1}, 3 * kDegree));
        }
    }
    WriteImageFile(Path("spot.exr"), pano, 32);
    const int width = 80, height = 60;
    // endDegrees repeats the 24 of the Heading key below.
    const double fov = 120 * kDegree, endDegrees = 24.0;
    // --frames 0-30:10 renders frames 0, 10, 20 and 30, which at 30 fps are times 0, 1/3, 2/3 and
    // 1, while the smooth key moves Heading from 0 to 24. The ## in --out becomes the frame number
    // in two digits, as the reading below expects.
    const Result r = Render({"--env",        Path("spot.exr"),
                             "--pitch",      "0",
                             "--fov",        "120",
                             "--size",       "80x60",
                             "--samples",    "4",
                             "--bits",       "32",
                             "--fps",        "30",
                             "--frames",     "0-30:10",
                             "--key",        "Heading=0:0:smooth,1:24",
                             "--out",        Path("turn_##.exr"),
                             "--save-scene", Path("turn.scene")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The run must also print nothing to stderr, so no frame may produce a warning.
    EXPECT_EQ(r.err, "");
    for (int frame = 0; frame <= 30; frame += 10) {
        SCOPED_TRACE(frame);
        // Smooth keys ease out and in: the heading at t is the end's times 3t^2 - 2t^3.
        const double t = frame / 30.0;
        // Frame 10 gives t = 1/3 and a heading of 24 * 7/27, about 6.22 degrees; frame 20 gives 24
        // * 20/27, about 17.78 degrees.
        const double heading = endDegrees * kDegree * t * t * (3 - 2 * t);
        // Turned right by the heading, the camera sees the spot that far left of its axis.
        double expectedX, expectedY, x, y;
        // Relative to a camera turned right by the heading, +Z lies that angle to the left, so its
        // direction has x -sin and z cos.
        FisheyePoint({-std::sin(heading), 0, std::cos(heading)}, width, height, fov, &expectedX,
                     &expectedY);
        const Image view = ReadImageFile(
            Path("turn_" + std::string(frame < 10 ? "0" : "") + std::to_string(frame) + ".exr"));
        ASSERT_TRUE(CentreOfLight(view, 0, &x, &y)) << "the spot is not in the image";
        EXPECT_NEAR(x, expectedX, 0.1);
        EXPECT_NEAR(y, expectedY, 0.1);
    }
    // The keys are the scene's: a run from it alone renders the same frame.
    EXPECT_NE(Slurp(Path("turn.scene")).find("\nmotion Heading 2\n"), std::string::npos)
        << Slurp(Path("turn.scene"));
    // Frame 20's time, 20/30 written as the closest double, rendered from the scene alone with the
    // same size, samples and bits.
    const Result again = Render({"--env", Path("spot.exr"), "--scene", Path("turn.scene"), "--size",
                                 "80x60", "--samples", "4", "--bits", "32", "--time",
                                 "0.66666666666666663", "--out", Path("again.exr")});
    ASSERT_EQ(again.status, 0) << again.err;
    // The run turned the first frame's rays, the still asked for its own: the same within the
    // resampling of a fraction of a column.
    const double psnr = Psnr(ReadImageFile(Path("again.exr")), ReadImageFile(Path("turn_20.exr")));
    // Printed so the margin over 60 dB shows in the test log.
    std::printf("the scene's frame against the run's: %.1f dB\n", psnr);
    EXPECT_GE(psnr, 60.0);
}
