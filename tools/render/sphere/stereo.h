#pragma once

// Stereo panoramas: both eyes' pictures in one, the left eye's on top or on the left, as ffmpeg's
// v360 reads them (in_stereo tb or sbs). Each eye is rendered on its own from its half.

#include "base/choice_words.h"
#include "base/texels.h"

#include <string>

enum class Stereo { kNone, kTopBottom, kSideBySide };
enum class Eye { kLeft, kRight };

const ChoiceWords<Stereo> &StereoWords();

// "left" or "right", as an output's {eye} place is filled.
const char *EyeName(Eye eye);

// The eye's half of a stereo picture: the top or left half for the left eye. Throws ImageError
// naming the picture when its halves are not whole texels.
Texels EyeOf(Texels picture, Stereo stereo, Eye eye, const std::string &name);

// The size of one eye's picture in a stereo picture of width x height.
void EyeSize(Stereo stereo, int *width, int *height);
