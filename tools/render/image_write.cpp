/*
 * Chooses an output format from a file name, checks a compression text against that format's
 * table, turns float pixels into the exact values a file stores, and encodes those values with
 * OpenImageIO into bytes. The kFormats table feeds FormatFor, KnownExtensions, CompressionChoices,
 * CompressionHelp and CheckCompression. ValueConverter fixes the stored type and channel count
 * from the format and bits; make sizes a StoredValues buffer for them and convertRow fills it one
 * row at a time. EncodeImage then hands those rows unchanged to the library, one scanline per
 * call, writing to memory or, for TIFF, to a temporary file that is read back once the writer is
 * closed.
 */
#include "image_write.h"

#include "common/output_file.h"
#include "common/plain_numbers.h"
#include "common/text.h"
#include "image_library.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/half.h>
#include <OpenImageIO/imageio.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The first extension is the one named in help and messages; the second is null when there is no
// other spelling.
struct KnownFormat {
    const char *extensions[2];
    const char *title; // as help names it
    OutputFormat format;
};

// Each compression choice has a name and, where a range is given, the lowest and highest level
// allowed after a colon; HDR's empty list makes CheckCompression refuse any compression text for
// it.
const KnownFormat kFormats[] = {
    {{"png", nullptr}, "PNG", {"png", {8, 16}, true, {{"zip", 0, 9}}}},
    {{"jpg", "jpeg"}, "JPEG", {"jpeg", {8}, false, {{"jpeg", 1, 100}}}},
    {{"tif", "tiff"},
     "TIFF",
     {"tiff", {8, 16, 32}, true, {{"none"}, {"lzw"}, {"zip", 1, 9}, {"packbits"}}}},
    {{"exr", nullptr},
     "EXR",
     {"openexr",
      {16, 32},
      true,
      {{"none"},
       {"rle"},
       {"zips", 1, 9},
       {"zip", 1, 9},
       {"piz"},
       {"pxr24"},
       {"b44"},
       {"b44a"},
       {"dwaa", 1, 1000},
       {"dwab", 1, 1000}}}},
    {{"hdr", nullptr}, "HDR", {"hdr", {32}, false, {}}},
};

// A choice with levels reads as "zip[:1-9]"; one whose highestLevel is not positive reads as its
// bare name, such as "lzw".
std::string ChoiceText(const CompressionChoice &choice) {
    return std::string(choice.name) + (choice.highestLevel > 0
                                           ? "[:" + std::to_string(choice.lowestLevel) + "-" +
                                                 std::to_string(choice.highestLevel) + "]"
                                           : "");
}

// kFloat, and any value outside the listed cases, ends up as FLOAT after the switch.
OIIO::TypeDesc LibraryType(StoredValues::Type type) {
    switch (type) {
    case StoredValues::Type::kUint8:
        return OIIO::TypeDesc::UINT8;
    case StoredValues::Type::kUint16:
        return OIIO::TypeDesc::UINT16;
    case StoredValues::Type::kHalf:
        return OIIO::TypeDesc::HALF;
    case StoredValues::Type::kFloat:
        break;
    }
    return OIIO::TypeDesc::FLOAT;
}

bool IsIntegerType(StoredValues::Type type) {
    return type == StoredValues::Type::kUint8 || type == StoredValues::Type::kUint16;
}

} // namespace

// Only the first extension of each entry is listed, so ".jpeg" and ".tiff" are accepted by
// FormatFor but never offered here.
std::string KnownExtensions() {
    std::vector<std::string> extensions;
    for (const KnownFormat &known : kFormats) {
        extensions.push_back(std::string(".") + known.extensions[0]);
    }
    return common::JoinedList(extensions);
}

// "-" alone gives png; a standard-output name such as "exr:-" loses its last two characters and
// leaves "exr". Anything that matches no entry throws.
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

// HDR's empty list gives an empty text rather than whatever JoinedList makes of no words.
std::string CompressionChoices(const OutputFormat &format) {
    std::vector<std::string> words;
    for (const CompressionChoice &choice : format.compressions) {
        words.push_back(ChoiceText(choice));
    }
    return words.empty() ? "" : common::JoinedList(words);
}

// Formats with no choices are skipped, and entries are joined by "; ", with a remark after JPEG's
// that its level is the quality.
std::string CompressionHelp() {
    std::string text;
    for (const KnownFormat &known : kFormats) {
        if (!known.format.compressions.empty()) {
            text += (text.empty() ? "" : "; ") + std::string(known.title) + " " +
                    CompressionChoices(known.format) +
                    (known.format.plugin == "jpeg" ? " (the level is the quality)" : "");
        }
    }
    return text;
}

