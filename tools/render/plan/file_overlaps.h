#pragma once

// No output may be a file the run reads, whatever name leads there: a link, "." and "..", a hard
// link, a numbered name that stands for it, a cube map's face file.

#include "cli/options.h"
#include "input/frame_source.h"
#include "output/frame_sink.h"
#include "plan/input_kind.h"

#include <string>

// Throws UsageError for an output (a frame's file, --save-scene) that names a file the run reads
// (--env's files, --scene, --module), or --out and --save-scene that name one file. Saving the
// camera over the scene it was loaded from is allowed: that is how a scene is updated.
void CheckOutputsAreNotInputs(const RenderOptions &options, InputKind input,
                              const FrameInputs &inputs, const FrameOutputs &outputs);

// The name a path resolves to, links and "." and ".." followed, for a file that need not exist
// yet: its folder resolved and its own name kept.
std::string Resolved(const std::string &path);
bool IsRegularFile(const std::string &path);
// Whether the path is a folder, or is written as one (ends in /).
bool IsDirectory(const std::string &path);
