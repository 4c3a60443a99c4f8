// The renderer's reader: the picture is the display window, and the image library starts no
// threads of its own, so the renderer's threads are the only ones that touch an image and a
// system that refuses threads cannot make the library end the process.

#include "image_read.h"
#include "render_fixture.h"

#include <OpenImageIO/half.h>
#include <OpenImageIO/imageio.h>

#include <fstream>

namespace {

int ThreadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// A tiled RGB file of one value, written a tile at a time in the file's own type, which keeps
// the library's threads off while the test sets up.
template <typename Texel>
void WriteTiled(const std::string &path, OIIO::TypeDesc type, Texel value) {
    OIIO::ImageSpec spec(200, 100, 3, type);
    spec.tile_width = 64;
    spec.tile_height = 32;
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << path << ": " << OIIO::geterror();
    out->threads(1);
    const std::vector<Texel> tile(64 * 32 * 3, value);
    for (int y = 0; y < spec.height; y += 32) {
        for (int x = 0; x < spec.width; x += 64) {
            ASSERT_TRUE(out->write_tile(x, y, 0, type, tile.data())) << out->geterror();
        }
    }
    ASSERT_TRUE(out->close());
}

TEST_F(RenderTest, TheImageLibraryStartsNoThreads) {
    const int before = ThreadsOfThisProcess();
    ASSERT_GT(before, 0);
    struct Case {
        const char *name;
        int bits;
    };
    const Case cases[] = {{"p8.png", 8},   {"p16.png", 16}, {"p.jpg", 8},
                          {"t8.tif", 8},   {"t16.tif", 16}, {"t32.tif", 32},
                          {"e16.exr", 16}, {"e32.exr", 32}, {"h.hdr", 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteImageFile(Path(c.name), Uniform(200, 100, 0.25f), c.bits);
        for (ColourMode colour : {ColourMode::kManaged, ColourMode::kRaw}) {
            EXPECT_EQ(ImageFile(Path(c.name)).read(0, colour).width, 200);
        }
        EXPECT_EQ(ThreadsOfThisProcess(), before);
    }
    WriteTiled<std::uint8_t>(Path("tiled.tif"), OIIO::TypeDesc::UINT8, 64);
    WriteTiled<Imath::half>(Path("tiled.exr"), OIIO::TypeDesc::HALF, Imath::half(0.25f));
    for (const char *tiled : {"tiled.tif", "tiled.exr"}) {
        EXPECT_EQ(ImageFile(Path(tiled)).read(0, ColourMode::kManaged).width, 200) << tiled;
        EXPECT_EQ(ThreadsOfThisProcess(), before) << tiled;
    }
}

TEST_F(RenderTest, ThePictureIsTheDisplayWindowWithTheDataPlacedInIt) {
    const std::vector<float> ones(512 * 256 * 3, 1.0f);
    struct Case {
        const char *name;
        int x, y, width, height;
        int blackX, blackY, litX, litY;
    };
    const Case cases[] = {
        {"moved.exr", 100, 0, 512, 256, 50, 128, 300, 128},
        {"cropped.exr", 128, 64, 256, 128, 10, 10, 200, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteWithLibrary(Path(c.name), OIIO::TypeDesc::FLOAT, 3, 0, ones, c.x, c.y, c.width,
                         c.height);
        const Texels texels = ImageFile(Path(c.name)).read(0, ColourMode::kRaw);
        ASSERT_EQ(texels.width, 512);
        EXPECT_EQ(texels.height, 256);
        ASSERT_EQ(texels.type, Texels::Type::kFloat);
        auto red = [&](int x, int y) { return texels.floats[(y * 512 + x) * 3]; };
        EXPECT_EQ(red(c.blackX, c.blackY), 0.0f);
        EXPECT_EQ(red(c.litX, c.litY), 1.0f);
    }
}

// The reader gives each texel the value the image library reads for it, row by row from the
// top, in every format and type: no flip, mirror or transposition, no scaling but the codes'.
TEST_F(RenderTest, TheReaderReadsWhatTheImageLibraryReads) {
    // Every texel different, and no row or column the same as another turned round.
    const Image pattern = MadeImage(12, 6, [](int x, int y, float *p) {
        p[0] = (x + 1) / 13.0f;
        p[1] = (y + 1) / 7.0f;
        p[2] = ((x * 7 + y * 3) % 11) / 10.0f;
    });
    struct Case {
        const char *name;
        int bits;
    };
    const Case cases[] = {{"p8.png", 8},   {"p16.png", 16}, {"t8.tif", 8},  {"t16.tif", 16},
                          {"t32.tif", 32}, {"e16.exr", 16}, {"e32.exr", 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteImageFile(Path(c.name), pattern, c.bits);
        const Image library = ReadImageFile(Path(c.name));
        const Texels texels = ImageFile(Path(c.name)).read(0, ColourMode::kRaw);
        ASSERT_EQ(texels.width, 12);
        ASSERT_EQ(texels.height, 6);
        ASSERT_EQ(texels.channels, 3);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 12; ++x) {
                for (int channel = 0; channel < 3; ++channel) {
                    const size_t at = (static_cast<size_t>(y) * 12 + x) * 3 + channel;
                    const float value =
                        texels.type == Texels::Type::kUint8    ? texels.decode[texels.codes8[at]]
                        : texels.type == Texels::Type::kUint16 ? texels.decode[texels.codes16[at]]
                                                               : texels.floats[at];
                    ASSERT_EQ(value, library.pixel(x, y)[channel])
                        << x << ", " << y << ", channel " << channel;
                }
            }
        }
    }
}

} // namespace
