// Any sphere in: cube maps in every layout and face order, and fisheye panoramas, rendered
// through the same camera as an equirectangular panorama of the same scene, against values
// worked out from the definitions, and against ffmpeg's v360 on where things are.

#include "marked_points.h"
#include "render_fixture.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

// A scene coloured by direction alone: smooth everywhere, so a render of it has a reference
// worked out at every pixel, with round spots at marked directions in the red channel.
struct Scene {
    std::vector<Vec> spots;
    double spotRadians = 2.5 * kDegree;
    bool smooth = true;
    double frequency = 2.0; // of the smooth colours, in waves a radian

    void colour(const Vec &d, float rgb[3]) const {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        if (smooth) {
            rgb[1] = static_cast<float>(0.5 + 0.35 * std::sin(frequency * d.x + 1.0) *
                                                  std::cos(0.75 * frequency * d.y));
            rgb[2] = static_cast<float>(0.5 + 0.35 * std::sin(1.25 * frequency * d.z - 0.5 * d.y));
        }
        for (const Vec &spot : spots) {
            rgb[0] += static_cast<float>(SpotLight(d, spot, spotRadians));
        }
    }
};

// The faces as ffmpeg's v360 lays them, each seen from inside the cube: its centre's direction
// and the directions its columns and rows grow in, for r, l, u, d, f, b.
struct Face {
    char letter;
    Vec normal, right, down;
};
const Face kFaces[6] = {
    {'r', {1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {'l', {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {'u', {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {'d', {0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    {'f', {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {'b', {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
};

const Face &FaceNamed(char letter) {
    for (const Face &face : kFaces) {
        if (face.letter == letter) {
            return face;
        }
    }
    return kFaces[0];
}

Vec FaceDirection(const Face &face, double i, double j, int n) {
    const double s = (i + 0.5) / n * 2 - 1, t = (j + 0.5) / n * 2 - 1;
    return Normalised({face.normal.x + s * face.right.x + t * face.down.x,
                       face.normal.y + s * face.right.y + t * face.down.y,
                       face.normal.z + s * face.right.z + t * face.down.z});
}

// A cube map of the scene: layout "3x2", "6x1" or "1x6" with the faces in order, or a cross,
// "4x3" (left, front, right, back across the middle, up above the front, down below it) or
// "3x4" (up, front, down and back down the middle, the back turned half round).
Image CubeMap(const Scene &scene, const std::string &layout, const std::string &order, int n) {
    struct Cell {
        char face;
        int column, row;
        bool turned;
    };
    std::vector<Cell> cells;
    int across = 0, down = 0;
    if (layout == "4x3" || layout == "3x4") {
        const bool wide = layout == "4x3";
        across = wide ? 4 : 3;
        down = wide ? 3 : 4;
        cells = {{'u', 1, 0, false}, {'l', 0, 1, false}, {'f', 1, 1, false},
                 {'r', 2, 1, false}, {'d', 1, 2, false}, {'b', wide ? 3 : 1, wide ? 1 : 3, !wide}};
    } else {
        across = layout == "3x2" ? 3 : layout == "6x1" ? 6 : 1;
        down = 6 / across;
        for (int slot = 0; slot < 6; ++slot) {
            cells.push_back({order[slot], slot % across, slot / across, false});
        }
    }
    Image image = Uniform(across * n, down * n, 0.0f);
    for (const Cell &cell : cells) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const int fi = cell.turned ? n - 1 - i : i, fj = cell.turned ? n - 1 - j : j;
                scene.colour(FaceDirection(FaceNamed(cell.face), fi, fj, n),
                             image.pixel(cell.column * n + i, cell.row * n + j));
            }
        }
    }
    return image;
}

Image Equirect(const Scene &scene, int width) {
    Image image = Uniform(width, width / 2, 0.0f);
    for (int y = 0; y < width / 2; ++y) {
        for (int x = 0; x < width; ++x) {
            scene.colour(EquirectDirection(x, y, width, width / 2), image.pixel(x, y));
        }
    }
    return image;
}

// The direction a level camera (pitch 0) of the field of view looks through a film position of
// an image width x height, in pixels from the top left: the equidistant fisheye.
Vec FisheyeLook(double px, double py, int width, int height, double fovRadians) {
    const double filmX = (px / width - 0.5) * width / height, filmY = 0.5 - py / height;
    const double radius = std::hypot(filmX, filmY);
    const double angle = radius * fovRadians;
    if (radius == 0.0) {
        return {0, 0, 1};
    }
    return {std::sin(angle) * filmX / radius, std::sin(angle) * filmY / radius, std::cos(angle)};
}

// Peak signal to noise ratio of two float images over the pixels where keep says, peak 1.
double FloatPsnr(
    const Image &a, const Image &b,
    const std::function<bool(int, int)> &keep = [](int, int) { return true; }) {
    double squared = 0.0;
    long count = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!keep(x, y)) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const double d = a.pixel(x, y)[c] - b.pixel(x, y)[c];
                squared += d * d;
                ++count;
            }
        }
    }
    return squared == 0.0 ? 99.0 : 10.0 * std::log10(count / squared);
}

using SphereInputsTest = RenderTest;

// The view every render of this file takes: level, 180 degrees, one sample a pixel at its
// centre, so that each pixel's reference is the scene along one direction.
const int kViewSize = 160;
const double kViewFov = kPi;
std::vector<std::string> View(const std::string &env, const std::string &out,
                              std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "--env",     env,   "--pitch",  "0",   "--fov",  "180", "--size", std::to_string(kViewSize),
        "--samples", "1",   "--colour", "raw", "--bits", "32",  "--out",  out,
        "--mask",    "none"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

Image Reference(const Scene &scene) {
    Image reference = Uniform(kViewSize, kViewSize, 0.0f);
    for (int y = 0; y < kViewSize; ++y) {
        for (int x = 0; x < kViewSize; ++x) {
            scene.colour(FisheyeLook(x + 0.5, y + 0.5, kViewSize, kViewSize, kViewFov),
                         reference.pixel(x, y));
        }
    }
    return reference;
}

TEST_F(SphereInputsTest, ACubeMapRendersAsTheEquirectangularPanoramaOfTheSameScene) {
    Scene scene;
    // Fine enough that the filters' own error, not the floats', is what is measured.
    scene.frequency = 40.0;
    const int n = 256;
    WriteImageFile(Path("equirect.exr"), Equirect(scene, 4 * n), 32);
    WriteImageFile(Path("cube.exr"), CubeMap(scene, "3x2", "rludfb", n), 32);
    const Image reference = Reference(scene);
    for (const char *filter : {"bilinear", "bicubic"}) {
        SCOPED_TRACE(filter);
        ASSERT_EQ(Render(View(Path("equirect.exr"), Path("e.exr"), {"--filter", filter})).status,
                  0);
        const Result cube = Render(View(Path("cube.exr"), Path("c.exr"),
                                        {"--filter", filter, "--env-projection", "cube"}));
        ASSERT_EQ(cube.status, 0) << cube.err;
        const Image fromEquirect = ReadImageFile(Path("e.exr"));
        const Image fromCube = ReadImageFile(Path("c.exr"));
        EXPECT_GE(FloatPsnr(fromCube, reference), 40.0);
        EXPECT_GE(FloatPsnr(fromEquirect, reference), 40.0);
        EXPECT_GE(FloatPsnr(fromCube, fromEquirect), 40.0);
        // Seams: pixels that read within two texels of a face's edge are no worse than those
        // inside the faces.
        auto nearEdge = [&](int x, int y) {
            const Vec d = FisheyeLook(x + 0.5, y + 0.5, kViewSize, kViewSize, kViewFov);
            const double big = std::fmax(std::fabs(d.x), std::fmax(std::fabs(d.y), std::fabs(d.z)));
            const double a = std::fabs(d.x) / big, b = std::fabs(d.y) / big,
                         c = std::fabs(d.z) / big;
            // The two smaller of the three are the face position; an edge is where one is 1.
            const double second = a + b + c - 1.0 - std::fmin(a, std::fmin(b, c));
            return second > 1.0 - 4.0 / n;
        };
        auto inside = [&](int x, int y) { return !nearEdge(x, y); };
        const double edge = FloatPsnr(fromCube, reference, nearEdge);
        const double within = FloatPsnr(fromCube, reference, inside);
        const double ratio = std::pow(10.0, (within - edge) / 20.0); // of the RMS errors
        std::printf("%s: RMS error at the faces' edges %.3g times that inside them (%.1f dB "
                    "against %.1f dB)\n",
                    filter, ratio, edge, within);
        EXPECT_LE(ratio, 1.5);
    }
}

TEST_F(SphereInputsTest, MarkedPointsLandWhereTheFisheyeFormulaPutsThemInEveryLayout) {
    Scene scene;
    scene.smooth = false;
    // Ahead, right of and above it, and one across the front and right faces' edge.
    scene.spots = {Normalised({0.1, 0.05, 1}), Normalised({0.6, 0.4, 0.8}),
                   Normalised({1, -0.2, 1.02})};
    const int n = 96;
    struct Layout {
        const char *name;
        const char *order;
    };
    const Layout layouts[] = {{"3x2", "rludfb"}, {"3x2", "fbrlud"}, {"6x1", "rludfb"},
                              {"6x1", "dulrbf"}, {"1x6", "lrfbud"}, {"4x3", ""},
                              {"3x4", ""}};
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(std::string(layout.name) + " " + layout.order);
        WriteImageFile(Path("cube.exr"), CubeMap(scene, layout.name, layout.order, n), 32);
        std::vector<std::string> more = {"--env-projection", "cube", "--samples", "3"};
        if (*layout.order) {
            more.insert(more.end(), {"--env-faces", layout.order});
        }
        std::vector<std::string> args = View(Path("cube.exr"), Path("v.exr"), more);
        const Result r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Image view = ReadImageFile(Path("v.exr"));
        // Each spot alone, the others masked off by their distance from it.
        for (const Vec &spot : scene.spots) {
            double px, py;
            FisheyePoint(spot, kViewSize, kViewSize, kViewFov, &px, &py);
            Image alone = view;
            for (int y = 0; y < view.height; ++y) {
                for (int x = 0; x < view.width; ++x) {
                    if (std::hypot(x + 0.5 - px, y + 0.5 - py) > 8) {
                        alone.pixel(x, y)[0] = 0.0f;
                    }
                }
            }
            double cx, cy;
            ASSERT_TRUE(CentreOfLight(alone, 0, &cx, &cy));
            EXPECT_NEAR(cx, px, 0.1);
            EXPECT_NEAR(cy, py, 0.1);
        }
    }
}

// A dome master read back as a fisheye panorama is that dome master seen through the camera:
// the same camera gives back the input, and a re-tilt is the equirectangular panorama's tilted
// render wherever the dome master holds the sky.
TEST_F(SphereInputsTest, ADomeMasterRoundTripsAndReTilts) {
    Scene scene;
    WriteImageFile(Path("equirect.exr"), Equirect(scene, 2048), 32);
    const std::vector<std::string> common = {"--colour", "raw", "--bits", "32", "--size", "256"};
    auto render = [&](std::vector<std::string> args) {
        args.insert(args.end(), common.begin(), common.end());
        const Result r = Render(args);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    render({"--env", Path("equirect.exr"), "--out", Path("dome.exr")});
    render({"--env", Path("dome.exr"), "--env-projection", "fisheye", "--out", Path("again.exr")});
    render({"--env", Path("equirect.exr"), "--dome-tilt", "30", "--out", Path("tilted.exr")});
    render({"--env", Path("dome.exr"), "--env-projection", "fisheye", "--dome-tilt", "30", "--out",
            Path("retilted.exr")});
    const Image dome = ReadImageFile(Path("dome.exr"));
    const Image again = ReadImageFile(Path("again.exr"));
    auto inCircle = [](int x, int y) { return std::hypot(x + 0.5 - 128, y + 0.5 - 128) < 127; };
    EXPECT_GE(FloatPsnr(dome, again, inCircle), 40.0);
    // Tilted 30 degrees forward, the dome's front dips below the horizon the dome master ends
    // at: compared where the camera looks at least two degrees above it.
    auto aboveHorizon = [&](int x, int y) {
        if (!inCircle(x, y)) {
            return false;
        }
        const Vec level = FisheyeLook(x + 0.5, y + 0.5, 256, 256, kPi);
        // The dome looks up at pitch -60: the level camera's view turned 60 degrees up.
        const double up = level.y * std::cos(kPi / 3) + level.z * std::sin(kPi / 3);
        return up > std::sin(2 * kDegree);
    };
    EXPECT_GE(FloatPsnr(ReadImageFile(Path("tilted.exr")), ReadImageFile(Path("retilted.exr")),
                        aboveHorizon),
              35.0);
    // With --mask what the dome master does not hold is transparent: below its horizon, at the
    // tilted dome's front.
    const Result masked =
        Render({"--env", Path("dome.exr"), "--env-projection", "fisheye", "--dome-tilt", "30",
                "--mask", "--size", "64", "--out", Path("masked.exr")});
    ASSERT_EQ(masked.status, 0) << masked.err;
    EXPECT_EQ(AlphaAt(Path("masked.exr"), 32, 5), 1.0f);  // the back, high above the horizon
    EXPECT_EQ(AlphaAt(Path("masked.exr"), 32, 60), 0.0f); // the front, below it
}

// ffmpeg's v360, making a cube map and a fisheye of the same panorama, puts things where the
// renderer reads them: a marked point lands where the equirectangular panorama's render has it.
TEST_F(SphereInputsTest, FfmpegsCubeMapsAndFisheyesAgreeOnWhereThingsAre) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg's v360 makes this test's panoramas and is not installed (CI "
                        "installs it)";
    }
    Scene scene;
    scene.smooth = false;
    scene.spots = {Normalised({0.5, 0.3, 1}), Normalised({-1, 0.3, 0.4})};
    WriteImageFile(Path("pano.png"), Equirect(scene, 2048), 16);
    const Result made =
        Shell("ffmpeg -v error -i pano.png -vf v360=input=e:output=c3x2:w=1536:h=1024 "
              "-pix_fmt rgb48le cube.png && ffmpeg -v error -i pano.png -vf "
              "v360=input=e:output=c6x1:out_forder=fblrud:w=3072:h=512 -pix_fmt rgb48le "
              "cube61.png && ffmpeg -v error -i pano.png -vf "
              "v360=input=e:output=fisheye:h_fov=180:v_fov=180:w=1024:h=1024 -pix_fmt rgb48le "
              "fisheye.png");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::vector<std::string>> inputs = {
        {"pano.png"},
        {"cube.png", "--env-projection", "cube"},
        {"cube61.png", "--env-projection", "cube", "--env-faces", "fblrud"},
        {"fisheye.png", "--env-projection", "fisheye", "--env-axis", "ahead"},
    };
    double firstX[2] = {}, firstY[2] = {};
    for (size_t k = 0; k < inputs.size(); ++k) {
        SCOPED_TRACE(inputs[k][0]);
        std::vector<std::string> args = {"--env",     Path(inputs[k][0]),
                                         "--pitch",   "0",
                                         "--heading", "-20",
                                         "--fov",     "200",
                                         "--size",    "200",
                                         "--samples", "3",
                                         "--colour",  "raw",
                                         "--bits",    "32",
                                         "--out",     Path("v.exr")};
        args.insert(args.end(), inputs[k].begin() + 1, inputs[k].end());
        const Result r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Image view = ReadImageFile(Path("v.exr"));
        for (int half = 0; half < 2; ++half) {
            // The first spot lies right of the centre, the second far left.
            Image alone = view;
            for (int y = 0; y < view.height; ++y) {
                for (int x = 0; x < view.width; ++x) {
                    if ((x < view.width / 2) == (half == 0)) {
                        alone.pixel(x, y)[0] = 0.0f;
                    }
                }
            }
            double cx, cy;
            ASSERT_TRUE(CentreOfLight(alone, 0, &cx, &cy));
            if (k == 0) {
                firstX[half] = cx;
                firstY[half] = cy;
            } else {
                EXPECT_NEAR(cx, firstX[half], 0.25) << half;
                EXPECT_NEAR(cy, firstY[half], 0.25) << half;
            }
        }
    }
}

// Six files, one a face, named by {face} (right, left...) or {f} (r, l...): the cube map of one
// picture of them side by side.
TEST_F(SphereInputsTest, ACubeMapInSixFilesIsTheCubeMapInOnePicture) {
    Scene scene;
    scene.spots = {Normalised({0.3, 0.2, 1})};
    const int n = 40;
    const Image strip = CubeMap(scene, "6x1", "rludfb", n);
    WriteImageFile(Path("strip.png"), strip, 16);
    const char *const words[6] = {"right", "left", "up", "down", "front", "back"};
    for (int face = 0; face < 6; ++face) {
        Image one = Uniform(n, n, 0.0f);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                std::memcpy(one.pixel(x, y), strip.pixel(face * n + x, y), 3 * sizeof(float));
            }
        }
        WriteImageFile(Path(std::string("sky_") + words[face] + ".png"), one, 16);
        WriteImageFile(Path(std::string("s_") + "rludfb"[face] + ".png"), one, 16);
    }
    const std::vector<std::string> view = {"--env-projection", "cube", "--pitch", "-30",
                                           "--size",           "64",   "--bits",  "16"};
    const std::vector<std::string> names = {"strip.png", "sky_{face}.png", "s_{f}.png"};
    for (size_t k = 0; k < names.size(); ++k) {
        std::vector<std::string> args = {"--env", Path(names[k]), "--out",
                                         Path("v" + std::to_string(k) + ".png")};
        args.insert(args.end(), view.begin(), view.end());
        const Result r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(ReadImageFile(Path("v1.png")).pixels, ReadImageFile(Path("v0.png")).pixels);
    EXPECT_EQ(ReadImageFile(Path("v2.png")).pixels, ReadImageFile(Path("v0.png")).pixels);
    // Numbered, as a sequence of them: --frames all finds their numbers.
    for (int frame = 1; frame <= 2; ++frame) {
        for (const char face : std::string("rludfb")) {
            const std::string from = Path(std::string("s_") + face + ".png");
            const std::string to =
                Path(std::string("q_") + face + "_" + std::to_string(frame) + ".png");
            ASSERT_EQ(Shell("cp " + Quote(from) + " " + Quote(to)).status, 0);
        }
    }
    std::vector<std::string> sequence = {"--env", Path("q_{f}_#.png"), "--frames", "all",
                                         "--out", Path("seq_#.png")};
    sequence.insert(sequence.end(), view.begin(), view.end());
    const Result numbered = Render(sequence);
    ASSERT_EQ(numbered.status, 0) << numbered.err;
    for (const char *frame : {"seq_1.png", "seq_2.png"}) {
        EXPECT_EQ(ReadImageFile(Path(frame)).pixels, ReadImageFile(Path("v0.png")).pixels) << frame;
    }
    // A face missing is named.
    std::remove(Path("sky_down.png").c_str());
    std::vector<std::string> args = {"--env", Path("sky_{face}.png"), "--out", Path("x.png")};
    args.insert(args.end(), view.begin(), view.end());
    const Result missing = Render(args);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("sky_down.png: cannot open"), std::string::npos) << missing.err;
}

// Faces of different kinds (a grey face, a 16-bit face among 8-bit colour faces) are taken in
// the widest kind, so the cube map renders as its faces all of one kind do (within a code, for
// the borders the wider kind keeps finer); faces of different sizes are refused, naming the
// sizes.
TEST_F(SphereInputsTest, CubeFacesOfDifferentKindsAreTakenInTheWidest) {
    Scene scene;
    scene.spots = {Normalised({0.3, 0.8, 1})};
    const int n = 32;
    const Image strip = CubeMap(scene, "6x1", "rludfb", n);
    const char *const words[6] = {"right", "left", "up", "down", "front", "back"};
    for (int face = 0; face < 6; ++face) {
        Image one = Uniform(n, n, 0.0f);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // 8-bit codes, and the up face grey, so that every kind holds them exactly.
                    const float value = face == 2 ? strip.pixel(face * n + x, y)[1]
                                                  : strip.pixel(face * n + x, y)[c];
                    one.pixel(x, y)[c] = std::round(value * 255) / 255;
                }
            }
        }
        WriteImageFile(Path(std::string("one_") + words[face] + ".png"), one, 8);
        const std::string mixed = Path(std::string("mixed_") + words[face] + ".png");
        if (face == 0) {
            WriteImageFile(mixed, one, 16);
        } else if (face == 2) {
            OIIO::ImageSpec spec(n, n, 1, OIIO::TypeDesc::UINT8);
            auto out = OIIO::ImageOutput::create(mixed);
            ASSERT_TRUE(out && out->open(mixed, spec));
            std::vector<unsigned char> grey(static_cast<size_t>(n) * n);
            for (size_t i = 0; i < grey.size(); ++i) {
                grey[i] = static_cast<unsigned char>(std::lround(one.pixels[i * 3] * 255));
            }
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, grey.data()));
            ASSERT_TRUE(out->close());
        } else {
            WriteImageFile(mixed, one, 8);
        }
    }
    const std::vector<std::string> view = {"--env-projection", "cube", "--pitch", "-60",
                                           "--size",           "48",   "--bits",  "16"};
    for (const char *name : {"one", "mixed"}) {
        std::vector<std::string> args = {"--env", Path(std::string(name) + "_{face}.png"), "--out",
                                         Path(std::string(name) + ".png")};
        args.insert(args.end(), view.begin(), view.end());
        const Result r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The same picture, but for the faces' borders, which the 16-bit kind keeps finer.
    const Image one = ReadImageFile(Path("one.png")), mixed = ReadImageFile(Path("mixed.png"));
    ASSERT_EQ(mixed.pixels.size(), one.pixels.size());
    for (size_t i = 0; i < one.pixels.size(); ++i) {
        ASSERT_NEAR(mixed.pixels[i], one.pixels[i], 1.0 / 255) << i;
    }
    WriteImageFile(Path("mixed_down.png"), Uniform(16, 16, 0.5f), 8);
    std::vector<std::string> args = {"--env", Path("mixed_{face}.png"), "--out", Path("x.png")};
    args.insert(args.end(), view.begin(), view.end());
    const Result sizes = Render(args);
    EXPECT_EQ(sizes.status, 1);
    EXPECT_NE(sizes.err.find("the six faces must be square and of one size; " +
                             Path("mixed_down.png") + " is 16 by 16 and " +
                             Path("mixed_right.png") + " 32 by 32"),
              std::string::npos)
        << sizes.err;
}

