#pragma once

// How a picture's stored texels are turned to be shown: the eight orientations of TIFF and EXIF
// (the Orientation tag), which the image library reports for a still (a JPEG's EXIF, a Radiance
// file stored bottom-up), and which a movie's display matrix gives in quarter turns and mirrors.

#include "base/texels.h"

enum class Orientation {
    kAsStored = 1,
    kMirrored = 2,        // left and right swapped
    kHalfTurn = 3,        // turned half round
    kUpsideDown = 4,      // top and bottom swapped
    kTransposed = 5,      // columns are rows
    kClockwise = 6,       // turned a quarter clockwise to be shown
    kTransverse = 7,      // transposed, then turned half round
    kCounterClockwise = 8 // turned a quarter counterclockwise to be shown
};

// Whether the orientation swaps the picture's width and height.
inline bool SwapsSides(Orientation orientation) {
    return orientation >= Orientation::kTransposed;
}

// The texels as they are shown: each texel of the result is the stored one the orientation
// brings there; width and height swapped for a quarter turn. Holds both for a moment.
void OrientTexels(Orientation orientation, Texels *texels);
