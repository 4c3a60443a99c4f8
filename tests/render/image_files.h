#pragma once

// Images as the tests make and judge them: written and read through the image library directly,
// never through the renderer's own reader or writer, so that a fault the renderer's reading and
// writing share cannot hide from the tests.

#include <OpenImageIO/half.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// An image of floats, row by row from the top, with 3 channels (RGB).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<float> pixels; // width * height * channels

    float *pixel(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
    const float *pixel(int x, int y) const {
        return &pixels[(static_cast<size_t>(y) * width + x) * channels];
    }
};

// The alpha of a pixel as stored, or 1 for an image without alpha.
inline float AlphaAt(const std::string &path, int x, int y) {
    auto in = OIIO::ImageInput::open(path);
    if (!in || in->spec().nchannels < 4) {
        return 1.0f;
    }
    std::vector<float> pixels(static_cast<size_t>(in->spec().width) * in->spec().height * 4);
    in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, pixels.data());
    return pixels[(static_cast<size_t>(y) * in->spec().width + x) * 4 + 3];
}

// An RGB image of one value.
inline Image Uniform(int width, int height, float value) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height * 3, value);
    return image;
}

// An RGB image whose texels the function sets: texel(x, y, rgb).
template <typename Texel> Image MadeImage(int width, int height, const Texel &texel) {
    Image image = Uniform(width, height, 0.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            texel(x, y, image.pixel(x, y));
        }
    }
    return image;
}

// The file type a test image of the format and bits is stored in: integers for PNG, JPEG and
// TIFF at 8 and 16 bits, half floats for 16-bit EXR, floats at 32 bits.
inline OIIO::TypeDesc TestFileType(const std::string &path, int bits) {
    const bool exr = path.size() > 4 && path.compare(path.size() - 4, 4, ".exr") == 0;
    return bits == 8    ? OIIO::TypeDesc::UINT8
           : bits == 16 ? (exr ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT16)
                        : OIIO::TypeDesc::FLOAT;
}

// Writes an image of data as it is, the format from the name: integer codes are the values
// scaled to the full code and rounded, floats are stored untouched. A scanline at a time in the
// file's own type, so that the library starts no threads.
inline void WriteImageFile(const std::string &path, const Image &image, int bits) {
    // OpenEXR's own pool of threads stays empty, as the renderer keeps it.
    OIIO::attribute("exr_threads", -1);
    const OIIO::TypeDesc type = TestFileType(path, bits);
    OIIO::ImageSpec spec(image.width, image.height, image.channels, type);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << path << ": " << OIIO::geterror();
    out->threads(1);
    const size_t count = static_cast<size_t>(image.width) * image.channels;
    std::vector<unsigned char> row(count * type.size());
    for (int y = 0; y < image.height; ++y) {
        const float *values = image.pixel(0, y);
        for (size_t i = 0; i < count; ++i) {
            const double clamped = std::min(1.0, std::max(0.0, static_cast<double>(values[i])));
            unsigned char *at = &row[i * type.size()];
            if (type == OIIO::TypeDesc::UINT8) {
                *at = static_cast<unsigned char>(std::lround(clamped * 255));
            } else if (type == OIIO::TypeDesc::UINT16) {
                const auto code = static_cast<std::uint16_t>(std::lround(clamped * 65535));
                std::memcpy(at, &code, 2);
            } else if (type == OIIO::TypeDesc::HALF) {
                const Imath::half half(values[i]);
                std::memcpy(at, &half, 2);
            } else {
                std::memcpy(at, &values[i], 4);
            }
        }
        ASSERT_TRUE(out->write_scanline(y, 0, type, row.data())) << path << ": " << out->geterror();
    }
    ASSERT_TRUE(out->close()) << path << ": " << out->geterror();
}

// An image file's values as they are stored, integer codes scaled to 0 to 1: the first three
// channels, grey spread over them, alpha left out. A scanline at a time in the file's own type,
// so that the library starts no threads. Empty (0x0) when the file cannot be read.
inline Image ReadImageFile(const std::string &path) {
    Image image;
    auto in = OIIO::ImageInput::open(path);
    EXPECT_TRUE(in) << path << ": " << OIIO::geterror();
    if (!in) {
        return image;
    }
    in->threads(1);
    const OIIO::ImageSpec &spec = in->spec();
    const OIIO::TypeDesc type = spec.format;
    image.width = spec.width;
    image.height = spec.height;
    image.pixels.resize(static_cast<size_t>(spec.width) * spec.height * 3);
    std::vector<unsigned char> row(static_cast<size_t>(spec.width) * spec.nchannels * type.size());
    for (int y = 0; y < spec.height; ++y) {
        if (!in->read_scanline(spec.y + y, spec.z, type, row.data())) {
            ADD_FAILURE() << path << ": " << in->geterror();
            return Image();
        }
        for (int x = 0; x < spec.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int channel = spec.nchannels >= 3 ? c : 0;
                const unsigned char *at =
                    &row[(static_cast<size_t>(x) * spec.nchannels + channel) * type.size()];
                float value;
                if (type == OIIO::TypeDesc::UINT8) {
                    value = static_cast<float>(*at / 255.0);
                } else if (type == OIIO::TypeDesc::UINT16) {
                    std::uint16_t code;
                    std::memcpy(&code, at, 2);
                    value = static_cast<float>(code / 65535.0);
                } else if (type == OIIO::TypeDesc::HALF) {
                    Imath::half half;
                    std::memcpy(&half, at, 2);
                    value = half;
                } else {
                    std::memcpy(&value, at, 4);
                }
                image.pixel(x, y)[c] = value;
            }
        }
    }
    return image;
}

