#pragma once

#include <algorithm>

// Rows of a panorama, from low to high: the ones the camera's records read, which is all a
// reader need decode and a turn resample. Empty when high < low.
struct RowSpan {
    int low = 0;
    int high = -1;

    bool empty() const { return high < low; }
    void add(int from, int to) {
        low = empty() ? from : std::min(low, from);
        high = std::max(high, to);
    }
    void add(const RowSpan &other) {
        if (!other.empty()) {
            add(other.low, other.high);
        }
    }
};

// The rows a picture's reader must decode: those of span when the picture is width x height,
// every row of any other.
struct RowsToRead {
    int width = 0;
    int height = 0;
    RowSpan span;

    bool limits(int pictureWidth, int pictureHeight) const {
        return pictureWidth == width && pictureHeight == height;
    }
};
