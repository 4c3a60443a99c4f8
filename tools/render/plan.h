#pragma once

// The plan: what a run reads and writes, frame by frame, decided from the options before
// anything is loaded. It is the one home of each frame's facts: its time, what it reads and the
// file it goes to.

#include "input_kind.h"
#include "options.h"
#include "output_format.h"

#include <optional>
#include <string>
#include <vector>

// One image to render.
struct PlannedFrame {
    double time = 0.0;         // the host's time it shows, in seconds
    std::optional<int> number; // the frame's number in a sequence; unset for a still
    std::string in;            // the file it reads; empty for the sky, and until SettleTimes for
                               // a still of numbered panoramas
    std::string out;           // the file it is written to
};

struct RenderPlan {
    OutputFormat format;
    int bits = 8;
    InputKind input = InputKind::kSky;
    std::string environment; // --env as given: a numbered name's pattern
    double fps = 0.0;        // frames a second: a sequence's frame F is at F / fps
    // A still without --time shows the time the camera's scene was saved at (0 for a new
    // camera), which only the loaded camera knows: SettleTimes puts it in.
    bool timeFromCamera = false;
    std::vector<PlannedFrame> frames;
};

// Throws UsageError for an output whose format or bits cannot be written, a sequence whose
// name has no place for the frame number, or an output that would overwrite an input.
RenderPlan MakePlan(const RenderOptions &options);

// Gives a still that takes its time from the camera the camera's time, and with it the file it
// reads where that depends on the time.
void SettleTimes(RenderPlan *plan, double cameraTime);