// A 512x256 RGB picture with a gradient in every channel, as floats from 0 to 1.
inline std::vector<float> Gradient() {
    std::vector<float> pixels(512 * 256 * 3);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 512; ++x) {
            float *p = &pixels[(static_cast<size_t>(y) * 512 + x) * 3];
            p[0] = x / 511.0f;
            p[1] = y / 255.0f;
            p[2] = (x + y) / 766.0f;
        }
    }
    return pixels;
}

// Writes the picture with the image library, in the type, channels and layout asked for. The
// values are handed over in the file's own type, a scanline or a tile at a time, so that the
// library starts no threads in the test either.
inline void WriteWithLibrary(const std::string &path, OIIO::TypeDesc type, int channels, int tile,
                             const std::vector<float> &rgb, int originX = 0, int originY = 0,
                             int width = 512, int height = 256) {
    OIIO::ImageSpec spec(width, height, channels, type);
    spec.x = originX;
    spec.y = originY;
    spec.full_x = 0;
    spec.full_y = 0;
    spec.full_width = 512;
    spec.full_height = 256;
    if (tile > 0) {
        spec.tile_width = spec.tile_height = tile;
    }
    const size_t texelBytes = channels * type.size();
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * texelBytes);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const float value = rgb[(static_cast<size_t>(y % 256) * 512 + x % 512) * 3 + c % 3];
                unsigned char *at =
                    &pixels[(static_cast<size_t>(y) * width + x) * texelBytes + c * type.size()];
                if (type == OIIO::TypeDesc::UINT8) {
                    *at = static_cast<unsigned char>(std::lround(value * 255));
                } else if (type == OIIO::TypeDesc::UINT16) {
                    const auto word = static_cast<std::uint16_t>(std::lround(value * 65535));
                    std::memcpy(at, &word, 2);
                } else if (type == OIIO::TypeDesc::HALF) {
                    const Imath::half half(value);
                    std::memcpy(at, &half, 2);
                } else {
                    std::memcpy(at, &value, 4);
                }
            }
        }
    }
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << path << ": " << OIIO::geterror();
    out->threads(1);
    if (tile > 0) {
        std::vector<unsigned char> block(static_cast<size_t>(tile) * tile * texelBytes);
        for (int y0 = 0; y0 < height; y0 += tile) {
            for (int x0 = 0; x0 < width; x0 += tile) {
                std::fill(block.begin(), block.end(), 0);
                for (int y = y0; y < std::min(height, y0 + tile); ++y) {
                    const size_t columns = std::min(tile, width - x0);
                    std::memcpy(&block[(y - y0) * tile * texelBytes],
                                &pixels[(static_cast<size_t>(y) * width + x0) * texelBytes],
                                columns * texelBytes);
                }
                ASSERT_TRUE(out->write_tile(originX + x0, originY + y0, 0, type, block.data()))
                    << out->geterror();
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            ASSERT_TRUE(out->write_scanline(originY + y, 0, type,
                                            &pixels[static_cast<size_t>(y) * width * texelBytes]))
                << out->geterror();
        }
    }
    ASSERT_TRUE(out->close());
}

// The CRC of a PNG chunk (ISO 3309), as the file format asks.
inline std::uint32_t Crc32(const std::string &bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline std::string BigEndianWord(std::uint32_t word) {
    return {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
            static_cast<char>(word >> 8), static_cast<char>(word)};
}

// A PNG file made byte by byte: its header, its chunks, and data, the zlib stream of its rows as
// the caller made it, in one IDAT chunk.
inline std::string PngOfData(int width, int height, int bits, int colourType,
                             const std::string &data,
                             const std::vector<std::pair<std::string, std::string>> &chunks = {}) {
    const auto chunk = [](const std::string &type, const std::string &bytes) {
        return BigEndianWord(static_cast<std::uint32_t>(bytes.size())) + type + bytes +
               BigEndianWord(Crc32(type + bytes));
    };
    std::string header = BigEndianWord(width) + BigEndianWord(height);
    header += {static_cast<char>(bits), static_cast<char>(colourType), 0, 0, 0};
    std::string file = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header);
    for (const auto &[type, bytes] : chunks) {
        file += chunk(type, bytes);
    }
    return file + chunk("IDAT", data) + chunk("IEND", "");
}
