#pragma once

// Names of numbered files: a sequence's outputs and numbered panoramas. The frame number goes
// where the file's own name has its last run of # (or its printf-style %d, %04d); a # or % in a
// folder's name is an ordinary character.

#include "base/render_limits.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Where a name has the frame number: [start, end) is the run of # or the %d, %04d; width the
// digits it is padded to. In a printf-style name (printf) %% is a literal percent, as in
// ffmpeg's names.
struct NumberSpan {
    size_t start = 0;
    size_t end = 0;
    size_t width = 0;
    bool printf = false;
};

// The name's span for the frame number, if it has one.
std::optional<NumberSpan> FindNumberSpan(const std::string &pattern);

// Whether a name has a span for the frame number.
bool IsNumberedName(const std::string &name);

// How many printf-style places (%d, %04d) for the frame number a file's own name has; a name
// may have one, as ffmpeg's may.
int PrintfPlaces(const std::string &name);

// The file name for a frame: the span replaced by the frame number, padded with zeros to the
// span's width. Empty when the name has no span.
std::string FrameFileName(const std::string &pattern, int frame);

// The frame number a file name has where the numbered name has its span, written as the span
// writes it: padded with zeros to the span's width, or longer with no leading zero. None for a
// name the numbered name does not stand for.
std::optional<int> NumberIn(const std::string &name, const std::string &pattern);

// The numbers of the files in the numbered name's folder that it stands for, in order.
std::vector<int> NumbersOfFiles(const std::string &pattern);
