#pragma once

// A run of the renderer once its command line is read: the camera stood up through the
// stand-in host, then its settings panel printed, or the plan's frames rendered and written.

#include "cli/options.h"
#include "minihost/scene_file.h"
#include "plan/plan.h"

// Prints the camera's settings panel, changed by the camera settings given; the camera loaded
// from the scene read from --scene, if any. Throws what the host and the files throw; returns
// the exit status.
int ShowPanel(const RenderOptions &options, const minihost::Scene *scene);

// Renders and writes the plan's frames, saves the scene if asked, and prints the summary; the
// camera loaded from the scene the plan was made for, if any. Throws what the host, the files
// and the images throw; returns the exit status.
int Render(const RenderOptions &options, const RenderPlan &plan, const minihost::Scene *scene);
