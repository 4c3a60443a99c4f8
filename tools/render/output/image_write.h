#pragma once

// The write: a frame's values encoded in its format's file.

#include "base/colour.h"
#include "output/output_format.h"
#include "output/stored_values.h"

#include <functional>
#include <string>
#include <vector>

// The image in the format's file, to be written as it is, compressed as compression says
// (given: the user chose it, and the image library writes it; else the format's default, which
// for PNG the renderer's own writer makes), telling progress the fraction of rows encoded. The
// values may be freed before the file is done. Throws ImageError naming the file (name) and the
// cause.
std::vector<unsigned char> EncodeImage(const std::string &name, StoredValues values,
                                       const OutputFormat &format, ColourMode colour,
                                       const Compression &compression, bool given,
                                       const std::function<void(double)> &progress = {});
