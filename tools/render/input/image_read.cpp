#include "input/image_read.h"

#include "base/image_library.h"
#include "base/texel_orientation.h"
#include "common/output_file.h"
#include "input/png_read.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsIntegral(OIIO::TypeDesc type) {
    return type.basetype != OIIO::TypeDesc::FLOAT && type.basetype != OIIO::TypeDesc::HALF &&
           type.basetype != OIIO::TypeDesc::DOUBLE;
}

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

// Some of the format libraries print their own lines on standard error (libpng does). While
// one of these lives, standard error goes to a temporary file instead, so that what they say
// comes out as the renderer's own message, or not at all where the renderer's error names the
// cause. The renderer's own messages go to a copy of standard error made at its start, so other
// threads may print meanwhile; what another thread's library prints is caught here too.
class LibraryMessages {
  public:
    explicit LibraryMessages(const std::string &what) : file_(what, "") {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        if (saved_ >= 0) {
            dup2(file_.fd(), STDERR_FILENO);
        }
    }
    ~LibraryMessages() { restore(); }
    LibraryMessages(const LibraryMessages &) = delete;
    LibraryMessages &operator=(const LibraryMessages &) = delete;

    // What was said, a line each; standard error is back where it was.
    std::vector<std::string> lines() {
        restore();
        std::vector<std::string> lines;
        std::vector<unsigned char> bytes;
        file_.readBack(&bytes);
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                lines.push_back(line);
            }
        }
        return lines;
    }

  private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }
    common::TemporaryFile file_;
    int saved_ = -1;
};

std::string PanoramaTooLarge(const std::string &path, double width, double height, double bytes) {
    char size[48];
    std::snprintf(size, sizeof size, "%.0fx%.0f", width, height);
    return path + ": a " + size + " panorama takes " + MemorySize(bytes) +
           " to read, more than the renderer's limit of " + MemorySize(kPanoramaMemoryLimitBytes);
}

// Some readers decode the whole picture while opening the file, before its size can be checked:
// their headers are read here first. GIF's logical screen is the picture's size; its reader
// holds 4 bytes a texel, the renderer 3.
void CheckSizeBeforeOpening(const std::string &readable, const std::string &path) {
    unsigned char header[10] = {};
    const int fd = open(readable.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : read(fd, header, sizeof header);
    if (fd >= 0) {
        close(fd);
    }
    if (got == static_cast<ssize_t>(sizeof header) &&
        (std::memcmp(header, "GIF87a", 6) == 0 || std::memcmp(header, "GIF89a", 6) == 0)) {
        const double width = header[6] | header[7] << 8;
        const double height = header[8] | header[9] << 8;
        const double bytes = width * height * (3 + 4);
        if (bytes > kPanoramaMemoryLimitBytes) {
            throw ImageError(PanoramaTooLarge(path, width, height, bytes));
        }
    }
}

// The picture a file holds: its display window, with its data window placed in it, where the
// format has a display window that is the picture (OpenEXR's); elsewhere an offset the file
// gives (a PNG's oFFs, a TIFF's page position) says where it is placed on a page, and the
// picture is the data window itself, as ffmpeg and viewers show it.
struct Picture {
    int x, y, width, height;
};
Picture PictureOf(const OIIO::ImageInput &in) {
    const OIIO::ImageSpec &spec = in.spec();
    if (std::strcmp(in.format_name(), "openexr") == 0 && spec.full_width > 0 &&
        spec.full_height > 0) {
        return {spec.full_x, spec.full_y, spec.full_width, spec.full_height};
    }
    return {spec.x, spec.y, spec.width, spec.height};
}

// What a file's texels become: 8 and 16-bit codes are kept as codes, decoded through a table of
// every code when they are sampled, exactly and far faster than through the transfer function;
// other types become floats.
Texels::Type KeptType(OIIO::TypeDesc format) {
    return format == OIIO::TypeDesc::UINT8    ? Texels::Type::kUint8
           : format == OIIO::TypeDesc::UINT16 ? Texels::Type::kUint16
                                              : Texels::Type::kFloat;
}

// How the file says its picture is shown (TIFF's and EXIF's orientation, a Radiance file
// stored bottom-up), as the image library reports it.
Orientation Oriented(const OIIO::ImageSpec &spec) {
    const int orientation = spec.get_int_attribute("Orientation", 1);
    return orientation >= 1 && orientation <= 8 ? static_cast<Orientation>(orientation)
                                                : Orientation::kAsStored;
}

} // namespace

