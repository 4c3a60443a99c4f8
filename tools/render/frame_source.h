#pragma once

// What a frame reads: the built-in sky, one panorama for every frame, the file of the frame's
// number (a name with #### or %04d), or a movie's picture at the frame's time.

#include "environment.h"
#include "image_read.h"
#include "options.h"
#include "plan.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Whether what a frame reads depends on its time: numbered panoramas and movies.
bool ReadsByTime(const std::string &environment);

class FrameSource {
  public:
    // frames are the run's, each with its time settled. A movie is opened here and every frame
    // is checked to fall within it, so that a frame past its end is refused before anything
    // renders; nothing else is read yet. warn receives what a read has to tell. Throws
    // ImageError.
    FrameSource(const RenderOptions &options, const std::vector<PlannedFrame> &frames,
                std::function<void(const std::string &)> warn);
    ~FrameSource();

    // What frame i looks at, read on the calling thread; the sky and a still panorama are read
    // once, for the first frame that asks, and shared by every frame. Throws ImageError naming
    // the file.
    std::shared_ptr<const Environment> read(size_t i);

  private:
    enum class Kind { kSky, kStill, kNumbered, kMovie };
    // The file frame i reads; empty for the sky.
    std::string fileOf(size_t i) const;
    std::shared_ptr<const Environment> readTexels(const std::string &file, int frame);

    Kind kind_;
    ColourMode colour_;
    Filter filter_;
    std::string environment_;
    std::vector<int> pictures_; // the file number or the movie's frame of each frame
    std::unique_ptr<ImageFile> movie_;
    std::shared_ptr<const Environment> shared_;
    std::function<void(const std::string &)> warn_;
};
