#pragma once

#include "base/row_span.h"

#include <cstdint>

// A decoded movie picture's planar Y'CbCr turned into RGB codes, its chroma interpolated between
// the samples where they sit, as a player shows it. FFmpeg's quick conversion repeats each chroma
// sample over the pixels it covers, which leaves steps in every colour edge; its accurate one
// costs more than decoding the picture.

// Where a subsampled chroma sample sits among the luma samples it covers.
enum class ChromaSite {
    kCentre,  // at their middle, as FFmpeg's conversions put it and take it
    kTopLeft, // on the top left one, as a movie may say it has it
};

struct YuvPlanes {
    const void *planes[3] = {}; // Y', Cb, Cr: bytes for 8 bits, native 16-bit words above
    int strides[3] = {};        // bytes from a row to the next
    int width = 0;              // luma samples
    int height = 0;
    int bits = 8;         // 8 to 16, each sample's own
    int chromaShiftX = 0; // log2 of the luma samples a chroma sample covers across: 0 or 1
    int chromaShiftY = 0; // and down: 0 or 1
    ChromaSite site = ChromaSite::kCentre;
    double redWeight = 0.2126; // the matrix's Kr and Kb: the luma of red and of blue
    double blueWeight = 0.0722;
    bool fullRange = false; // codes span the whole range, not 16-235 (scaled to the bits)
};

// Writes width x height RGB texels, rows of width * 3 codes from the top: 8-bit codes when
// codes8, 16-bit ones (0 to 65535) when codes16; one of the two is given. Only the rows of rows
// are written; the others are left as they are.
void YuvToRgb(const YuvPlanes &picture, std::uint8_t *codes8, std::uint16_t *codes16,
              const RowSpan &rows);