// The image library's reader of the file, while it is open.
struct ImageFile::Still {
    std::unique_ptr<OIIO::ImageInput> in;
};

ImageFile::ImageFile(const std::string &path) : file_(path) {
    KeepLibraryThreadsOff();
    const std::string &readable = file_.readable();
    auto still = std::make_unique<Still>();
    CheckSizeBeforeOpening(readable, path);
    LibraryMessages libraryMessages(path);
    std::string thrown;
    try {
        // Colour as the file stores it: the library would otherwise multiply it by alpha,
        // which the renderer does not use.
        OIIO::ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1);
        still->in = OIIO::ImageInput::open(readable, &config);
    } catch (const std::bad_alloc &) {
        throw ImageError(path + ": out of memory while opening the panorama");
    } catch (const std::exception &e) {
        thrown = e.what();
    }
    if (!still->in) {
        std::string why = LibraryWhy(thrown, thrown.empty() ? "not an image" : thrown);
        if (why.find("could not find a format reader") != std::string::npos) {
            why = "neither an image OpenImageIO reads nor a movie FFmpeg's libraries read";
        }
        // A pipe's bytes were read from a copy, which the user never named.
        for (size_t at; readable != path && (at = why.find(readable)) != std::string::npos;) {
            why.replace(at, readable.size(), path);
        }
        throw ImageError(path + ": cannot read the image (" + why + ")");
    }
    still->in->threads(1);
    const OIIO::ImageSpec &spec = still->in->spec();
    const Picture picture = PictureOf(*still->in);
    const int fullWidth = picture.width, fullHeight = picture.height;
    if (fullWidth <= 0 || fullHeight <= 0 || spec.width <= 0 || spec.height <= 0) {
        throw ImageError(path + ": the image is empty (" + std::to_string(fullWidth) + "x" +
                         std::to_string(fullHeight) + ")");
    }
    const int kept = spec.nchannels >= 3 ? 3 : 1;
    const Texels::Type type = KeptType(spec.format);
    // A picture shown turned is held twice while it is turned.
    const int stored = Oriented(spec) == Orientation::kAsStored ? 1 : 2;
    const double bytes =
        static_cast<double>(fullWidth) * fullHeight * kept * Texels::valueBytes(type) * stored +
        static_cast<double>(spec.width) * spec.height * spec.nchannels * spec.format.size();
    if (bytes > kPanoramaMemoryLimitBytes) {
        throw ImageError(PanoramaTooLarge(path, fullWidth, fullHeight, bytes));
    }
    openingMessages_ = libraryMessages.lines();
    const bool swapped = SwapsSides(Oriented(spec));
    width_ = swapped ? fullHeight : fullWidth;
    height_ = swapped ? fullWidth : fullHeight;
    still_ = std::move(still);
}

ImageFile::~ImageFile() = default;

