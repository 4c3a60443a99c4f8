#pragma once

// The plan: what a run reads and writes, frame by frame, decided from the options before
// anything is loaded. It is the one home of each frame's facts: its time, what it reads and the
// file it goes to.

#include "image_read.h"
#include "input_kind.h"
#include "movie_write.h"
#include "options.h"
#include "output_format.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One image to render.
struct PlannedFrame {
    double time = 0.0;         // the host's time it shows, in seconds
    std::optional<int> number; // the frame's number in a sequence; unset for a still
    std::string in;            // the file it reads; empty for the sky, and until SettleTimes for
                               // a still of numbered panoramas
    int picture = 0;           // a movie's picture it shows, settled with its time
    std::string out;           // the file it is written to
};

struct RenderPlan {
    OutputFormat format;
    int bits = 8;
    InputKind input = InputKind::kSky;
    std::string environment; // --env as given: a numbered name's pattern
    PanoramaForm form;       // how its pictures cover the sphere
    FrameRate fps;           // a sequence's frame F is at F / fps; a movie's own rate by default
    // The movie --env names, opened to find its pictures; null for any other input.
    std::shared_ptr<ImageFile> movie;
    // A still without --time shows the time the camera's scene was saved at (0 for a new
    // camera), which only the loaded camera knows: SettleTimes puts it in.
    bool timeFromCamera = false;
    // The frames of a sequence as --frames gives them, or every frame for a movie written
    // without it; unset for a still.
    std::optional<FrameRange> range;
    std::optional<MovieSettings> movieOut; // set when --out is a movie: how it is written
    std::vector<PlannedFrame> frames;      // the frames to render
    size_t skipped = 0;                    // frames --skip-existing left out: their files exist
    // Frames --skip-existing renders again, their files unfinished, by why ("empty", "cut
    // short").
    std::map<std::string, size_t> redone;
};

// Throws UsageError for an output whose format or bits cannot be written, a sequence whose
// name has no place for the frame number, a movie that cannot be written as asked, or an
// output that would overwrite an input; a movie
// is opened here, and ImageError is thrown for one that cannot be read or a frame past its end.
// With --skip-existing, frames whose file exists are left out once every check is made, so a
// command line is right or wrong whatever files are there.
RenderPlan MakePlan(const RenderOptions &options);

// Gives a still that takes its time from the camera the camera's time, and with it the file or
// the movie's picture it reads.
void SettleTimes(RenderPlan *plan, double cameraTime);
