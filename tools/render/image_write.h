#pragma once

// The write: a frame's values encoded in its format's file.

#include "colour.h"
#include "common/output_file.h"
#include "output_format.h"
#include "stored_values.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The image in the format's file, to be written as it is, compressed as compression says
// (checked already; empty: the format's default), telling progress the fraction of rows
// encoded. The values may be freed before the file is done. Throws ImageError naming the file
// (name) and the cause.
std::vector<unsigned char> EncodeImage(const std::string &name, StoredValues values,
                                       const OutputFormat &format, ColourMode colour,
                                       const std::string &compression = "",
                                       const std::function<void(double)> &progress = {});

// A rendered frame on its way to its file.
struct FrameToWrite {
    size_t index = 0;
    std::unique_ptr<common::OutputFile> file; // opened before the frame rendered
    StoredValues values;
    std::chrono::steady_clock::time_point started; // when its render began
};

// Encodes the frame's values, frees them, and writes the file whole: what it held before stays
// unless every byte was written. Throws ImageError or common::FileError naming the file.
void WriteFrame(FrameToWrite &frame, const OutputFormat &format, ColourMode colour,
                const std::string &compression, const std::function<void(double)> &progress);
