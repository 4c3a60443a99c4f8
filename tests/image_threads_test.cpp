// The image library starts no threads of its own: the renderer's threads are the only ones that
// touch an image, and a system that refuses threads cannot make the library end the process.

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
            EXPECT_EQ(ReadImage(Path(c.name), colour).width, 200);
        }
        EXPECT_EQ(ThreadsOfThisProcess(), before);
    }
    WriteTiled<std::uint8_t>(Path("tiled.tif"), OIIO::TypeDesc::UINT8, 64);
    WriteTiled<Imath::half>(Path("tiled.exr"), OIIO::TypeDesc::HALF, Imath::half(0.25f));
    for (const char *tiled : {"tiled.tif", "tiled.exr"}) {
        EXPECT_EQ(ReadImage(Path(tiled), ColourMode::kManaged).width, 200) << tiled;
        EXPECT_EQ(ThreadsOfThisProcess(), before) << tiled;
    }
}

} // namespace
