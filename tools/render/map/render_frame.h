#pragma once

// A frame's render: each pixel's record from the camera's map (or from the camera, where the map
// has none), gathered from what the camera looks at, and turned into the values the output file
// stores.

#include "map/camera_map.h"
#include "map/environment.h"
#include "output/stored_values.h"

#include <functional>
#include <stdexcept>

// Called about ten times a second, from a thread of its own, with the fraction of rows done.
using Progress = std::function<void(double fractionDone)>;

struct RenderedFrame {
    StoredValues values;
    int threads = 0;      // render threads that ran, the calling one included
    double seconds = 0.0; // from the first row to the last
    double rays = 0.0;    // CameraEvaluate calls made for this frame
    long clampedToHalf = 0;
};

// An error of the render itself, such as no memory for the image.
class RenderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Renders a frame: each row's records, read from the map where it keeps them and asked of the
// camera where it does not (and then kept, while it keeps rows), gathered from the environment
// and converted into the file's values, rows spread over the threads. A still and a frame of a
// sequence are this same work, and every pixel depends only on its own samples, so the image is
// the same for any number of threads and whether or not the map was kept. Threads the system
// refuses are done without: the calling thread renders at least. map may be null: nothing is
// kept. Throws RenderError when the image cannot be allocated.
RenderedFrame RenderFrame(const CameraView &view, const RenderSettings &settings,
                          const Environment &environment, const ValueConverter &converter,
                          CameraMap *map, const Progress &progress);