TEST_F(SphereInputsTest, ACubeMapSequenceAndAFisheyeMovieRenderFrameByFrame) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg makes this test's movie and is not installed (CI installs it)";
    }
    for (int frame = 0; frame < 3; ++frame) {
        Scene scene;
        scene.spots = {Normalised({0.2 * frame, 0.1, 1})};
        char name[32];
        std::snprintf(name, sizeof name, "cube_%d.png", frame);
        WriteImageFile(Path(name), CubeMap(scene, "6x1", "rludfb", 32), 8);
    }
    const std::vector<std::string> size = {"--size", "48", "--pitch", "0"};
    std::vector<std::string> run = {"--env", Path("cube_#.png"), "--env-projection",
                                    "cube",  "--frames",         "0-2",
                                    "--out", Path("seq_#.png")};
    run.insert(run.end(), size.begin(), size.end());
    ASSERT_EQ(Render(run).status, 0);
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<std::string> still = {"--env",
                                          Path("cube_" + std::to_string(frame) + ".png"),
                                          "--env-projection",
                                          "cube",
                                          "--out",
                                          Path("still.png")};
        still.insert(still.end(), size.begin(), size.end());
        ASSERT_EQ(Render(still).status, 0);
        EXPECT_EQ(Slurp(Path("seq_" + std::to_string(frame) + ".png")), Slurp(Path("still.png")))
            << frame;
    }
    // A fisheye movie, kept lossless, and its frames as pictures.
    const Result made = Shell("ffmpeg -v error -f lavfi -i testsrc2=s=64x64:r=10 -frames:v 3 "
                              "-c:v ffv1 -pix_fmt bgr0 dome.mkv && ffmpeg -v error -i dome.mkv "
                              "-start_number 0 -pix_fmt rgb24 dome_%d.png");
    ASSERT_EQ(made.status, 0) << made.err;
    run = {"--env", Path("dome.mkv"), "--env-projection", "fisheye", "--frames",
           "all",   "--out",          Path("m_#.png")};
    run.insert(run.end(), size.begin(), size.end());
    const Result movie = Render(run);
    ASSERT_EQ(movie.status, 0) << movie.err;
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<std::string> still = {"--env",
                                          Path("dome_" + std::to_string(frame) + ".png"),
                                          "--env-projection",
                                          "fisheye",
                                          "--out",
                                          Path("still.png")};
        still.insert(still.end(), size.begin(), size.end());
        ASSERT_EQ(Render(still).status, 0);
        EXPECT_EQ(ReadImageFile(Path("m_" + std::to_string(frame) + ".png")).pixels,
                  ReadImageFile(Path("still.png")).pixels)
            << frame;
    }
}

