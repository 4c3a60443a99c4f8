#include "image_io.h"

#include "common/output_file.h"
#include "common/text.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/half.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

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

// A file of the renderer's own in the system's temporary folder, removed when it goes, or by a
// terminating signal.
class TemporaryFile {
  public:
    // Throws ImageError naming what for.
    TemporaryFile(const std::string &what, const std::string &suffix) {
        const char *folder = std::getenv("TMPDIR");
        path_ = std::string(folder && *folder ? folder : "/tmp") + "/orvalen-XXXXXX" + suffix;
        fd_ = mkstemps(&path_[0], static_cast<int>(suffix.size()));
        if (fd_ < 0) {
            throw ImageError(what + ": cannot make a temporary file (" + std::strerror(errno) +
                             ")");
        }
        common::RegisterTemporary(path_);
    }
    ~TemporaryFile() {
        closeFile();
        unlink(path_.c_str());
        common::UnregisterTemporary(path_);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const std::string &path() const { return path_; }
    int fd() const { return fd_; }
    void closeFile() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    std::string path_;
    int fd_ = -1;
};

// The bytes of a file written by name.
std::vector<unsigned char> BytesOf(const TemporaryFile &file, const std::string &name) {
    std::vector<unsigned char> bytes;
    const int fd = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<unsigned char> buffer(1 << 20);
    ssize_t got = fd < 0 ? -1 : 0;
    while (fd >= 0 && (got = read(fd, buffer.data(), buffer.size())) > 0) {
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    const int error = errno;
    if (fd >= 0) {
        close(fd);
    }
    if (got < 0) {
        throw ImageError(name + ": cannot write (" + std::strerror(error) + ")");
    }
    return bytes;
}

// Some of the format libraries print their own lines on standard error (libpng does). While
// one of these lives, standard error goes to a temporary file instead, so that what they say
// comes out as the renderer's own message, or not at all where the renderer's error names the
// cause. Only the calling thread may print meanwhile.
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
        std::string text;
        const std::vector<unsigned char> bytes = BytesOf(file_, file_.path());
        text.assign(bytes.begin(), bytes.end());
        std::istringstream in(text);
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
    TemporaryFile file_;
    int saved_ = -1;
};

std::string PanoramaTooLarge(const std::string &path, double width, double height, double bytes) {
    char size[48];
    std::snprintf(size, sizeof size, "%.0fx%.0f", width, height);
    return path + ": a " + size + " panorama takes " + Size(bytes) +
           " to read, more than the renderer's limit of " + Size(kPanoramaMemoryLimitBytes);
}

// Some readers decode the whole picture while opening the file, before its size can be checked:
// their headers are read here first. GIF's logical screen is the picture's size; its reader
// holds 4 bytes a texel.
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
        const double bytes = width * height * (3 * sizeof(float) + 4);
        if (bytes > kPanoramaMemoryLimitBytes) {
            throw ImageError(PanoramaTooLarge(path, width, height, bytes));
        }
    }
}

// A panorama that is not a regular file (a pipe, a FIFO) can be read only once, while the image
// library opens a file once for each format it tries: it is copied to a temporary file first,
// within the size limit.
void CopyStream(const std::string &path, TemporaryFile &copy) {
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = in < 0 ? errno : 0;
    double copied = 0.0;
    std::vector<char> buffer(1 << 20);
    while (!error) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        copied += static_cast<double>(got);
        if (copied > kPanoramaMemoryLimitBytes) {
            close(in);
            throw ImageError(path + ": the stream is larger than the renderer's limit of " +
                             Size(kPanoramaMemoryLimitBytes) + " for a panorama");
        }
        if (write(copy.fd(), buffer.data(), static_cast<size_t>(got)) != got) {
            error = errno ? errno : EIO;
        }
    }
    if (in >= 0) {
        close(in);
    }
    copy.closeFile();
    if (error) {
        throw ImageError(path + ": cannot read (" + std::strerror(error) + ")");
    }
}

} // namespace

