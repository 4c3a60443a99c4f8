#pragma once

// The plan: the run worked out from the options in one pass before anything is loaded, a part
// for each stage: what each frame reads (the input), what it is rendered at (the render), and
// where it goes (the output), with each frame's time and number. The stages past the plan see
// their own part, never the options; the run hands it to them.

#include "cli/options.h"
#include "input/frame_source.h"
#include "map/render_settings.h"
#include "output/frame_sink.h"
#include "plan/input_kind.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// One frame to render.
struct PlannedFrame {
    double time = 0.0;         // the host's time it shows, in seconds
    std::optional<int> number; // the frame's number in a sequence; unset for a still
};

struct RenderPlan {
    std::vector<PlannedFrame> frames; // the frames to render
    FrameRate fps; // a sequence's frame F is at F / fps; a movie's own rate by default
    // The frames of a sequence as --frames gives them, or every frame for a movie written
    // without it; unset for a still.
    std::optional<FrameRange> range;
    InputKind input = InputKind::kSky;
    std::string environment; // --env as given
    FrameInputs inputs;      // what each frame reads
    RenderSettings render;
    // No mask was chosen: a frame whose camera sees 180 degrees or less, a dome master, is
    // masked black, as dome playback takes it; a wider one is not masked.
    bool maskDomes = false;
    FrameOutputs outputs; // where each frame goes
    size_t skipped = 0;   // frames --skip-existing left out: their files exist
    // Frames --skip-existing renders again, their files unfinished, by why ("empty", "cut
    // short").
    std::map<std::string, size_t> redone;
};

// The plan of a render whose camera's scene, if any, is at sceneTime (0 for a new camera): a
// still without --time shows that time. The rules between options are checked (OptionRules);
// a movie is opened to find its frames. Throws UsageError for a command line that cannot be
// acted on, ImageError for a movie that cannot be read or a frame past its end. With
// --skip-existing, frames whose file is finished are left out once every check is made, so a
// command line is right or wrong whatever files are there.
RenderPlan MakePlan(const RenderOptions &options, double sceneTime = 0.0);
