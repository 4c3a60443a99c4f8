#include "image_io.h"

#include "common/text.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/half.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace {

std::string Size(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024 * 1024));
    } else {
        std::snprintf(text, sizeof text, "%.0f MiB", bytes / (1024.0 * 1024));
    }
    return text;
}

// The renderer makes its own threads, and carries on with fewer when the system refuses some.
// The image library's thread pools would end the process instead, and its pool shrinks by
// detaching threads that race with the caller, so none of them may start: OpenEXR's pool is
// sized to nothing, every reader and writer is told to use the calling thread, and images are
// read and written one scanline or tile per call in the type the file holds, because the
// library's calls for many at once, and its conversions, fan out onto its own pool.
void KeepLibraryThreadsOff() {
    static const bool set = [] {
        OIIO::attribute("exr_threads", -1);
        return true;
    }();
    (void)set;
}

// What OpenImageIO said went wrong (the reader's or writer's own error, else the library's
// last), on one line, saying so plainly when the file is cut short.
std::string Why(const std::string &own, const std::string &fallback) {
    std::string why = own.empty() ? OIIO::geterror() : own;
    if (why.find("end of file") != std::string::npos) {
        return "the file ends early: it is cut short";
    }
    std::replace(why.begin(), why.end(), '\n', ' ');
    while (!why.empty() && why.back() == ' ') {
        why.pop_back();
    }
    return why.empty() ? fallback : why;
}

bool IsIntegral(OIIO::TypeDesc type) {
    return type.basetype != OIIO::TypeDesc::FLOAT && type.basetype != OIIO::TypeDesc::HALF &&
           type.basetype != OIIO::TypeDesc::DOUBLE;
}