Texels ImageFile::read(ColourMode colour, ReadReport *report, const RowsToRead *only) {
    std::vector<std::string> messages = std::move(openingMessages_);
    openingMessages_.clear();
    if (!still_) {
        throw ImageError(path() + ": the image was read already");
    }
    if (std::strcmp(still_->in->format_name(), "png") == 0) {
        Texels texels;
        bool read = false;
        try {
            read = ReadPlainPng(file_.readable(), colour, &texels, only);
        } catch (const std::bad_alloc &) {
            throw ImageError(path() + ": out of memory while reading the panorama");
        }
        if (read) {
            still_.reset();
            if (report) {
                report->nonFiniteTexels = 0;
                report->libraryMessages = std::move(messages);
            }
            return texels;
        }
    }
    LibraryMessages libraryMessages(path());
    OIIO::ImageInput &in = *still_->in;
    const OIIO::ImageSpec &spec = in.spec();
    const Picture shown = PictureOf(in);
    const int fullWidth = shown.width, fullHeight = shown.height;
    const Orientation orientation = Oriented(spec);
    const std::string size = std::to_string(fullWidth) + "x" + std::to_string(fullHeight);
    Texels texels;
    texels.width = fullWidth;
    texels.height = fullHeight;
    // Grey (with or without alpha) is one channel; other channels past the third are dropped.
    texels.channels = spec.nchannels >= 3 ? 3 : 1;
    texels.type = KeptType(spec.format);
    const size_t samples = static_cast<size_t>(fullWidth) * fullHeight * texels.channels;
    // Texels the file's pixels leave uncovered are black; where they cover the picture, every
    // texel is written as it is read.
    const bool covered = spec.x <= shown.x && spec.y <= shown.y &&
                         spec.x + spec.width >= shown.x + fullWidth &&
                         spec.y + spec.height >= shown.y + fullHeight;
    try {
        texels.allocate(!covered);
        if (texels.type != Texels::Type::kFloat) {
            texels.decode = DecodeTable(texels.type == Texels::Type::kUint8 ? 8 : 16, colour);
        }
    } catch (const std::bad_alloc &) {
        throw ImageError(
            path() + ": out of memory for the " + size + " panorama (" +
            MemorySize(static_cast<double>(samples) * Texels::valueBytes(texels.type)) + ")");
    }
    const OIIO::TypeDesc fileType = texels.type == Texels::Type::kUint8    ? OIIO::TypeDesc::UINT8
                                    : texels.type == Texels::Type::kUint16 ? OIIO::TypeDesc::UINT16
                                                                           : OIIO::TypeDesc::FLOAT;
    // Other integer types are rare enough to be decoded through the transfer function itself.
    const bool otherCodes = texels.type == Texels::Type::kFloat && colour == ColourMode::kManaged &&
                            IsIntegral(spec.format);
    const int channels = texels.channels;
    const int left = spec.x - shown.x, top = spec.y - shown.y;
    const int firstColumn = std::max(0, -left);
    const int endColumn = std::min(spec.width, fullWidth - left);
    const size_t inTexel = spec.nchannels * fileType.size();
    long nonFinite = 0;
    auto place = [&](int y0, int y1, const unsigned char *rows) {
        for (int y = y0; y < y1; ++y) {
            if (top + y < 0 || top + y >= fullHeight || firstColumn >= endColumn) {
                continue;
            }
            const unsigned char *row = rows + static_cast<size_t>(y - y0) * spec.width * inTexel;
            const size_t at =
                (static_cast<size_t>(top + y) * fullWidth + left + firstColumn) * channels;
            // Codes laid out as kept are copied a row at a time.
            if (texels.type != Texels::Type::kFloat && spec.nchannels == channels) {
                const size_t count = static_cast<size_t>(endColumn - firstColumn) * inTexel;
                if (texels.type == Texels::Type::kUint8) {
                    std::memcpy(&texels.codes8[at], row + firstColumn * inTexel, count);
                } else {
                    std::memcpy(&texels.codes16[at], row + firstColumn * inTexel, count);
                }
                continue;
            }
            for (int x = firstColumn; x < endColumn; ++x) {
                const unsigned char *in = row + x * inTexel;
                const size_t out = at + static_cast<size_t>(x - firstColumn) * channels;
                switch (texels.type) {
                case Texels::Type::kUint8:
                    std::memcpy(&texels.codes8[out], in, channels);
                    break;
                case Texels::Type::kUint16:
                    std::memcpy(&texels.codes16[out], in, channels * 2);
                    break;
                case Texels::Type::kFloat: {
                    bool notFinite = false;
                    for (int c = 0; c < channels; ++c) {
                        float value;
                        std::memcpy(&value, in + c * 4, 4);
                        // One rule for every format: what is not a number of light is black.
                        if (!std::isfinite(value)) {
                            value = 0.0f;
                            notFinite = true;
                        } else if (otherCodes) {
                            value = SrgbToLinear(value);
                        }
                        texels.floats[out + c] = value;
                    }
                    nonFinite += notFinite ? 1 : 0;
                    break;
                }
                }
            }
        }
    };
    bool read = false;
    try {
        // A reader that hit a fault may still say it read the rows: its error says otherwise.
        read = ReadBands(in, fileType, place) && !in.has_error();
    } catch (const std::bad_alloc &) {
        throw ImageError(path() + ": out of memory while reading the " + size + " panorama");
    }
    if (!read) {
        throw ImageError(path() + ": cannot read the image (" +
                         LibraryWhy(in.geterror(), "no reason given") + ")");
    }
    still_.reset();
    try {
        OrientTexels(orientation, &texels);
    } catch (const std::bad_alloc &) {
        throw ImageError(path() + ": out of memory while turning the " + size +
                         " panorama as it is shown");
    }
    for (std::string &line : libraryMessages.lines()) {
        messages.push_back(std::move(line));
    }
    if (report) {
        report->nonFiniteTexels = nonFinite;
        report->libraryMessages = std::move(messages);
    }
    return texels;
}
