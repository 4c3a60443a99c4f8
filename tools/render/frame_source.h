#pragma once

// What a frame reads: the built-in sky, one panorama for every frame, the file of the frame's
// number (a name with #### or %04d), or a movie's picture at the frame's time.

#include "environment.h"
#include "image_read.h"
#include "plan.h"

#include <memory>
#include <string>
#include <vector>

class FrameSource {
  public:
    // The plan's frames, each with its time and what it reads settled; nothing is read yet.
    FrameSource(const RenderPlan &plan, ColourMode colour, Filter filter);
    ~FrameSource();

    // What frame i looks at, read on the calling thread; the sky and a still panorama are read
    // once, for the first frame that asks, and shared by every frame. What a read has to tell
    // is said as warnings. Throws ImageError naming the file.
    std::shared_ptr<const Environment> read(size_t i);

  private:
    std::shared_ptr<const Environment> readTexels(const std::string &file, int picture);

    InputKind kind_;
    PanoramaForm form_;
    ColourMode colour_;
    Filter filter_;
    std::vector<std::string> files_;   // the file each frame reads
    std::vector<int> pictures_;        // the movie's picture each frame shows
    std::shared_ptr<ImageFile> movie_; // the plan's movie, null for other inputs
    std::shared_ptr<const Environment> shared_;
};
