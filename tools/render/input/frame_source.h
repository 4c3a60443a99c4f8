#pragma once

// What a frame reads: the built-in sky, one panorama for every frame, the file (or a cube map's
// six files) of the frame's number, or a movie's picture at the frame's time.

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
    PanoramaForm form;                // how the pictures cover the sphere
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
    const FrameInputs &inputs_;
    std::shared_ptr<const Environment> shared_;
};
