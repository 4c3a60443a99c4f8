#pragma once

#include "colour.h"
#include "image.h"

#include <functional>
#include <string>
#include <vector>

// A compression a format's writer offers, and the levels it takes after a colon (none when
// both are 0): zlib's level, JPEG's quality, DWA's.
struct CompressionChoice {
    const char *name;
    int lowestLevel = 0;
    int highestLevel = 0;
};

// How an output is written, chosen by its file name's extension.
struct OutputFormat {
    std::string plugin;    // OpenImageIO's name of the format
    std::vector<int> bits; // the bits per channel it can store, the default first
    bool alpha = false;    // whether it can store an alpha channel
    std::vector<CompressionChoice> compressions;
};

// Throws ImageError for an extension the renderer does not write.
OutputFormat FormatFor(const std::string &path);
// ".png, .jpg, .tif, .exr or .hdr": what FormatFor knows, for messages and help.
std::string KnownExtensions();

// "zip[:0-9]", "none, lzw, zip[:1-9] or packbits": a format's compressions as the command line
// gives them; empty for a format that offers no choice.
std::string CompressionChoices(const OutputFormat &format);
// Every format's, for help: "PNG zip[:0-9]; JPEG jpeg[:1-100] (quality); ...".
std::string CompressionHelp();
// Throws ImageError, listing the choices, for a compression NAME[:LEVEL] the format does not
// offer.
void CheckCompression(const OutputFormat &format, const std::string &extension,
                      const std::string &compression);

// An image's values as its file stores them, row by row from the top, each value in the
// machine's byte order: 8 or 16-bit integers, 16-bit halfs or 32-bit floats.
struct StoredValues {
    enum class Type { kUint8, kUint16, kHalf, kFloat };
    int width = 0;
    int height = 0;
    int channels = 3;
    Type type = Type::kUint8;
    Buffer<unsigned char> bytes;

    size_t valueBytes() const { return type == Type::kUint8 ? 1 : type == Type::kFloat ? 4 : 2; }
    size_t rowBytes() const { return static_cast<size_t>(width) * channels * valueBytes(); }
    unsigned char *row(int y) { return bytes.data() + rowBytes() * y; }
};

// Turns rendered pixels (3 floats, or 4 with alpha and the colour premultiplied by it) into the
// values a file of the format stores. Integer formats get sRGB-encoded values (managed colour)
// and unassociated alpha; float formats (16 bits: half) get linear values and premultiplied
// alpha; values beyond the largest half are stored as it, and counted. Without alpha in the
// format, the colour over black is written. Called from many threads at once.
class ValueConverter {
  public:
    ValueConverter(const OutputFormat &format, int bits, ColourMode colour, int pixelChannels);

    // Room for a width x height image's values; throws std::bad_alloc.
    StoredValues make(int width, int height) const;
    // One row of width pixels into out; returns the values clamped to the largest half.
    long convertRow(const float *pixels, int width, unsigned char *out) const;

  private:
    StoredValues::Type type_;
    ColourMode colour_;
    int pixelChannels_;
    int channels_;
    SrgbQuantizer quantizer_;
};

// The image in the format's file, to be written as it is, compressed as compression says
// (checked already; empty: the format's default), telling progress the fraction of rows
// encoded. Throws ImageError naming the file (name) and the cause.
std::vector<unsigned char> EncodeImage(const std::string &name, const StoredValues &values,
                                       const OutputFormat &format, ColourMode colour,
                                       const std::string &compression = "",
                                       const std::function<void(double)> &progress = {});

// Pixels converted and encoded in one step, on the calling thread.
std::vector<unsigned char> EncodeImage(const std::string &name, const Image &image,
                                       const OutputFormat &format, int bits, ColourMode colour,
                                       long *clampedToHalf = nullptr);