// A band of the sphere's latitudes (a sky plate from the zenith down, or one round the
// horizon) renders as the whole panorama cropped to it: the same pixels where it holds the
// sky, black (or left out by the mask) where it does not.
TEST_F(SphereInputsTest, APartOfTheSphereRendersAsTheWholePanoramaCropped) {
    const Scene scene;
    const Image whole = Equirect(scene, 512);
    const auto crop = [&](int top, int rows) {
        Image band = Uniform(512, rows, 0.0f);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 512; ++x) {
                std::memcpy(band.pixel(x, y), whole.pixel(x, top + y), 3 * sizeof(float));
            }
        }
        return band;
    };
    WriteImageFile(Path("whole.exr"), whole, 32);
    WriteImageFile(Path("sky.exr"), crop(0, 128), 32);   // 90 to 0 degrees: 4:1, told by its shape
    WriteImageFile(Path("band.exr"), crop(64, 128), 32); // 45 to -45 degrees
    struct Case {
        const char *env;
        std::vector<std::string> view;    // how both are rendered
        std::vector<std::string> extent;  // what the band is said to hold, if anything
        double topDegrees, bottomDegrees; // what the band holds
    };
    const Case cases[] = {
        {"sky.exr", {"--pitch", "-90"}, {}, 90, 0},
        {"sky.exr", {"--pitch", "-90"}, {"--env-extent", "90:0"}, 90, 0},
        {"band.exr", {}, {"--env-extent", "45:-45"}, 45, -45},
        {"band.exr", {"--mask", "alpha"}, {"--env-extent", "45:-45"}, 45, -45},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.env) + (c.extent.empty() ? "" : " " + c.extent.back()) +
                     (c.view.empty() ? "" : " " + c.view.back()));
        ASSERT_EQ(Render(View(Path("whole.exr"), Path("w.exr"), c.view)).status, 0);
        std::vector<std::string> band = c.view;
        band.insert(band.end(), c.extent.begin(), c.extent.end());
        const Result r = Render(View(Path(c.env), Path("b.exr"), band));
        ASSERT_EQ(r.status, 0) << r.err;
        // A band told by its shape alone is said to be one; a band given is not.
        EXPECT_EQ(r.err.find(Path(c.env) + " is 512 by 128, wider than 2:1: read as the sky from "
                                           "the zenith down to 0 degrees, as a sky plate; "
                                           "--env-extent TOP:BOTTOM says what it holds") !=
                      std::string::npos,
                  c.extent.empty())
            << r.err;
        const Image fromWhole = ReadImageFile(Path("w.exr")),
                    fromBand = ReadImageFile(Path("b.exr"));
        const bool lookingUp = !c.view.empty() && c.view.front() == "--pitch";
        const bool alpha = !c.view.empty() && c.view.back() == "alpha";
        // The band's alpha as stored, when it has one.
        std::vector<float> stored;
        if (alpha) {
            auto in = OIIO::ImageInput::open(Path("b.exr"));
            ASSERT_TRUE(in);
            ASSERT_EQ(in->spec().nchannels, 4);
            stored.resize(static_cast<size_t>(kViewSize) * kViewSize * 4);
            ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, stored.data()));
        }
        int inside = 0, outside = 0;
        for (int y = 0; y < kViewSize; ++y) {
            for (int x = 0; x < kViewSize; ++x) {
                Vec d = FisheyeLook(x + 0.5, y + 0.5, kViewSize, kViewSize, kViewFov);
                if (lookingUp) {
                    d = {d.x, d.z, -d.y}; // the level view's ahead turned to the zenith
                }
                const double latitude = std::asin(d.y) / kDegree;
                // A texel's reach from the band's edges is filtered from both sides.
                if (latitude < c.topDegrees - 1 && latitude > c.bottomDegrees + 1) {
                    ++inside;
                    for (int ch = 0; ch < 3; ++ch) {
                        EXPECT_NEAR(fromBand.pixel(x, y)[ch], fromWhole.pixel(x, y)[ch], 1e-5)
                            << x << ", " << y;
                    }
                } else if (latitude > c.topDegrees + 1 || latitude < c.bottomDegrees - 1) {
                    ++outside;
                    EXPECT_EQ(fromBand.pixel(x, y)[1], 0.0f) << x << ", " << y;
                    if (alpha) {
                        EXPECT_EQ(stored[(static_cast<size_t>(y) * kViewSize + x) * 4 + 3], 0.0f);
                    }
                }
            }
        }
        EXPECT_GT(inside, 5000);
        EXPECT_GT(outside, lookingUp ? 0 : 5000);
    }
}