// Only the name before the first colon selects the choice, and a name alone is always accepted. A
// level must be plain whole text of at most five characters within the range: "dwaa:45" passes for
// .exr, while "zip:12" for .png throws "'zip:12' is not zip[:0-9] for .png". A level given to a
// choice without a range also throws. An unknown name throws with every choice listed.
void CheckCompression(const OutputFormat &format, const std::string &extension,
                      const std::string &compression) {
    if (format.compressions.empty()) {
        throw ImageError("." + extension + " offers no choice of compression");
    }
    const size_t colon = compression.find(':');
    const std::string name = compression.substr(0, colon);
    for (const CompressionChoice &choice : format.compressions) {
        if (name != choice.name) {
            continue;
        }
        if (colon == std::string::npos) {
            return;
        }
        const std::string level = compression.substr(colon + 1);
        if (choice.highestLevel > 0 && common::IsPlainWhole(level)) {
            const long value = std::strtol(level.c_str(), nullptr, 10);
            if (level.size() <= 5 && value >= choice.lowestLevel && value <= choice.highestLevel) {
                return;
            }
        }
        throw ImageError("'" + compression + "' is not " + ChoiceText(choice) + " for ." +
                         extension);
    }
    throw ImageError("." + extension + " offers " + CompressionChoices(format) + ", not '" +
                     compression + "'");
}

// 8 bits store bytes; 16 bits store half for OpenEXR and 16-bit codes elsewhere; any other count
// stores floats. Alpha is kept only when the format can hold it, and the quantizer is only used
// for integer types.
ValueConverter::ValueConverter(const OutputFormat &format, int bits, ColourMode colour,
                               int pixelChannels)
    : type_(bits == 8    ? StoredValues::Type::kUint8
            : bits == 16 ? (format.plugin == "openexr" ? StoredValues::Type::kHalf
                                                       : StoredValues::Type::kUint16)
                         : StoredValues::Type::kFloat),
      colour_(colour), pixelChannels_(pixelChannels), channels_(format.alpha ? pixelChannels : 3),
      quantizer_(bits == 16 ? 16 : 8) {}

// resize zero-fills, so every byte starts at 0 before convertRow writes the rows.
StoredValues ValueConverter::make(int width, int height) const {
    StoredValues values;
    values.width = width;
    values.height = height;
    values.channels = channels_;
    values.type = type_;
    values.bytes.resize(values.rowBytes() * height);
    return values;
}

// Returns how many values were clamped to the largest half, which can only happen for the half
// type; every other path returns 0. The row must hold width × channels_ values of the stored type.
long ValueConverter::convertRow(const float *pixels, int width, unsigned char *row) const {
    // The common case, sRGB codes of colour without alpha, as one run of values.
    if (colour_ == ColourMode::kManaged && pixelChannels_ == 3 && channels_ == 3 &&
        IsIntegerType(type_)) {
        const size_t count = static_cast<size_t>(width) * 3;
        if (type_ == StoredValues::Type::kUint8) {
            for (size_t i = 0; i < count; ++i) {
                row[i] = static_cast<unsigned char>(quantizer_.code(pixels[i]));
            }
        } else {
            for (size_t i = 0; i < count; ++i) {
                const std::uint16_t word = static_cast<std::uint16_t>(quantizer_.code(pixels[i]));
                std::memcpy(row + i * 2, &word, 2);
            }
        }
        return 0;
    }
    constexpr float kLargestHalf = 65504.0f;
    // Scales codes that bypass the sRGB quantizer, such as alpha or unmanaged colour.
    const double full = type_ == StoredValues::Type::kUint16 ? 65535.0 : 255.0;
    long clamped = 0;
    for (int x = 0; x < width; ++x) {
        const float *in = pixels + static_cast<size_t>(x) * pixelChannels_;
        // Pixels without alpha count as opaque. When the format drops alpha, the colour is written
        // unchanged, and that colour is what the pixel shows over black.
        const float alpha = pixelChannels_ == 4 ? in[3] : 1.0f;
        for (int c = 0; c < channels_; ++c) {
            float value = in[c];
            const size_t at = static_cast<size_t>(x) * channels_ + c;
            switch (type_) {
            case StoredValues::Type::kHalf: {
                // Light beyond the largest half would become infinite.
                if (std::fabs(value) > kLargestHalf) {
                    value = std::copysign(kLargestHalf, value);
                    ++clamped;
                }
                const Imath::half narrow(value);
                std::memcpy(row + at * 2, &narrow, 2);
                break;
            }
            case StoredValues::Type::kFloat:
                std::memcpy(row + at * 4, &value, 4);
                break;
            case StoredValues::Type::kUint8:
            case StoredValues::Type::kUint16: {
                // Integer formats store colour unassociated from alpha.
                if (c < 3 && channels_ == 4) {
                    // Premultiplied colour is divided back out: 0.25 with alpha 0.5 is stored as
                    // 0.5. Fully transparent pixels store black.
                    value = alpha > 0.0f ? value / alpha : 0.0f;
                }
                std::uint32_t code;
                if (c < 3 && colour_ == ColourMode::kManaged) {
                    code = quantizer_.code(value);
                } else {
                    // The value is clamped to 0–1 before scaling: 0.5 at 8 bits is 127.5, which
                    // lround makes 128.
                    code = static_cast<std::uint32_t>(
                        std::lround(std::fmin(1.0, std::fmax(0.0, value)) * full));
                }
                if (type_ == StoredValues::Type::kUint16) {
                    const std::uint16_t word = static_cast<std::uint16_t>(code);
                    std::memcpy(row + at * 2, &word, 2);
                } else {
                    row[at] = static_cast<unsigned char>(code);
                }
                break;
            }
            }
        }
    }
    return clamped;
}