Image ReadImage(const std::string &path, ColourMode colour, ReadReport *report) {
    KeepLibraryThreadsOff();
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        throw ImageError(path + ": cannot open (" + std::strerror(errno) + ")");
    }
    if (S_ISDIR(info.st_mode)) {
        throw ImageError(path + ": is a directory, not an image");
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        throw ImageError(path + ": is a device, not an image");
    }
    std::unique_ptr<TemporaryFile> copy;
    if (!S_ISREG(info.st_mode)) {
        copy = std::make_unique<TemporaryFile>(path, "");
        CopyStream(path, *copy);
    }
    const std::string &readable = copy ? copy->path() : path;
    // Opened here first, so that a file that cannot be read gets the system's reason.
    const int probe = open(readable.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        throw ImageError(path + ": cannot open (" + std::strerror(errno) + ")");
    }
    close(probe);
    CheckSizeBeforeOpening(readable, path);
    LibraryMessages libraryMessages(path);
    std::unique_ptr<OIIO::ImageInput> in;
    std::string thrown;
    try {
        in = OIIO::ImageInput::open(readable);
    } catch (const std::bad_alloc &) {
        throw ImageError(path + ": out of memory while opening the panorama");
    } catch (const std::exception &e) {
        thrown = e.what();
    }
    if (!in) {
        throw ImageError(path + ": cannot read the image (" +
                         Why(thrown, thrown.empty() ? "not an image" : thrown) + ")");
    }
    in->threads(1);
    const OIIO::ImageSpec &spec = in->spec();
    // The picture is the display window; the file's pixels (its data window) are placed in it,
    // and what they leave uncovered is black.
    const int fullWidth = spec.full_width > 0 ? spec.full_width : spec.width;
    const int fullHeight = spec.full_height > 0 ? spec.full_height : spec.height;
    const std::string size = std::to_string(fullWidth) + "x" + std::to_string(fullHeight);
    if (fullWidth <= 0 || fullHeight <= 0 || spec.width <= 0 || spec.height <= 0) {
        throw ImageError(path + ": the image is empty (" + size + ")");
    }
    const double texels = static_cast<double>(fullWidth) * fullHeight;
    const double bytes = texels * 3 * sizeof(float) + static_cast<double>(spec.width) *
                                                          spec.height * spec.nchannels *
                                                          spec.format.size();
    if (bytes > kPanoramaMemoryLimitBytes) {
        throw ImageError(PanoramaTooLarge(path, fullWidth, fullHeight, bytes));
    }
    Image image;
    image.width = fullWidth;
    image.height = fullHeight;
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
    const int left = spec.x - spec.full_x, top = spec.y - spec.full_y;
    const int firstColumn = std::max(0, -left);
    const int endColumn = std::min(spec.width, fullWidth - left);
    long nonFinite = 0;
    auto place = [&](int y0, int y1, const unsigned char *rows) {
        for (int y = y0; y < y1; ++y) {
            if (top + y < 0 || top + y >= fullHeight) {
                continue;
            }
            const unsigned char *row =
                rows + static_cast<size_t>(y - y0) * spec.width * spec.nchannels * type.size();
            for (int x = firstColumn; x < endColumn; ++x) {
                float *out = image.pixel(left + x, top + y);
                bool notFinite = false;
                for (int c = 0; c < 3; ++c) {
                    const size_t at = static_cast<size_t>(x) * spec.nchannels + (used == 3 ? c : 0);
                    float value;
                    if (eightBits) {
                        value = decode[row[at]];
                    } else if (codes) {
                        std::uint16_t word;
                        std::memcpy(&word, row + at * 2, 2);
                        value = decode[word];
                    } else {
                        std::memcpy(&value, row + at * 4, 4);
                        // One rule for every format: what is not a number of light is black.
                        if (!std::isfinite(value)) {
                            value = 0.0f;
                            notFinite = true;
                        } else if (otherCodes) {
                            value = SrgbToLinear(value);
                        }
                    }
                    out[c] = value;
                }
                nonFinite += notFinite ? 1 : 0;
            }
        }
    };
    bool read = false;
    try {
        // A reader that hit a fault may still say it read the rows: its error says otherwise.
        read = ReadBands(*in, type, place) && !in->has_error();
    } catch (const std::bad_alloc &) {
        throw ImageError(path + ": out of memory while reading the " + size + " panorama");
    }
    if (!read) {
        throw ImageError(path + ": cannot read the image (" +
                         Why(in->geterror(), "no reason given") + ")");
    }
    if (report) {
        report->nonFiniteTexels = nonFinite;
        report->libraryMessages = libraryMessages.lines();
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
    // Standard output takes PNG unless its name says otherwise, as in exr:-.
    const std::string extension = path == "-"                      ? "png"
                                  : common::IsStandardOutput(path) ? path.substr(0, path.size() - 2)
                                                                   : Extension(path);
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

std::vector<unsigned char> EncodeImage(const std::string &name, const Image &image,
                                       const OutputFormat &format, int bits, ColourMode colour,
                                       int threads, const std::function<void(double)> &progress,
                                       long *clampedToHalf) {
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

    // Every format is written to memory, and TIFF, whose writer cannot finish a file in memory,
    // to a temporary file: TIFF and OpenEXR seek back in what they wrote, which a pipe cannot
    // do, and libjpeg ends the process on a failed write. Only the renderer's own write of the
    // finished bytes can fail, and it names the file and the cause.
    std::vector<unsigned char> bytes;
    // The proxy outlives the writer, whose destructor may still write to it.
    OIIO::Filesystem::IOVecOutput memory(bytes);
    std::unique_ptr<TemporaryFile> byName;
    if (format.plugin == "tiff") {
        byName = std::make_unique<TemporaryFile>(name, ".tif");
        byName->closeFile();
    }
    auto out = OIIO::ImageOutput::create(format.plugin);
    auto fail = [&] {
        throw ImageError(name + ": cannot write (" +
                         Why(out ? out->geterror() : "", "no writer for " + format.plugin) + ")");
    };
    if (!out || (byName ? !out->open(byName->path(), spec)
                        : !out->set_ioproxy(&memory) || !out->open(name, spec))) {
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
    constexpr float kLargestHalf = 65504.0f;
    std::atomic<long> clamped{0};
    // Rows are turned into the file's values on every thread the render had, a band at a time,
    // while the compression that follows is the format library's, on one.
    auto convertRows = [&](int y0, int yEnd, int rowBase) {
        long clampedHere = 0;
        for (int y = y0; y < yEnd; ++y) {
            unsigned char *row = &rows[(y - rowBase) * rowBytes];
            for (int x = 0; x < image.width; ++x) {
                const float *in = image.pixel(x, y);
                const float alpha = image.channels == 4 ? in[3] : 1.0f;
                for (int c = 0; c < channels; ++c) {
                    float value = in[c];
                    const size_t at = static_cast<size_t>(x) * channels + c;
                    if (type == OIIO::TypeDesc::HALF) {
                        // Light beyond the largest half would become infinite.
                        if (std::fabs(value) > kLargestHalf) {
                            value = std::copysign(kLargestHalf, value);
                            ++clampedHere;
                        }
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
        clamped += clampedHere;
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
            if (!out->write_scanline(y, 0, type, &rows[(y - y0) * rowBytes])) {
                fail();
            }
        }
        if (progress) {
            progress(static_cast<double>(y1) / image.height);
        }
    }
    if (!out->close()) {
        fail();
    }
    out.reset();
    if (clampedToHalf) {
        *clampedToHalf = clamped;
    }
    return byName ? BytesOf(*byName, name) : bytes;
}
