#pragma once

// Texels copied and made between pictures of one kind, as the projections form theirs: blank
// pictures, runs of texels, and a texel's channel as a number whatever its type.

#include "base/texels.h"

#include <cstddef>

// Texels of the picture's type, channels and decoding, width x height, all zero.
Texels Blank(const Texels &like, int width, int height);

// Copies runs of texels along a row between pictures of one type and channel count.
class TexelCopier {
  public:
    TexelCopier(Texels &from, Texels &to);
    void copy(int fromX, int fromY, int toX, int toY, int count = 1) const;

  private:
    const unsigned char *from_;
    unsigned char *to_;
    int fromWidth_, toWidth_;
    size_t bytes_;
};

// A texel's channel as a number, and a number stored as a texel's channel, whatever the type:
// codes are interpolated as codes and rounded, floats as they are, kept finite.
double ValueAt(const Texels &texels, size_t index);
void StoreValue(Texels *texels, size_t index, double value);
