#pragma once

// Which picture each frame of a movie shows at a rate: ffmpeg's own fps filter (libavfilter's
// buffer, fps and buffersink) is handed the pictures' time stamps in the order they are shown,
// as stand-in pictures of a few texels that carry their numbers, and where it sends a picture
// out as frame F, frame F shows that picture. So frame F is ffmpeg's frame F by construction,
// repeats, skips and the rounding at the ends included, without decoding anything.

#include "base/frame_rate.h"

#include <cstdint>
#include <vector>

// The pictures' time stamps, in the order they are shown, in units of timeBase (numerator and
// denominator), and the stamp where the last one ends. Returns the picture of each frame at the
// rate, from frame 0. Throws ImageError when the filter cannot be set up.
std::vector<int> PicturesOfFrames(const std::vector<std::int64_t> &stamps, std::int64_t end,
                                  int timeBaseNum, int timeBaseDen, const FrameRate &rate);
