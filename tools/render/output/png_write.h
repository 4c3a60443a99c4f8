#pragma once

// PNG files written by the renderer itself, at the default compression: libdeflate compresses
// the rows in a fraction of the time zlib's fastest level takes, and to smaller files. PNG
// outputs with a compression the user chose go through the image library.

#include "base/colour.h"
#include "output/stored_values.h"

#include <functional>
#include <vector>

// Whether EncodePng writes these values: 8 or 16-bit, 1 to 4 channels, small enough for the
// filtered rows and their compression to be held in memory at once.
bool EncodesAsPng(const StoredValues &values);

// The values as a PNG file, each row filtered with Up and the whole compressed by libdeflate at
// its level 2, telling progress the fraction done. The values are filtered where they lie, in
// the room for a byte more a row that ValueConverter leaves, so that encoding takes little more
// memory than the values did. Managed colour marks the file sRGB as the
// image library marks it (sRGB, with gAMA and cHRM for readers that know only those); raw
// colour marks nothing. Throws std::bad_alloc.
std::vector<unsigned char> EncodePng(StoredValues values, ColourMode colour,
                                     const std::function<void(double)> &progress);
