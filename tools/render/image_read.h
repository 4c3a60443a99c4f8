#pragma once

#include "colour.h"
#include "image_error.h"
#include "texels.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a read that worked has to tell: texels that were not finite numbers (NaN, infinite),
// and what the format's library said, each line a message, which it would otherwise print on
// its own.
struct ReadReport {
    long nonFiniteTexels = 0;
    std::vector<std::string> libraryMessages;
};

class MovieReader;

// An image file opened for reading, with every check made that can be made before its pixels
// are read: the file can be opened, is not a directory or a device, is an image, is not empty,
// and fits the memory limit. A pipe or FIFO is read once, into a temporary file. A movie holds
// frames, counted from 0; any other image is one picture. Throws ImageError naming the file and
// the cause.
class ImageFile {
  public:
    enum class Holds { kPicture, kMovie };
    // videoStream: a movie's video stream to read, as MovieReader takes it.
    explicit ImageFile(const std::string &path, Holds holds = Holds::kPicture,
                       std::optional<int> videoStream = std::nullopt);
    ~ImageFile();
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    const std::string &path() const { return path_; }
    // What FFmpeg's or the image library's readers open: the file, or a pipe's copy of it.
    const std::string &readable() const { return readable_; }
    // The movie's pictures and their times; null for an image that is not a movie.
    const MovieReader *movie() const { return movie_.get(); }

    // Reads the picture (a movie's picture, counted from 0; 0 for any other image) into texels as
    // the file stores them: grey stays one channel, alpha is dropped, other channel counts keep the
    // first three. Managed colour decodes integer images' codes as sRGB values into linear
    // light; float images are linear already. The picture is the file's display window, with
    // its data window placed in it and black elsewhere; tiled files read like the others. Values
    // that are not finite are read as 0. Throws ImageError naming the file and the cause.
    Texels read(int picture, ColourMode colour, ReadReport *report = nullptr);

  private:
    struct Still;
    std::string path_;
    std::string readable_;
    std::unique_ptr<Still> still_;
    std::unique_ptr<MovieReader> movie_;
    std::vector<std::string> openingMessages_;
};
