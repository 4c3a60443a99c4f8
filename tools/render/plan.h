#pragma once

#include "image_write.h"
#include "options.h"

#include <optional>
#include <string>
#include <vector>

// One image to render: the host's time it shows and the file it goes to.
struct PlannedFrame {
    std::optional<double> time; // unset: the time the camera's scene was saved at, or 0
    std::optional<int> number;  // the frame's number in a sequence; unset for a still
    std::string out;
};

// What a run reads and writes, decided from the options before anything is loaded.
struct RenderPlan {
    OutputFormat format;
    int bits = 8;
    std::vector<PlannedFrame> frames;
};

// The output's name for a frame: the run of # (or a printf-style %d, %04d) replaced by the
// frame number, padded with zeros to the run's length. Empty when the name has no such place.
std::string FrameFileName(const std::string &pattern, int frame);

// Whether a name has a place for the frame number, as FrameFileName fills.
bool IsNumberedName(const std::string &name);

// Throws UsageError for an output whose format or bits cannot be written, a sequence whose
// name has no place for the frame number, or an output that would overwrite an input.
RenderPlan MakePlan(const RenderOptions &options);
