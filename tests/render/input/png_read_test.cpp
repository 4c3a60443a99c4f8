// The renderer's own reader of 8-bit PNG: it gives the codes the image library reads (colour as
// stored, alpha left out), for every layout and row filter it takes, and leaves every other PNG,
// and damaged ones, to the library.

#include "input/image_read.h"
#include "input/png_read.h"
#include "render_fixture.h"

#include <OpenImageIO/imageio.h>

#include <fstream>
#include <random>

namespace {

using PngReadTest = RenderTest;

// Writes an 8-bit PNG of channels channels through the image library, whose writer lets libpng
// choose each row's filter: smooth rows, noisy rows and flat rows together draw all five.
void WriteVariedPng(const std::string &path, int width, int height, int channels) {
    OIIO::ImageSpec spec(width, height, channels, OIIO::TypeDesc::UINT8);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    out->threads(1);
    std::mt19937 random(static_cast<unsigned>(width * 31 + channels));
    std::vector<unsigned char> row(static_cast<size_t>(width) * channels);
    for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < row.size(); ++i) {
            const int kind = (y / 5) % 3;
            row[i] = static_cast<unsigned char>(kind == 0 ? i * 3 + y : kind == 1 ? random() : 200);
        }
        ASSERT_TRUE(out->write_scanline(y, 0, OIIO::TypeDesc::UINT8, row.data()));
    }
    ASSERT_TRUE(out->close());
}

// The file's texels as the library reads them, their first channels, colour as stored
// (not multiplied by alpha).
std::vector<unsigned char> LibraryCodes(const std::string &path, int channels) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    EXPECT_TRUE(in);
    if (!in) {
        return {};
    }
    in->threads(1);
    const OIIO::ImageSpec &spec = in->spec();
    std::vector<unsigned char> codes(static_cast<size_t>(spec.width) * spec.height * channels);
    EXPECT_TRUE(in->read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, codes.data()));
    return codes;
}

std::string Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string BigEndian(std::uint32_t word) {
    return {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
            static_cast<char>(word >> 8), static_cast<char>(word)};
}

// The file with a chunk (type and data) added after IHDR, its CRC right.
std::string WithChunk(const std::string &png, const std::string &type, const std::string &data) {
    const std::string chunk = BigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
                              BigEndian(Crc32(type + data));
    return png.substr(0, 33) + chunk + png.substr(33);
}

TEST_F(PngReadTest, ThePngReaderReadsWhatTheImageLibraryReads) {
    struct Case {
        int width, height, channels;
        int kept; // alpha is left out
    };
    const Case cases[] = {
        {301, 47, 3, 3}, {97, 31, 1, 1}, {1, 9, 3, 3}, {53, 17, 4, 3}, {29, 11, 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << ", " << c.channels << " channels");
        const std::string path = Path("varied.png");
        WriteVariedPng(path, c.width, c.height, c.channels);
        for (ColourMode colour : {ColourMode::kManaged, ColourMode::kRaw}) {
            Texels texels;
            ASSERT_TRUE(ReadPlainPng(path, colour, &texels));
            EXPECT_EQ(texels.width, c.width);
            EXPECT_EQ(texels.height, c.height);
            EXPECT_EQ(texels.channels, c.kept);
            ASSERT_EQ(texels.type, Texels::Type::kUint8);
            const std::vector<unsigned char> library = LibraryCodes(path, c.kept);
            ASSERT_EQ(texels.codes8.size(), library.size() + 1);
            EXPECT_TRUE(std::equal(library.begin(), library.end(), texels.codes8.begin()));
            EXPECT_EQ(texels.decode, DecodeTable(8, colour));
        }
    }
}

TEST_F(PngReadTest, ThePngReaderLeavesOtherAndDamagedFilesToTheImageLibrary) {
    WriteVariedPng(Path("plain.png"), 40, 20, 3);
    const std::string plain = Bytes(Path("plain.png"));
    ASSERT_GT(plain.size(), 33u);
    // IHDR's bytes 24 to 28 of the file: depth, colour type, compression, filter, interlace.
    const auto withHeader = [&](size_t at, char value) {
        std::string header = plain.substr(12, 17);
        header[at - 12] = value;
        return plain.substr(0, 12) + header + BigEndian(Crc32(header)) + plain.substr(33);
    };
    std::string badCrc = plain;
    badCrc[30] = static_cast<char>(badCrc[30] ^ 1);
    std::string cut = plain.substr(0, plain.size() - 20);
    struct Case {
        const char *what;
        std::string bytes;
    };
    const Case cases[] = {
        {"16 bits", withHeader(24, 16)},
        {"a palette", withHeader(25, 3)},
        {"interlaced", withHeader(28, 1)},
        // EXIF may say the picture is shown turned, which the image library reports.
        {"EXIF", WithChunk(plain, "eXIf", "MM")},
        {"an unknown critical chunk", WithChunk(plain, "ABCD", "x")},
        {"a damaged CRC", badCrc},
        {"cut short", cut},
        {"not a PNG", "GIF89a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path("other.png"), c.bytes);
        Texels texels;
        EXPECT_FALSE(ReadPlainPng(Path("other.png"), ColourMode::kManaged, &texels));
        EXPECT_EQ(texels.width, 0);
        EXPECT_TRUE(texels.codes8.empty());
    }
    // An ancillary chunk it does not know is passed over, and so are those that are no part of
    // the colours (a colour marked transparent, a page offset) and bytes after the end.
    const Case read[] = {
        {"an unknown ancillary chunk", WithChunk(plain, "abCd", "x")},
        {"a colour marked transparent", WithChunk(plain, "tRNS", std::string(6, '\0'))},
        {"an offset", WithChunk(plain, "oFFs", BigEndian(3) + BigEndian(0) + '\0')},
        {"bytes after the end", plain + std::string(100000, '\0')},
    };
    const std::vector<unsigned char> library = LibraryCodes(Path("plain.png"), 3);
    for (const Case &c : read) {
        SCOPED_TRACE(c.what);
        Write(Path("other.png"), c.bytes);
        Texels texels;
        ASSERT_TRUE(ReadPlainPng(Path("other.png"), ColourMode::kManaged, &texels));
        EXPECT_TRUE(std::equal(library.begin(), library.end(), texels.codes8.begin()));
    }
}

} // namespace
