#pragma once

#include "base/colour.h"
#include "base/image_error.h"
#include "base/row_span.h"
#include "base/texels.h"
#include "input/readable_file.h"

#include <memory>
#include <string>
#include <vector>

// What a read that worked has to tell: texels that were not finite numbers (NaN, infinite),
// and what the format's library said, each line a message, which it would otherwise print on
// its own.
struct ReadReport {
    long nonFiniteTexels = 0;
    std::vector<std::string> libraryMessages;
};

// An image file opened for reading, with every check made that can be made before its pixels
// are read: the file can be opened, is not a directory or a device, is an image, is not empty,
// and fits the memory limit. A pipe or FIFO is read once, into a temporary file. Throws
// ImageError naming the file and the cause.
class ImageFile {
  public:
    explicit ImageFile(const std::string &path);
    ~ImageFile();
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    const std::string &path() const { return file_.path(); }
    // The picture's size as it is shown, turned as its orientation says.
    int width() const { return width_; }
    int height() const { return height_; }

    // Reads the picture into texels as the file stores them: grey stays one channel, alpha is
    // dropped, other channel counts keep the first three; colour as stored, not multiplied by
    // alpha. Managed colour decodes integer images' codes as sRGB values into linear light;
    // float images are linear already. The picture is as viewers show it: turned as its
    // orientation says; an OpenEXR file's display window, with its data window placed in it and
    // black elsewhere; tiled files read like the others. Values that are not finite are read as
    // 0. With only, rows past the last one only names may be left black, not decoded, when the
    // picture has only's size (the renderer's own PNG reader stops there). Read once. Throws
    // ImageError naming the file and the cause.
    Texels read(ColourMode colour, ReadReport *report = nullptr, const RowsToRead *only = nullptr);

  private:
    struct Still;
    ReadableFile file_;
    std::unique_ptr<Still> still_;
    std::vector<std::string> openingMessages_;
    int width_ = 0, height_ = 0;
};