// A stereo panorama's eyes, one above the other or side by side, render into the files its
// {eye} place names, each the very file the eye's own panorama renders; without --size, each
// eye's dome takes its own picture's detail.
TEST_F(SphereInputsTest, EachEyeOfAStereoPanoramaRendersAsItsOwnPanorama) {
    Scene left, right;
    right.frequency = 3.0;
    const Image leftEye = Equirect(left, 256), rightEye = Equirect(right, 256);
    Image topBottom = Uniform(256, 256, 0.0f), sideBySide = Uniform(512, 128, 0.0f);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 256; ++x) {
            std::memcpy(topBottom.pixel(x, y), leftEye.pixel(x, y), 3 * sizeof(float));
            std::memcpy(topBottom.pixel(x, y + 128), rightEye.pixel(x, y), 3 * sizeof(float));
            std::memcpy(sideBySide.pixel(x, y), leftEye.pixel(x, y), 3 * sizeof(float));
            std::memcpy(sideBySide.pixel(x + 256, y), rightEye.pixel(x, y), 3 * sizeof(float));
        }
    }
    WriteImageFile(Path("left.exr"), leftEye, 32);
    WriteImageFile(Path("right.exr"), rightEye, 32);
    WriteImageFile(Path("tb.exr"), topBottom, 32);
    WriteImageFile(Path("sbs.exr"), sideBySide, 32);
    for (const char *eye : {"left", "right"}) {
        ASSERT_EQ(Render({"--env", Path(std::string(eye) + ".exr"), "--out",
                          Path(std::string("own_") + eye + ".exr")})
                      .status,
                  0);
    }
    for (const char *stereo : {"tb", "sbs"}) {
        SCOPED_TRACE(stereo);
        const Result r = Render({"--env", Path(std::string(stereo) + ".exr"), "--env-stereo",
                                 stereo, "--out", Path("dome_{eye}.exr")});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char *eye : {"left", "right"}) {
            EXPECT_EQ(Slurp(Path(std::string("dome_") + eye + ".exr")),
                      Slurp(Path(std::string("own_") + eye + ".exr")))
                << eye;
            EXPECT_NE(r.out.find(Path(std::string("dome_") + eye + ".exr") + ": 128x128 dome "),
                      std::string::npos)
                << r.out;
        }
    }
    EXPECT_NE(Slurp(Path("own_left.exr")), Slurp(Path("own_right.exr")));
}

