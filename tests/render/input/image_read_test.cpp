// The renderer's reader: the picture is as viewers show it (the display window where the format
// has one, turned as its orientation says, colour as stored whatever its alpha), and the image
// library starts no threads of its own, so the renderer's threads are the only ones that touch an
// image and a system that refuses threads cannot make the library end the process.

#include "input/image_read.h"
#include "render_fixture.h"

#include <OpenImageIO/half.h>
#include <OpenImageIO/imageio.h>
#include <libdeflate.h>

#include <cstdint>
#include <fstream>

namespace {

using ImageReadTest = RenderTest;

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

TEST_F(ImageReadTest, TheImageLibraryStartsNoThreads) {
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
            EXPECT_EQ(ImageFile(Path(c.name)).read(colour).width, 200);
        }
        EXPECT_EQ(ThreadsOfThisProcess(), before);
    }
    WriteTiled<std::uint8_t>(Path("tiled.tif"), OIIO::TypeDesc::UINT8, 64);
    WriteTiled<Imath::half>(Path("tiled.exr"), OIIO::TypeDesc::HALF, Imath::half(0.25f));
    for (const char *tiled : {"tiled.tif", "tiled.exr"}) {
        EXPECT_EQ(ImageFile(Path(tiled)).read(ColourMode::kManaged).width, 200) << tiled;
        EXPECT_EQ(ThreadsOfThisProcess(), before) << tiled;
    }
}

