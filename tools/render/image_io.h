#pragma once

#include "colour.h"
#include "image.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// An image that cannot be read or written; the text names the file and the cause.
class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The most memory a panorama may take while it is read: 12 bytes a texel for the colours as
// floats, and the file's own texels as the reader holds them (16384 by 8192 in 8-bit RGB takes
// 1.9 GiB).
constexpr double kPanoramaMemoryLimitBytes = 2.0 * 1024 * 1024 * 1024;

// What a read that worked has to tell: texels that were not finite numbers (NaN, infinite),
// and what the format's library said, each line a message, which it would otherwise print on
// its own.
struct ReadReport {
    long nonFiniteTexels = 0;
    std::vector<std::string> libraryMessages;
};

// Reads an image in any format OpenImageIO reads (PNG, JPEG, TIFF, OpenEXR, Radiance HDR and
// more) into RGB floats: grey is spread, alpha dropped. Managed colour turns integer images'
// sRGB values into linear light; float images are linear already. The size in the file's
// header is checked against the memory limit before anything is allocated. The image is the
// file's display window, with its data window placed in it and black elsewhere; tiled files
// read like the others. Values that are not finite are read as 0. A pipe or FIFO is read once,
// into a temporary file; a device is refused.
Image ReadImage(const std::string &path, ColourMode colour, ReadReport *report = nullptr);

// How an output is written, chosen by its file name's extension.
struct OutputFormat {
    std::string plugin;    // OpenImageIO's name of the format
    std::vector<int> bits; // the bits per channel it can store, the default first
    bool alpha = false;    // whether it can store an alpha channel
};

// Throws ImageError for an extension the renderer does not write.
OutputFormat FormatFor(const std::string &path);
// ".png, .jpg, .tif, .exr or .hdr": what FormatFor knows, for messages and help.
std::string KnownExtensions();

// The image in the format's file, to be written as it is, telling progress the fraction of
// rows encoded. The values are converted on up to threads threads. Integer formats get
// sRGB-encoded values (managed colour) and unassociated alpha; float formats (16 bits: half) get
// linear values and premultiplied alpha; values beyond the largest half are stored as it, and
// counted in clampedToHalf. Without alpha in the format, the colour over black is written.
// Throws ImageError naming the file (name) and the cause.
std::vector<unsigned char> EncodeImage(const std::string &name, const Image &image,
                                       const OutputFormat &format, int bits, ColourMode colour,
                                       int threads = 1,
                                       const std::function<void(double)> &progress = {},
                                       long *clampedToHalf = nullptr);
