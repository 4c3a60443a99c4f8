#pragma once

// The equidistant fisheye projection: the angle off its axis over half its field of view is the
// distance from its centre over its radius, the field of view across the picture's height. It
// looks up, as a dome master (its top towards the back), or ahead, as a photograph through a
// fisheye lens (its top up); outside its circle it holds nothing.

#include "base/choice_words.h"
#include "sphere/projection.h"

const Projection &FisheyeProjection();

// Where a fisheye looks, as --env-axis names it: up is true.
const ChoiceWords<bool> &FisheyeAxisWords();

bool FisheyePosition(const SphereMap &map, const Direction &direction, double *u, double *v);