TEST_F(ImageReadTest, ThePictureIsTheDisplayWindowWithTheDataPlacedInIt) {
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
        const Texels texels = ImageFile(Path(c.name)).read(ColourMode::kRaw);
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
TEST_F(ImageReadTest, TheReaderReadsWhatTheImageLibraryReads) {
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
        const Texels texels = ImageFile(Path(c.name)).read(ColourMode::kRaw);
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

namespace {

// A PNG file made byte by byte: its header, its chunks, and its rows (each with filter 0)
// compressed, so that a test can make what no library writes (a palette with transparency, an
// offset).
std::string PngFile(int width, int height, int bits, int colourType, const std::string &rows,
                    const std::vector<std::pair<std::string, std::string>> &chunks) {
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(6);
    std::string compressed(libdeflate_zlib_compress_bound(compressor, rows.size()), '\0');
    compressed.resize(libdeflate_zlib_compress(compressor, rows.data(), rows.size(), &compressed[0],
                                               compressed.size()));
    libdeflate_free_compressor(compressor);
    return PngOfData(width, height, bits, colourType, compressed, chunks);
}

// Rows of a picture whose every texel is the same bytes, each row led by filter 0.
std::string FlatRows(int width, int height, const std::string &texel) {
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0';
        for (int x = 0; x < width; ++x) {
            rows += texel;
        }
    }
    return rows;
}

// The first texel's channels as the reader gives them, scaled to codes of bits.
std::vector<long> FirstTexel(const Texels &texels, int bits) {
    std::vector<long> codes;
    for (int c = 0; c < texels.channels; ++c) {
        const float value = texels.type == Texels::Type::kUint8 ? texels.decode[texels.codes8[c]]
                            : texels.type == Texels::Type::kUint16
                                ? texels.decode[texels.codes16[c]]
                                : texels.floats[c];
        codes.push_back(std::lround(value * ((1 << bits) - 1)));
    }
    return codes;
}

} // namespace

// Alpha is no part of the panorama's colour: a colour is read as the file stores it, whatever
// its alpha, where the image library would multiply it by alpha. The colour chosen is one alpha
// would change.
TEST_F(ImageReadTest, AlphaLeavesTheColourAsStored) {
    struct Case {
        const char *name;
        std::string bytes;
        int bits;
        std::vector<long> colour;
    };
    const std::string half = "\xc8\x64\x32\x80", none = std::string("\xc8\x64\x32", 3) + '\0';
    const Case cases[] = {
        {"rgba.png", PngFile(64, 32, 8, 6, FlatRows(64, 32, half), {}), 8, {200, 100, 50}},
        {"clear.png", PngFile(64, 32, 8, 6, FlatRows(64, 32, none), {}), 8, {200, 100, 50}},
        {"rgba16.png",
         PngFile(64, 32, 16, 6,
                 FlatRows(64, 32, std::string("\xc8\x00\x64\x00\x32\x00\x80\x00", 8)), {}),
         16,
         {51200, 25600, 12800}},
        {"grey.png", PngFile(64, 32, 8, 4, FlatRows(64, 32, "\x64\x40"), {}), 8, {100}},
        // A palette whose one colour is half transparent.
        {"palette.png",
         PngFile(64, 32, 8, 3, FlatRows(64, 32, std::string(1, '\0')),
                 {{"PLTE", "\xc8\x64\x32"}, {"tRNS", "\x80"}}),
         8,
         {200, 100, 50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(Path(c.name), std::ios::binary) << c.bytes;
        const Texels texels = ImageFile(Path(c.name)).read(ColourMode::kRaw);
        ASSERT_EQ(texels.width, 64);
        EXPECT_EQ(FirstTexel(texels, c.bits), c.colour);
    }
}

// A picture is read as it is shown: turned as its orientation says (TIFF's and EXIF's tag, a
// Radiance file stored bottom-up), and a PNG's page offset is no part of it.
TEST_F(ImageReadTest, APictureIsReadAsItIsShown) {
    // Every texel different, so that any turn or flip shows.
    const Image pattern = MadeImage(12, 6, [](int x, int y, float *p) {
        p[0] = (x + 1) / 13.0f;
        p[1] = (y + 1) / 7.0f;
        p[2] = 0.5f;
    });
    // Where the texel shown at (x, y) of the turned picture is in the stored one, as TIFF 6.0
    // defines the eight orientations.
    const auto stored = [](int orientation, int x, int y, int *column, int *row) {
        const int w = 12, h = 6;
        switch (orientation) {
        case 2:
            *column = w - 1 - x, *row = y;
            return;
        case 3:
            *column = w - 1 - x, *row = h - 1 - y;
            return;
        case 4:
            *column = x, *row = h - 1 - y;
            return;
        case 5:
            *column = y, *row = x;
            return;
        case 6:
            *column = y, *row = h - 1 - x;
            return;
        case 7:
            *column = w - 1 - y, *row = h - 1 - x;
            return;
        case 8:
            *column = w - 1 - y, *row = x;
            return;
        default:
            *column = x, *row = y;
            return;
        }
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const std::string path = Path("turned.tif");
        {
            OIIO::ImageSpec spec(12, 6, 3, OIIO::TypeDesc::UINT16);
            spec.attribute("Orientation", orientation);
            auto out = OIIO::ImageOutput::create(path);
            ASSERT_TRUE(out && out->open(path, spec));
            out->threads(1);
            std::vector<std::uint16_t> row(12 * 3);
            for (int y = 0; y < 6; ++y) {
                for (int i = 0; i < 12 * 3; ++i) {
                    row[i] = static_cast<std::uint16_t>(
                        std::lround(pattern.pixel(i / 3, y)[i % 3] * 65535));
                }
                ASSERT_TRUE(out->write_scanline(y, 0, OIIO::TypeDesc::UINT16, row.data()));
            }
            ASSERT_TRUE(out->close());
        }
        const Texels texels = ImageFile(path).read(ColourMode::kRaw);
        const bool quarter = orientation >= 5;
        ASSERT_EQ(texels.width, quarter ? 6 : 12);
        ASSERT_EQ(texels.height, quarter ? 12 : 6);
        for (int y = 0; y < texels.height; ++y) {
            for (int x = 0; x < texels.width; ++x) {
                int column, row;
                stored(orientation, x, y, &column, &row);
                for (int c = 0; c < 3; ++c) {
                    ASSERT_NEAR(texels.decode[texels.codes16[(y * texels.width + x) * 3 + c]],
                                pattern.pixel(column, row)[c], 1e-4)
                        << x << ", " << y;
                }
            }
        }
    }

    // A Radiance file stored bottom-up (+Y) reads as the same picture stored top-down (-Y).
    std::string up = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Y 8 +X 16\n";
    std::string down = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8 +X 16\n";
    std::vector<std::string> rows;
    for (int y = 0; y < 8; ++y) {
        rows.push_back("");
        for (int x = 0; x < 16; ++x) {
            rows.back() += {static_cast<char>(y * 16 + 10), static_cast<char>(x * 8 + 4), 20,
                            static_cast<char>(128)};
        }
    }
    for (int y = 0; y < 8; ++y) {
        up += rows[7 - y];
        down += rows[y];
    }
    std::ofstream(Path("up.hdr"), std::ios::binary) << up;
    std::ofstream(Path("down.hdr"), std::ios::binary) << down;
    const Texels fromUp = ImageFile(Path("up.hdr")).read(ColourMode::kRaw);
    const Texels fromDown = ImageFile(Path("down.hdr")).read(ColourMode::kRaw);
    EXPECT_EQ(fromUp.floats, fromDown.floats);
    EXPECT_NE(fromDown.floats[0], fromDown.floats[fromDown.floats.size() - 3]);

    // A JPEG whose EXIF says it is shown turned half round reads as ffmpeg shows it.
    if (HaveFfmpeg()) {
        ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i testsrc2=size=64x32 -frames:v 1 -q:v 2 "
                        "plain.jpg")
                      .status,
                  0);
        std::string jpeg = Slurp(Path("plain.jpg"));
        // An APP1 segment of EXIF: a little-endian TIFF header and one entry, Orientation 3.
        const std::string exif = std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0"
                                             "\x03\0\0\0\0\0\0\0",
                                             32);
        const std::string segment = std::string("\xff\xe1", 2) +
                                    static_cast<char>((exif.size() + 2) >> 8) +
                                    static_cast<char>((exif.size() + 2) & 0xff) + exif;
        std::ofstream(Path("turned.jpg"), std::ios::binary)
            << jpeg.substr(0, 2) + segment + jpeg.substr(2);
        ASSERT_EQ(Shell("ffmpeg -v error -i turned.jpg -pix_fmt rgb24 shown.png").status, 0);
        const Image shown = ReadImageFile(Path("shown.png"));
        const Texels texels = ImageFile(Path("turned.jpg")).read(ColourMode::kRaw);
        ASSERT_EQ(texels.width, shown.width);
        double difference = 0.0, unturned = 0.0;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const float red = texels.decode[texels.codes8[(y * 64 + x) * 3]];
                difference += std::fabs(red - shown.pixel(x, y)[0]);
                unturned += std::fabs(red - shown.pixel(63 - x, 31 - y)[0]);
            }
        }
        // The same picture, but for the two decoders' chroma and rounding; as stored, it is
        // far off.
        EXPECT_LT(difference, unturned / 4);
    }

    // A page offset (oFFs) is no part of the picture: the texels are those of the file
    // without it, through the renderer's own reader (8 bits) and the library's (16).
    for (int bits : {8, 16}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const std::string texel =
            bits == 8 ? std::string("\x10\x80\xf0", 3) : std::string("\x10\x10\x80\x80\xf0\xf0", 6);
        std::ofstream(Path("offset.png"), std::ios::binary)
            << PngFile(64, 32, bits, 2, FlatRows(64, 32, texel),
                       {{"oFFs", BigEndianWord(10) + BigEndianWord(5) + std::string(1, '\0')}});
        const Texels texels = ImageFile(Path("offset.png")).read(ColourMode::kRaw);
        ASSERT_EQ(texels.width, 64);
        ASSERT_EQ(texels.height, 32);
        EXPECT_EQ(FirstTexel(texels, 8), (std::vector<long>{16, 128, 240}));
        const size_t last = (64 * 32 - 1) * 3;
        const float lastRed =
            bits == 8 ? texels.decode[texels.codes8[last]] : texels.decode[texels.codes16[last]];
        EXPECT_NEAR(lastRed, 16 / 255.0, 1e-3) << "no black band";
    }
}
