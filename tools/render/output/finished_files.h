#pragma once

// Whether an output file that exists is a finished one, for --skip-existing: outputs are only
// ever written whole, but a file may have been cut short by a disk that filled, a copy that
// stopped, or another tool.

#include "output/output_format.h"

#include <optional>
#include <string>

// Why the file, which exists, is no finished file of the format: "empty", or "cut short" where
// the format's own end is missing (a PNG's IEND chunk, a JPEG's end marker, the last row of a
// TIFF, OpenEXR or Radiance file, a movie's index or packets); unset for a finished file.
std::optional<std::string> UnfinishedBecause(const std::string &path, const OutputFormat &format);
