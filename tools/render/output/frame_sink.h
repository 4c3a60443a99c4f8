#pragma once

// Where a run's frames go: image files, one a frame (or all to standard output), or one movie.
// The run hands each rendered frame to one sink, as OpenImageIO hands every format one
// ImageOutput; the render and the write do not ask which it is.

#include "base/colour.h"
#include "output/movie_write.h"
#include "output/output_format.h"
#include "output/stored_values.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The frames' outputs, as the plan settles them.
struct FrameOutputs {
    OutputFormat format;
    int bits = 8;
    ColourMode colour = ColourMode::kManaged;
    Compression compression;            // checked: the user's, or the format's default
    bool compressionGiven = false;      // the user chose it
    std::optional<MovieSettings> movie; // set when the frames go into one movie
    std::vector<std::string> files;     // each frame's file; a movie's or standard output's:
                                        // the same for every frame
};

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // Before frame i renders, from the render step, frames in order: an image's file is
    // opened, so that a place that cannot be written fails before the work. Throws
    // common::FileError.
    virtual void open(size_t i) = 0;
    // Frame i's values into its output, telling progress the fraction written; frames in
    // order, from the write step. Throws ImageError or common::FileError naming the file.
    virtual void write(size_t i, StoredValues values,
                       const std::function<void(double)> &progress) = 0;
    // Once every frame is written: a movie's file is made. Throws as write does.
    virtual void finish() = 0;
    // What the run is told of the outputs once opened: a movie's sound, re-encoded or left
    // out.
    virtual std::vector<std::string> notes() const { return {}; }
    // The sound stream a movie carries, as the summary names it; empty for none.
    virtual std::string soundText() const { return ""; }
};

// The sink for the outputs, its first file opened already. Throws common::FileError or
// ImageError.
std::unique_ptr<FrameSink> OpenFrameSink(const FrameOutputs &outputs);
