#pragma once

// What a frame reads: the built-in sky, one panorama for every frame, the file (or a cube map's
// six files) of the frame's number, or a movie's picture at the frame's time.

#include "input/image_read.h"
#include "input/movie_read.h"
#include "map/environment.h"

#include <memory>
#include <string>
#include <vector>

// What one frame reads.
struct FrameInput {
    // The panorama's file, or a cube map's six faces in kFaceLetters order; none for the sky.
    std::vector<std::string> files;
    std::string name; // the file, or the six faces' name with its place for the face
    int picture = 0;  // the movie's picture it shows
};

// What a run's frames read, as the plan settles it.
struct FrameInputs {
    std::vector<FrameInput> frames;
    bool shared = false;              // every frame reads the same picture, read once
    std::shared_ptr<MovieFile> movie; // the frames show its pictures; null for files
    // The first frame's file, opened by the plan to learn its size: read from here rather than
    // opened again, as a pipe can be read only once. Null when the plan opened none.
    std::shared_ptr<ImageFile> opened;
    PanoramaForm form; // how the pictures cover the sphere
    ColourMode colour = ColourMode::kManaged;
    Filter filter = Filter::kBilinear;
};

class FrameSource {
  public:
    // Nothing is read yet.
    explicit FrameSource(const FrameInputs &inputs);
    ~FrameSource();

    // What frame i looks at, read on the calling thread; the sky and a shared panorama are read
    // once, for the first frame that asks, and shared by every frame. An equirect picture of
    // only's size may have only the rows only names decoded, the others black. What a read has
    // to tell is said as warnings. Throws ImageError naming the file.
    std::shared_ptr<const Environment> read(size_t i, const RowsToRead *only = nullptr);

  private:
    // A file's texels, what its read has to tell said.
    Texels readFile(const std::string &file, const RowsToRead *only = nullptr);

    const FrameInputs &inputs_;
    std::shared_ptr<ImageFile> opened_; // the plan's opened file until it is read
    std::shared_ptr<const Environment> shared_;
    bool noted_ = false; // a picture was formed, and what its forming had to tell said
};