// The values are written exactly as they are, so their type and channels must come from a
// ValueConverter made for this format. An empty compression text picks each format's default; any
// other text goes to the library unchanged.
std::vector<unsigned char> EncodeImage(const std::string &name, const StoredValues &values,
                                       const OutputFormat &format, ColourMode colour,
                                       const std::string &compression,
                                       const std::function<void(double)> &progress) {
    KeepLibraryThreadsOff();
    const OIIO::TypeDesc type = LibraryType(values.type);
    const bool integral = IsIntegerType(values.type);
    OIIO::ImageSpec spec(values.width, values.height, values.channels, type);
    if (values.channels == 4) {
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
    if (format.plugin == "png" && compression.empty()) {
        // zlib's fastest level with the Sub filter: a third of the time of the defaults, for a
        // file a fifth larger.
        spec.attribute("png:compressionLevel", 1);
        spec.attribute("png:filter", 0x10);
    } else if (format.plugin == "png") {
        // zip or zip:LEVEL, with libpng's own choice of filters for each row.
        const size_t colon = compression.find(':');
        // "zip" with no level gives zlib's level 6; "zip:3" gives 3, and atoi reads the digits
        // after the colon.
        spec.attribute("png:compressionLevel",
                       colon == std::string::npos ? 6 : std::atoi(compression.c_str() + colon + 1));
    } else if (format.plugin == "jpeg") {
        spec.attribute("compression", compression.empty() ? "jpeg:95" : compression);
    } else if (format.plugin == "tiff" || format.plugin == "openexr") {
        // The library takes the names and levels as they are given.
        spec.attribute("compression", compression.empty() ? "zip" : compression);
    }

    // Every format is written to memory, and TIFF, whose writer cannot finish a file in memory,
    // to a temporary file: TIFF and OpenEXR seek back in what they wrote, which a pipe cannot
    // do, and libjpeg ends the process on a failed write. Only the renderer's own write of the
    // finished bytes can fail, and it names the file and the cause.
    std::vector<unsigned char> bytes;
    // The proxy outlives the writer, whose destructor may still write to it.
    OIIO::Filesystem::IOVecOutput memory(bytes);
    std::unique_ptr<common::TemporaryFile> byName;
    if (format.plugin == "tiff") {
        // Closed here because the TIFF writer opens the file again by its path.
        byName = std::make_unique<common::TemporaryFile>(name, ".tif");
        byName->closeFile();
    }
    auto out = OIIO::ImageOutput::create(format.plugin);
    auto fail = [&] {
        throw ImageError(name + ": cannot write (" +
                         LibraryWhy(out ? out->geterror() : "", "no writer for " + format.plugin) +
                         ")");
    };
    // The proxy must be set before open, or the writer would open the file named name directly.
    if (!out || (byName ? !out->open(byName->path(), spec)
                        : !out->set_ioproxy(&memory) || !out->open(name, spec))) {
        fail();
    }
    // One thread, so the writer never starts threads of its own.
    out->threads(1);
    // The values are the ones the file stores, so the library converts nothing.
    const size_t rowBytes = values.rowBytes();
    constexpr int kProgressRows = 64;
    for (int y = 0; y < values.height; ++y) {
        if (!out->write_scanline(y, 0, type, values.bytes.data() + rowBytes * y)) {
            fail();
        }
        // Progress is reported every 64 rows and once more after the last row: with 100 rows it
        // reports 0.64 and then 1.0.
        if (progress && ((y + 1) % kProgressRows == 0 || y + 1 == values.height)) {
            progress(static_cast<double>(y + 1) / values.height);
        }
    }
    if (!out->close()) {
        fail();
    }
    // The writer is destroyed before the file is read back, so that anything its destructor still
    // writes is included.
    out.reset();
    if (!byName) {
        return bytes;
    }
    // A failed read back is reported with the errno it leaves.
    if (!byName->readBack(&bytes)) {
        throw ImageError(name + ": cannot write (" + std::strerror(errno) + ")");
    }
    return bytes;
}

// The whole image is converted into one buffer before encoding, so memory holds both the pixels
// and the stored values. The clamp count covers every row.
std::vector<unsigned char> EncodeImage(const std::string &name, const Image &image,
                                       const OutputFormat &format, int bits, ColourMode colour,
                                       long *clampedToHalf) {
    const ValueConverter converter(format, bits, colour, image.channels);
    StoredValues values = converter.make(image.width, image.height);
    long clamped = 0;
    for (int y = 0; y < image.height; ++y) {
        clamped += converter.convertRow(image.pixel(0, y), image.width, values.row(y));
    }
    if (clampedToHalf) {
        *clampedToHalf = clamped;
    }
    return EncodeImage(name, values, format, colour);
}
