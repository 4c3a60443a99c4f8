#pragma once

// A run of the renderer once its command line is read: the camera stood up through the
// stand-in host, then its settings panel printed, or the plan's frames rendered and written.

#include "options.h"
#include "plan.h"

// Prints the camera's settings panel, changed by the camera settings given. Throws what the
// host and the files throw; returns the exit status.
int ShowPanel(const RenderOptions &options);

// Renders and writes the plan's frames, saves the scene if asked, and prints the summary.
// Throws what the host, the files and the images throw; returns the exit status.
int Render(const RenderOptions &options, RenderPlan plan);
