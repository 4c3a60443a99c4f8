#pragma once

// A turn of the sky about its poles as an equirect panorama sees it: a shift along its rows.
// Longitude grows by the turn, so the texel a direction reads moves turn / 2 pi of the width
// along its row; the camera's records stay as they were made and read their columns that many
// on. A whole number of columns is only a different column; a fraction of one is resampled.

#include "base/texels.h"
#include "map/pixel_records.h"

// A turn in columns of a panorama width texels wide: whole columns, 0 to width - 1, and the
// fraction of a column more, 0 to 1. A fraction within a millionth of a column of a whole one
// is taken as the whole one.
struct ColumnShift {
    int whole = 0;
    double fraction = 0.0;
};
ColumnShift ShiftOfTurn(double turnRadians, int width);

// The texels' rows in rows, each resampled fraction (0 to 1) of a column on, round the seam,
// into shifted as finite floats of the same size (linear light where the texels' codes decode
// to it): texel x of a shifted row is the row's value at x + fraction. The Catmull-Rom kernel
// keeps the panorama's detail, and each value is kept within the two texels it lies between,
// so an edge gains no ringing. Rows outside rows are left as they were. Rows are split over up
// to threads threads. Throws std::bad_alloc.
void ShiftRows(const Texels &texels, double fraction, const RowSpan &rows, int threads,
               Texels *shifted);
