/*
 * Turns a rotation of the sky into a shift along a panorama's rows and resamples rows by its
 * fractional part. ShiftOfTurn splits the turn into whole columns and a fraction. ShiftRows
 * decodes each row to floats, pads it with texels from across the seam, and hands it to the vector
 * kernel with Catmull-Rom weights for the fraction. Threads take rows one at a time from a shared
 * counter, and each writes only its own row of shifted.
 */
#include "map/turned_rows.h"

#include "base/angles.h"
#include "base/filter.h"
#include "base/parallel.h"
#include "map/row_shift_kernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

ColumnShift ShiftOfTurn(double turnRadians, int width) {
    const double columns = turnRadians / (2 * kPi) * width;
    double whole = std::floor(columns);
    double fraction = columns - whole;
    constexpr double kNearWhole = 1e-6;
    if (fraction < kNearWhole || fraction > 1 - kNearWhole) {
        whole = std::round(columns);
        fraction = 0.0;
    }
    ColumnShift shift;
    // fmod keeps the sign of whole, so a negative turn of -pi/2 over 1024 columns gives -256 here,
    // which the next line brings to 768.
    shift.whole = static_cast<int>(std::fmod(whole, width));
    shift.whole += shift.whole < 0 ? width : 0;
    shift.fraction = fraction;
    return shift;
}

namespace {

// Row y's values as the render works with them: decoded codes, or the floats themselves.
void DecodeRow(const Texels &texels, int y, float *values) {
    const size_t count = static_cast<size_t>(texels.width) * texels.channels;
    const size_t first = count * y;
    switch (texels.type) {
    case Texels::Type::kUint8:
        for (size_t i = 0; i < count; ++i) {
            values[i] = texels.decode[texels.codes8[first + i]];
        }
        return;
    case Texels::Type::kUint16:
        for (size_t i = 0; i < count; ++i) {
            values[i] = texels.decode[texels.codes16[first + i]];
        }
        return;
    case Texels::Type::kFloat:
        std::copy_n(&texels.floats[first], count, values);
        return;
    }
}

} // namespace

void ShiftRows(const Texels &texels, double fraction, const RowSpan &rows, int threads,
               Texels *shifted) {
    const int w = texels.width, channels = texels.channels;
    // The buffer is only reallocated when its shape or type differs, so a reused buffer keeps the
    // rows this call does not touch.
    if (shifted->width != w || shifted->height != texels.height || shifted->channels != channels ||
        shifted->type != Texels::Type::kFloat) {
        shifted->width = w;
        shifted->height = texels.height;
        shifted->channels = channels;
        shifted->type = Texels::Type::kFloat;
        shifted->decode.clear();
        shifted->allocate(false);
    }
    double kernel[4];
    CatmullRomWeights(fraction, kernel);
    const float weights[4] = {static_cast<float>(kernel[0]), static_cast<float>(kernel[1]),
                              static_cast<float>(kernel[2]), static_cast<float>(kernel[3])};
    const size_t rowValues = static_cast<size_t>(w) * channels;
    std::atomic<int> next{std::max(rows.low, 0)};
    // Clamping to the image means an empty or out-of-range span gives no thread a row.
    const int last = std::min(rows.high, texels.height - 1);
    RunOnThreads(threads, [&] {
        // The row with its last texel before it and two after it, so the kernel never wraps.
        std::vector<float> padded(rowValues + 3 * static_cast<size_t>(channels));
        for (int y; (y = next.fetch_add(1)) <= last;) {
            float *row = padded.data() + channels;
            DecodeRow(texels, y, row);
            // Width 4 with 3 channels gives 21 floats: the last texel goes first, the row starts
            // at 3, and the first two texels follow it, so x - 1 at column 0 reads across the
            // seam.
            std::copy_n(row + rowValues - channels, channels, padded.data());
            std::copy_n(row, 2 * channels, row + rowValues);
            ShiftRowValues(row, rowValues, static_cast<size_t>(channels), weights,
                           &shifted->floats[rowValues * y]);
        }
    });
}