std::string Extension(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string extension = path.substr(dot + 1);
    for (char &c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

// The output stream as OpenImageIO writes it, keeping the cause of the first failed write,
// which OpenImageIO's own messages leave out.
class StreamProxy : public OIIO::Filesystem::IOFile {
  public:
    explicit StreamProxy(std::FILE *stream) : IOFile(stream, Write) {}
    size_t write(const void *buffer, size_t size) override {
        return check(IOFile::write(buffer, size), size);
    }
    size_t pwrite(const void *buffer, size_t size, int64_t offset) override {
        return check(IOFile::pwrite(buffer, size, offset), size);
    }
    int error() const { return error_; }

  private:
    size_t check(size_t written, size_t size) {
        if (written != size && !error_) {
            error_ = errno ? errno : EIO;
        }
        return written;
    }
    int error_ = 0;
};

struct KnownFormat {
    const char *extensions[2];
    OutputFormat format;
};

const KnownFormat kFormats[] = {
    {{"png", nullptr}, {"png", {8, 16}, true}},     {{"jpg", "jpeg"}, {"jpeg", {8}, false}},
    {{"tif", "tiff"}, {"tiff", {8, 16, 32}, true}}, {{"exr", nullptr}, {"openexr", {16, 32}, true}},
    {{"hdr", nullptr}, {"hdr", {32}, false}},
};

// Hands consume the image's rows from the top, a band at a time, each texel with every channel
// of the file in type. One scanline or one tile per call of the library, which keeps its
// threads off. False when the library fails.
bool ReadBands(OIIO::ImageInput &in, OIIO::TypeDesc type,
               const std::function<void(int y0, int y1, const unsigned char *rows)> &consume) {
    const OIIO::ImageSpec &spec = in.spec();
    const size_t texelBytes = spec.nchannels * type.size();
    const size_t rowBytes = texelBytes * spec.width;
    const bool tiled = spec.tile_width > 0 && spec.tile_height > 0;
    const int band = tiled ? spec.tile_height : 64;
    std::vector<unsigned char> rows(rowBytes * band);
    std::vector<unsigned char> tile(tiled ? texelBytes * spec.tile_width * spec.tile_height : 0);
    for (int y0 = 0; y0 < spec.height; y0 += band) {
        const int y1 = std::min(spec.height, y0 + band);
        if (tiled) {
            // A tile is read whole, though at the right and bottom edges only part of it is
            // in the image.
            for (int x0 = 0; x0 < spec.width; x0 += spec.tile_width) {
                if (!in.read_tile(spec.x + x0, spec.y + y0, spec.z, type, tile.data())) {
                    return false;
                }
                const size_t columns = std::min(spec.tile_width, spec.width - x0);
                for (int y = y0; y < y1; ++y) {
                    std::memcpy(&rows[(y - y0) * rowBytes + x0 * texelBytes],
                                &tile[(y - y0) * spec.tile_width * texelBytes],
                                columns * texelBytes);
                }
            }
        } else {
            for (int y = y0; y < y1; ++y) {
                if (!in.read_scanline(spec.y + y, spec.z, type, &rows[(y - y0) * rowBytes])) {
                    return false;
                }
            }
        }
        consume(y0, y1, rows.data());
    }
    return true;
}

} // namespace

Image ReadImage(const std::string &path, ColourMode colour) {
    KeepLibraryThreadsOff();
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw ImageError(path + ": is a directory, not an image");
    }
    if (stat(path.c_str(), &info) != 0) {
        throw ImageError(path + ": cannot open (" + std::strerror(errno) + ")");
    }
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        throw ImageError(path + ": cannot read the image (" + Why("", "not an image") + ")");
    }
    in->threads(1);
    const OIIO::ImageSpec &spec = in->spec();
    const double texels = static_cast<double>(spec.width) * spec.height;
    const double bytes = texels * (3 * sizeof(float) + spec.nchannels * spec.format.size());
    const std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
    if (bytes > kPanoramaMemoryLimitBytes) {
        throw ImageError(path + ": a " + size + " panorama takes " + Size(bytes) +
                         " to read, more than the renderer's limit of " +
                         Size(kPanoramaMemoryLimitBytes));
    }
    Image image;
    image.width = spec.width;
    image.height = spec.height;
    image.channels = 3;
    try {
        image.pixels.assign(static_cast<size_t>(texels) * 3, 0.0f);
    } catch (const std::bad_alloc &) {
        throw ImageError(path + ": out of memory for the " + size + " panorama (" + Size(bytes) +
                         ")");
    }
    // Grey (with or without alpha) is one channel spread over three; other channels are dropped.
    const int used = spec.nchannels >= 3 ? 3 : 1;
    const bool eightBits = spec.format == OIIO::TypeDesc::UINT8;
    const bool codes = eightBits || spec.format == OIIO::TypeDesc::UINT16;
    // 8 and 16-bit codes are decoded through a table of every code, exactly and far faster than
    // through the transfer function; other types are read as floats.
    const OIIO::TypeDesc type = codes ? spec.format : OIIO::TypeDesc::FLOAT;
    std::vector<float> decode;
    if (codes) {
        const size_t count = eightBits ? 256 : 65536;
        decode.resize(count);
        for (size_t code = 0; code < count; ++code) {
            const float value = static_cast<float>(code / double(count - 1));
            decode[code] = colour == ColourMode::kManaged ? SrgbToLinear(value) : value;
        }
    }
    // Other integer types are rare enough for the transfer function itself.
    const bool otherCodes = !codes && colour == ColourMode::kManaged && IsIntegral(spec.format);
    const bool read = ReadBands(*in, type, [&](int y0, int y1, const unsigned char *rows) {
        const size_t texels = static_cast<size_t>(y1 - y0) * spec.width;
        float *out = image.pixel(0, y0);
        for (size_t i = 0; i < texels; ++i) {
            for (int c = 0; c < 3; ++c) {
                const size_t at = i * spec.nchannels + (used == 3 ? c : 0);
                float value;
                if (eightBits) {
                    value = decode[rows[at]];
                } else if (codes) {
                    std::uint16_t word;
                    std::memcpy(&word, rows + at * 2, 2);
                    value = decode[word];
                } else {
                    std::memcpy(&value, rows + at * 4, 4);
                    if (otherCodes) {
                        value = SrgbToLinear(value);
                    }
                }
                out[3 * i + c] = value;
            }
        }
    });
    if (!read) {
        throw ImageError(path + ": cannot read the image (" +
                         Why(in->geterror(), "no reason given") + ")");
    }
    return image;
}

std::string KnownExtensions() {
    std::vector<std::string> extensions;
    for (const KnownFormat &known : kFormats) {
        extensions.push_back(std::string(".") + known.extensions[0]);
    }
    return common::JoinedList(extensions);
}

OutputFormat FormatFor(const std::string &path) {
    const std::string extension = Extension(path);
    for (const KnownFormat &known : kFormats) {
        for (const char *name : known.extensions) {
            if (name && extension == name) {
                return known.format;
            }
        }
    }
    throw ImageError(path + ": the name does not say which format to write (end it in " +
                     KnownExtensions() + ")");
}