TEST_F(SphereInputsTest, PicturesOfTheWrongShapeAndOptionsWithoutTheirProjectionAreRefused) {
    WriteImageFile(Path("square.png"), Uniform(64, 64, 0.5f), 8);
    WriteImageFile(Path("odd.png"), Uniform(301, 200, 0.5f), 8);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {{"--env", "square.png", "--env-projection", "cube"},
         1,
         "square.png: a cube map is laid out 3x2 (3:2), 6x1 (6:1), 1x6 (1:6), 4x3 (4:3, a "
         "cross) or 3x4 (3:4, a cross), by its aspect; this one is 64 by 64"},
        {{"--env", "odd.png", "--env-projection", "cube"}, 1, "odd.png: a cube map is laid out"},
        {{"--env", "square.png", "--env-faces", "rludfb"},
         2,
         "--env-faces orders a cube map's faces: give --env-projection cube"},
        {{"--env", "square.png", "--env-projection", "cube", "--env-faces", "rludff"},
         2,
         "--env-faces: 'rludff' is not the six letters r, l, u, d, f and b, each once"},
        {{"--env", "square.png", "--env-fov", "200"},
         2,
         "--env-fov describes a fisheye panorama: give --env-projection fisheye"},
        {{"--env", "square.png", "--env-projection", "fisheye", "--env-fov", "0"},
         2,
         "--env-fov: 0 is not more than 0 and at most 360 degrees"},
        {{"--env-projection", "cube"},
         2,
         "--env-projection describes the panorama --env names, and --env is not given"},
        {{"--env", "sky_{face}.png"},
         2,
         "--env sky_{face}.png has a place for a cube map's face: give --env-projection cube"},
        {{"--env", "sky_{f}.png", "--env-projection", "cube", "--env-faces", "fbrlud"},
         2,
         "--env-faces orders the faces of one picture, and --env sky_{f}.png names each face's "
         "file"},
        // An equirect panorama narrower than 2:1 says how to read what its shape may be.
        {{"--env", "square.png"},
         1,
         "square.png: a panorama must be at least twice as wide as it is high (360 by 180 "
         "degrees, or a band of the sky from the zenith down); this one is 64 by 64; a square "
         "picture may be a fisheye, which --env-projection fisheye reads (with --env-fov)"},
        {{"--env", "odd.png"}, 1, "; a band of the sphere's latitudes is read with --env-extent"},
        {{"--env", "square.png", "--env-extent", "0:10"},
         2,
         "--env-extent: '0:10' is not TOP:BOTTOM, two latitudes from 90 to -90, the top above "
         "the bottom, such as 90:0"},
        {{"--env", "square.png", "--env-extent", "91:0"}, 2, "--env-extent: '91:0' is not"},
        {{"--env", "square.png", "--env-extent", "90"}, 2, "--env-extent: '90' is not"},
        {{"--env", "square.png", "--env-projection", "fisheye", "--env-extent", "90:0"},
         2,
         "--env-extent gives an equirect panorama's latitudes, and --env-projection is not "
         "equirect"},
        {{"--env-extent", "90:0"},
         2,
         "--env-extent describes the panorama --env names, and --env is not given"},
        // Stereo: each eye's file named by its place.
        {{"--env", "square.png", "--env-stereo", "tb"},
         2,
         "--env-stereo renders each eye into its own file: give --out a place for the eye, as "
         "dome_{eye}.png (dome_left.png and dome_right.png)"},
        {{"--env", "sky_{face}.png", "--env-projection", "cube", "--env-stereo", "sbs", "--out",
          "s_{eye}.png"},
         2,
         "--env-stereo takes both eyes from one picture, and --env sky_{face}.png names a cube "
         "map's faces in files of their own"},
        {{"--env", "odd.png", "--env-stereo", "sbs", "--out", "s_{eye}.png"},
         1,
         "odd.png: a side-by-side stereo panorama has its two eyes' pictures side by side, so an "
         "even width; this one is 301 by 200"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--size", "8", "--out", "x.png"});
        SCOPED_TRACE(Command(args));
        const Result r = Shell(Command(args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

} // namespace
