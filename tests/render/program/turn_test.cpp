// A pan about the zenith: a camera whose heading alone is keyed keeps the first frame's rays and
// turns the sky under them. Judged by where the camera's definition puts marked points, and by
// how close each frame comes to the sky it shows, worked out from the sky's own formula.

#include "marked_points.h"
#include "render_fixture.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

using TurnTest = RenderTest;

// Vec turned by a heading as the host turns items: from +Z towards +X.
Vec Headed(Vec v, double heading) {
    const double c = std::cos(heading), s = std::sin(heading);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

// Vec turned by a pitch as the host turns items: positive looks down.
Vec Pitched(Vec v, double pitch) {
    const double c = std::cos(pitch), s = std::sin(pitch);
    return {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
}

// Where a world direction lies for a camera of the heading and pitch, no bank: the camera's own
// axes, +Z its view.
Vec InCamera(const Vec &world, double heading, double pitch) {
    return Pitched(Headed(world, -heading), -pitch);
}

// The world direction a dome camera (180 degrees, pitched up) of the heading looks along at an
// image position of a size x size render, from the camera's definition: the distance from the
// film's centre over the film height is the angle off the axis over the field of view.
Vec DomeDirection(double px, double py, int size, double heading) {
    const double x = px / size - 0.5, y = 0.5 - py / size;
    const double off = std::sqrt(x * x + y * y) * kPi, around = std::atan2(y, x);
    const Vec local = {std::sin(off) * std::cos(around), std::sin(off) * std::sin(around),
                       std::cos(off)};
    return Headed(Pitched(local, -kPi / 2), heading);
}

// The frames' headings of a run keyed Heading=0:0,3:END at one frame a second.
double HeadingOf(int frame, double endDegrees) {
    return endDegrees * frame / 3.0 * kDegree;
}

// The summary's figure of rays asked.
std::string RaysOf(const std::string &out) {
    const size_t end = out.find(" rays in ");
    const size_t start = out.rfind(", ", end);
    return end == std::string::npos || start == std::string::npos
               ? ""
               : out.substr(start + 2, end - start - 2);
}

} // namespace

// Three spots of light, one a channel, turn with a keyed heading to where the camera's
// definition puts them, for turns of whole columns of the panorama and of fractions of one;
// only the first frame asks the camera for rays.
TEST_F(TurnTest, APanAboutTheZenithPutsTheSkyWhereTheCameraLooks) {
    struct Spot {
        double longitudeDegrees, latitudeDegrees;
    };
    const Spot spots[3] = {{20, 50}, {130, 30}, {-100, 65}};
    const auto spotDirection = [](const Spot &spot) {
        const double lon = spot.longitudeDegrees * kDegree, lat = spot.latitudeDegrees * kDegree;
        return Vec{std::sin(lon) * std::cos(lat), std::sin(lat), std::cos(lon) * std::cos(lat)};
    };
    const Image pano = MadeImage(1440, 720, [&](int x, int y, float *p) {
        for (int c = 0; c < 3; ++c) {
            p[c] = static_cast<float>(SpotLight(EquirectDirection(x, y, 1440, 720),
                                                spotDirection(spots[c]), 4 * kDegree));
        }
    });
    WriteImageFile(Path("spots.exr"), pano, 32);
    const int size = 200;
    // 4 columns a degree: 30 degrees a frame is 120 columns, 27.7 degrees 110.8.
    for (const double endDegrees : {90.0, 83.1}) {
        SCOPED_TRACE(endDegrees);
        const Result r =
            Render({"--env", Path("spots.exr"), "--size", std::to_string(size), "--bits", "32",
                    "--fps", "1", "--frames", "0-3", "--key",
                    "Heading=0:0,3:" + std::to_string(endDegrees), "--out", Path("pan_#.exr")});
        ASSERT_EQ(r.status, 0) << r.err;
        for (int frame = 0; frame <= 3; ++frame) {
            SCOPED_TRACE(frame);
            const Image view = ReadImageFile(Path("pan_" + std::to_string(frame) + ".exr"));
            for (int c = 0; c < 3; ++c) {
                double expectedX, expectedY, x, y;
                FisheyePoint(
                    InCamera(spotDirection(spots[c]), HeadingOf(frame, endDegrees), -kPi / 2), size,
                    size, kPi, &expectedX, &expectedY);
                ASSERT_TRUE(CentreOfLight(view, c, &x, &y)) << "spot " << c << " is not seen";
                EXPECT_NEAR(x, expectedX, 0.1) << "spot " << c;
                EXPECT_NEAR(y, expectedY, 0.1) << "spot " << c;
            }
        }
        // The camera was asked for the first frame's rays only, as many as an unkeyed run asks.
        const Result still = Render({"--env", Path("spots.exr"), "--size", std::to_string(size),
                                     "--frames", "0-3", "--out", Path("still_#.exr")});
        ASSERT_EQ(still.status, 0) << still.err;
        EXPECT_EQ(RaysOf(r.out), RaysOf(still.out)) << r.out << still.out;
        EXPECT_NE(RaysOf(r.out), "") << r.out;
    }
}

// On a smooth sky, panorama and frames in raw 16-bit codes, the turned frames come as close to
// the sky's own formula as frames rendered at their heading alone, where the panorama is shrunk
// and where it is enlarged; a turn of whole columns gives those frames within one code.
TEST_F(TurnTest, TurnedFramesKeepTheQualityOfFramesRenderedAtTheirHeading) {
    const auto sky = [](const Vec &d, double waves) {
        const double longitude = std::atan2(d.x, d.z);
        const double latitude = std::atan2(d.y, std::hypot(d.x, d.z));
        return 0.5 +
               0.3 * std::sin(waves * longitude + 2 * std::sin(3 * latitude)) *
                   std::sqrt(std::cos(latitude)) +
               0.15 * std::cos(1.7 * waves * latitude);
    };
    const int size = 256;
    struct Case {
        const char *what;
        int panoramaWidth;
        double waves;
    };
    for (const Case &c : {Case{"shrunk", 2048, 24}, Case{"enlarged", 256, 4}}) {
        SCOPED_TRACE(c.what);
        const int w = c.panoramaWidth;
        WriteImageFile(Path("sky.png"),
                       MadeImage(w, w / 2,
                                 [&](int x, int y, float *p) {
                                     p[0] = p[1] = p[2] = static_cast<float>(
                                         sky(EquirectDirection(x, y, w, w / 2), c.waves));
                                 }),
                       16);
        const std::vector<std::string> common = {
            "--env",    Path("sky.png"), "--size", std::to_string(size),
            "--colour", "raw",           "--bits", "16"};
        // 0.37 of a column a frame, then 5 whole columns a frame.
        for (const double endDegrees : {3 * 0.37 * 360 / w, 3 * 5.0 * 360 / w}) {
            std::vector<std::string> pan = common;
            pan.insert(pan.end(),
                       {"--fps", "1", "--frames", "0-3", "--key",
                        "Heading=0:0,3:" + std::to_string(endDegrees), "--out", Path("pan_#.png")});
            const Result r = Render(pan);
            ASSERT_EQ(r.status, 0) << r.err;
            for (int frame = 1; frame <= 3; ++frame) {
                SCOPED_TRACE(frame);
                const double heading = HeadingOf(frame, endDegrees);
                std::vector<std::string> alone = common;
                char degrees[32];
                std::snprintf(degrees, sizeof degrees, "%.17g", heading / kDegree);
                alone.insert(alone.end(), {"--heading", degrees, "--out", Path("alone.png")});
                ASSERT_EQ(Render(alone).status, 0);
                const Image turned = ReadImageFile(Path("pan_" + std::to_string(frame) + ".png"));
                const Image direct = ReadImageFile(Path("alone.png"));
                // The sky over each pixel's area, 6 x 6 points, within the image circle.
                double turnedError = 0.0, directError = 0.0, largest = 0.0, pixels = 0.0;
                for (int y = 0; y < size; ++y) {
                    for (int x = 0; x < size; ++x) {
                        const double dx = (x + 0.5) / size - 0.5, dy = (y + 0.5) / size - 0.5;
                        if (dx * dx + dy * dy > 0.24) {
                            continue;
                        }
                        double sum = 0.0;
                        for (int j = 0; j < 6; ++j) {
                            for (int i = 0; i < 6; ++i) {
                                sum += sky(DomeDirection(x + (i + 0.5) / 6, y + (j + 0.5) / 6, size,
                                                         heading),
                                           c.waves);
                            }
                        }
                        const double value = sum / 36;
                        pixels += 1;
                        turnedError += std::pow(turned.pixel(x, y)[0] - value, 2);
                        directError += std::pow(direct.pixel(x, y)[0] - value, 2);
                        largest = std::max<double>(
                            largest, std::fabs(turned.pixel(x, y)[0] - direct.pixel(x, y)[0]));
                    }
                }
                const double turnedDb = -10 * std::log10(turnedError / pixels);
                const double directDb = -10 * std::log10(directError / pixels);
                std::printf("%s, %.4g degrees: turned %.2f dB, at its heading alone %.2f dB\n",
                            c.what, heading / kDegree, turnedDb, directDb);
                EXPECT_GE(turnedDb, directDb - 0.1);
                if (endDegrees == 3 * 5.0 * 360 / w) {
                    // One code, read back as floats.
                    EXPECT_LE(largest * 65535, 1.01);
                }
            }
        }
    }
}
