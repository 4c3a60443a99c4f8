// The renderer's own PNG writer: every layout it writes reads back, through the image library,
// as the very values it was given, marked sRGB exactly when the colour is managed.

#include "output/png_write.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <unistd.h>

namespace {

struct Layout {
    int width, height, channels;
    StoredValues::Type type;
    ColourMode colour;
    bool noise; // random values, which do not compress: the data spans several IDAT chunks
};

StoredValues MadeValues(const Layout &layout, unsigned seed) {
    StoredValues values;
    values.width = layout.width;
    values.height = layout.height;
    values.channels = layout.channels;
    values.type = layout.type;
    values.bytes.resize(values.rowBytes() * values.height);
    std::mt19937 random(seed);
    for (int y = 0; y < values.height; ++y) {
        for (size_t i = 0; i < values.rowBytes(); ++i) {
            // Smooth ramps with a little noise, as rendered frames are, or noise alone.
            const unsigned ramp = static_cast<unsigned>(i * 7 + y * 3);
            values.row(y)[i] =
                static_cast<unsigned char>(layout.noise ? random() : ramp + random() % 4);
        }
    }
    return values;
}

// The types of a PNG file's chunks, each with how often it appears.
std::multiset<std::string> ChunkTypes(const std::vector<unsigned char> &file) {
    std::multiset<std::string> types;
    for (size_t at = 8; at + 8 <= file.size();) {
        const size_t length = (size_t{file[at]} << 24) | (size_t{file[at + 1]} << 16) |
                              (size_t{file[at + 2]} << 8) | file[at + 3];
        types.insert(std::string(file.begin() + at + 4, file.begin() + at + 8));
        at += 12 + length;
    }
    return types;
}

TEST(PngWrite, EveryLayoutReadsBackAsTheValuesItWasGiven) {
    using Type = StoredValues::Type;
    const Layout layouts[] = {
        {37, 23, 3, Type::kUint8, ColourMode::kManaged, false},
        {37, 23, 4, Type::kUint8, ColourMode::kManaged, false},
        {37, 23, 1, Type::kUint8, ColourMode::kRaw, false},
        {37, 23, 2, Type::kUint8, ColourMode::kRaw, false},
        {37, 23, 3, Type::kUint16, ColourMode::kManaged, false},
        {37, 23, 4, Type::kUint16, ColourMode::kRaw, false},
        {1, 1, 3, Type::kUint8, ColourMode::kManaged, false},
        // Taller than a row is long: the rows, each a byte longer once filtered, shift past
        // several rows.
        {1, 50, 3, Type::kUint8, ColourMode::kManaged, false},
        {2, 40, 1, Type::kUint16, ColourMode::kRaw, false},
        {1024, 768, 3, Type::kUint8, ColourMode::kManaged, true},
        {512, 512, 4, Type::kUint16, ColourMode::kManaged, true},
    };
    const std::string path =
        ::testing::TempDir() + "png_write_" + std::to_string(getpid()) + ".png";
    unsigned seed = 1;
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(testing::Message()
                     << layout.width << "x" << layout.height << " " << layout.channels
                     << " channels, " << (layout.type == Type::kUint8 ? 8 : 16) << " bits");
        const StoredValues values = MadeValues(layout, seed++);
        ASSERT_TRUE(EncodesAsPng(values));
        const std::vector<unsigned char> bytes = EncodePng(values, layout.colour, {});
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);

        // Alpha as stored, not multiplied into the colour.
        OIIO::ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1);
        auto in = OIIO::ImageInput::open(path, &config);
        ASSERT_TRUE(in) << OIIO::geterror();
        in->threads(1);
        const OIIO::ImageSpec &spec = in->spec();
        EXPECT_EQ(spec.width, layout.width);
        EXPECT_EQ(spec.height, layout.height);
        EXPECT_EQ(spec.nchannels, layout.channels);
        const OIIO::TypeDesc type =
            layout.type == Type::kUint8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
        EXPECT_EQ(spec.format, type);
        EXPECT_EQ(ChunkTypes(bytes).count("sRGB") == 1, layout.colour == ColourMode::kManaged);
        // The library's reader checks every chunk's CRC and the compressed data's checksum.
        std::vector<unsigned char> read(values.bytes.size());
        ASSERT_TRUE(in->read_image(0, 0, 0, layout.channels, type, read.data())) << in->geterror();
        EXPECT_EQ(std::memcmp(read.data(), values.bytes.data(), read.size()), 0);
        if (layout.noise) {
            EXPECT_GT(ChunkTypes(bytes).count("IDAT"), 1u);
        }
    }
    std::remove(path.c_str());
}

} // namespace
