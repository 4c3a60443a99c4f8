/*
 * Rearranges a picture's texels for display. For each shown position, StoredPlace gives the stored
 * column and row, and Orient copies that texel's channels into a new buffer of the same size,
 * which then replaces the old one. OrientTexels picks the buffer by the texels' type, leaves
 * kAsStored untouched, and swaps width and height after a quarter-turn orientation.
 */
#include "base/texel_orientation.h"

#include <utility>

namespace {

// Where the texel shown at (x, y) is stored, in a stored picture of width x height.
void StoredPlace(Orientation orientation, int width, int height, int x, int y, int *column,
                 int *row) {
    switch (orientation) {
    case Orientation::kAsStored:
        *column = x, *row = y;
        return;
    case Orientation::kMirrored:
        *column = width - 1 - x, *row = y;
        return;
    case Orientation::kHalfTurn:
        *column = width - 1 - x, *row = height - 1 - y;
        return;
    case Orientation::kUpsideDown:
        *column = x, *row = height - 1 - y;
        return;
    case Orientation::kTransposed:
        *column = y, *row = x;
        return;
    // A 4 by 2 stored picture shows as 2 by 4. Shown (0, 0) reads stored column 0, row 1, so the
    // stored bottom-left texel becomes the top-left.
    case Orientation::kClockwise:
        *column = y, *row = height - 1 - x;
        return;
    case Orientation::kTransverse:
        *column = width - 1 - y, *row = height - 1 - x;
        return;
    case Orientation::kCounterClockwise:
        *column = width - 1 - y, *row = x;
        return;
    }
}

template <typename Value>
void Orient(Orientation orientation, int width, int height, int channels, Buffer<Value> *values) {
    const bool swapped = SwapsSides(orientation);
    const int shownWidth = swapped ? height : width, shownHeight = swapped ? width : height;
    // The same size: what lies past the texels (the 8-bit codes' spare byte) stays as it is.
    Buffer<Value> shown(values->size());
    for (int y = 0; y < shownHeight; ++y) {
        for (int x = 0; x < shownWidth; ++x) {
            int column = 0, row = 0;
            StoredPlace(orientation, width, height, x, y, &column, &row);
            // from is indexed with the stored width and to with the shown width; the two differ
            // once the sides swap.
            const size_t from = (static_cast<size_t>(row) * width + column) * channels;
            const size_t to = (static_cast<size_t>(y) * shownWidth + x) * channels;
            for (int c = 0; c < channels; ++c) {
                shown[to + c] = (*values)[from + c];
            }
        }
    }
    const size_t texelValues = static_cast<size_t>(width) * height * channels;
    // The loops above fill only the first width x height x channels values; the tail is carried
    // over here.
    for (size_t i = texelValues; i < values->size(); ++i) {
        shown[i] = (*values)[i];
    }
    values->swap(shown);
}

} // namespace

void OrientTexels(Orientation orientation, Texels *texels) {
    if (orientation == Orientation::kAsStored) {
        return;
    }
    const int width = texels->width, height = texels->height, channels = texels->channels;
    switch (texels->type) {
    case Texels::Type::kUint8:
        Orient(orientation, width, height, channels, &texels->codes8);
        break;
    case Texels::Type::kUint16:
        Orient(orientation, width, height, channels, &texels->codes16);
        break;
    case Texels::Type::kFloat:
        Orient(orientation, width, height, channels, &texels->floats);
        break;
    }
    // Width and height are swapped only after the copy, because Orient reads them as the stored
    // sides.
    if (SwapsSides(orientation)) {
        std::swap(texels->width, texels->height);
    }
}