void WriteImage(std::FILE *stream, const std::string &writingPath, const std::string &name,
                const Image &image, const OutputFormat &format, int bits, ColourMode colour,
                int threads, const std::function<void(double)> &progress) {
    KeepLibraryThreadsOff();
    const bool integral = bits <= 16 && format.plugin != "openexr";
    const OIIO::TypeDesc type = bits == 8 ? OIIO::TypeDesc::UINT8
                                : bits == 16
                                    ? (integral ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::HALF)
                                    : OIIO::TypeDesc::FLOAT;
    const int channels = format.alpha ? image.channels : 3;
    OIIO::ImageSpec spec(image.width, image.height, channels, type);
    if (channels == 4) {
        spec.alpha_channel = 3;
        if (integral) {
            spec.attribute("oiio:UnassociatedAlpha", 1);
        }
    }
    if (integral && colour == ColourMode::kManaged) {
        spec.attribute("oiio:ColorSpace", "sRGB");
    } else if (colour == ColourMode::kManaged) {
        spec.attribute("oiio:ColorSpace", "Linear");
    }
    if (format.plugin == "png") {
        // zlib's fastest level with the Sub filter: a third of the time of the defaults, for a
        // file a fifth larger.
        spec.attribute("png:compressionLevel", 1);
        spec.attribute("png:filter", 0x10);
    } else if (format.plugin == "jpeg") {
        spec.attribute("compression", "jpeg:95");
    } else if (format.plugin == "tiff" || format.plugin == "openexr") {
        spec.attribute("compression", "zip");
    }

    // The proxy outlives the writer, whose destructor may still write to it after a failure.
    StreamProxy proxy(stream);
    auto out = OIIO::ImageOutput::create(format.plugin);
    if (!out) {
        throw ImageError(name + ": cannot write (" + Why("", "no writer for " + format.plugin) +
                         ")");
    }
    auto fail = [&] {
        throw ImageError(name + ": cannot write (" +
                         (proxy.error() ? std::strerror(proxy.error())
                                        : Why(out->geterror(), "no reason given")) +
                         ")");
    };
    // libtiff cannot write its directory through a stream; it opens the file by name.
    const bool byName = format.plugin == "tiff";
    if (byName ? !out->open(writingPath, spec)
               : !out->set_ioproxy(&proxy) || !out->open(name, spec)) {
        fail();
    }
    out->threads(1);

    const SrgbQuantizer quantizer(bits <= 16 ? bits : 8);
    const double full = bits == 16 ? 65535.0 : 255.0;
    const size_t rowSamples = static_cast<size_t>(image.width) * channels;
    constexpr int kRowsAtOnce = 64;
    // Every format is handed the values it stores, so the library converts nothing.
    const size_t rowBytes = rowSamples * type.size();
    std::vector<unsigned char> rows(rowBytes * kRowsAtOnce);
    // Rows are turned into the file's values on every thread the render had, a band at a time,
    // while the compression that follows is the format library's, on one.
    auto convertRows = [&](int y0, int yEnd, int rowBase) {
        for (int y = y0; y < yEnd; ++y) {
            unsigned char *row = &rows[(y - rowBase) * rowBytes];
            for (int x = 0; x < image.width; ++x) {
                const float *in = image.pixel(x, y);
                const float alpha = image.channels == 4 ? in[3] : 1.0f;
                for (int c = 0; c < channels; ++c) {
                    float value = in[c];
                    const size_t at = static_cast<size_t>(x) * channels + c;
                    if (type == OIIO::TypeDesc::HALF) {
                        const Imath::half narrow(value);
                        std::memcpy(row + at * 2, &narrow, 2);
                        continue;
                    }
                    if (!integral) {
                        std::memcpy(row + at * 4, &value, 4);
                        continue;
                    }
                    // Integer formats store colour unassociated from alpha.
                    if (c < 3 && channels == 4) {
                        value = alpha > 0.0f ? value / alpha : 0.0f;
                    }
                    std::uint32_t code;
                    if (c < 3 && colour == ColourMode::kManaged) {
                        code = quantizer.code(value);
                    } else {
                        code = static_cast<std::uint32_t>(
                            std::lround(std::fmin(1.0, std::fmax(0.0, value)) * full));
                    }
                    if (bits == 16) {
                        const std::uint16_t word = static_cast<std::uint16_t>(code);
                        std::memcpy(row + at * 2, &word, 2);
                    } else {
                        row[at] = static_cast<unsigned char>(code);
                    }
                }
            }
        }
    };
    for (int y0 = 0; y0 < image.height; y0 += kRowsAtOnce) {
        const int y1 = std::min(image.height, y0 + kRowsAtOnce);
        std::vector<std::thread> helpers;
        const int share = (y1 - y0 + threads - 1) / std::max(1, threads);
        for (int start = y0 + share; start < y1; start += share) {
            try {
                helpers.emplace_back(convertRows, start, std::min(y1, start + share), y0);
            } catch (const std::system_error &) {
                convertRows(start, std::min(y1, start + share), y0);
            }
        }
        convertRows(y0, std::min(y1, y0 + share), y0);
        for (std::thread &helper : helpers) {
            helper.join();
        }
        for (int y = y0; y < y1; ++y) {
            if (!out->write_scanline(y, 0, type, &rows[(y - y0) * rowBytes]) || proxy.error()) {
                fail();
            }
        }
        if (progress) {
            progress(static_cast<double>(y1) / image.height);
        }
    }
    if (!out->close() || proxy.error()) {
        fail();
    }
}
