#pragma once

// A run's frames through their steps: what a frame reads, its render (the camera's map and the
// gather) and its write, overlapped.

#include "map/environment.h"
#include "output/stored_values.h"

#include <chrono>
#include <functional>
#include <memory>

// A rendered frame on its way to its output.
struct FrameToWrite {
    size_t index = 0;
    StoredValues values;
    std::chrono::steady_clock::time_point started; // when its render began
};

// The steps, each called for frame 0, 1, 2... in order.
struct FrameSteps {
    std::function<std::shared_ptr<const Environment>(size_t frame)> read;
    std::function<FrameToWrite(size_t frame, const Environment &environment)> render;
    std::function<void(FrameToWrite &frame)> write;
};

// Runs the steps for frames 0 to count - 1. The next frame's panorama is read and the frame
// before is written while a frame renders, so a sequence keeps two cores busy; no more than two
// panoramas and two frames' values are held at once. An error ends the run once the frames
// rendered before it are written, and the first error is thrown again. A step whose thread the
// system refuses runs on the calling thread, in turn.
void RunFrames(size_t count, const FrameSteps &steps);
