#pragma once

// Planar Y'CbCr to RGB worked out from the definitions, in double precision, as the judge of the
// renderer's conversion: each pixel's chroma interpolated linearly at the pixel's own place among
// the chroma samples, then the matrix of Kr and Kb applied to codes scaled from their range.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct YuvReference {
    std::vector<double> samples[3]; // Y', Cb, Cr as codes, each plane row by row
    int widths[3] = {};
    int heights[3] = {};
    int bits = 8;
    int shiftX = 0, shiftY = 0;              // log2 of the luma samples a chroma sample covers
    bool coSitedX = false, coSitedY = false; // on the first sample each way, or between them
    double kr = 0.299, kb = 0.114;
    bool fullRange = false;

    void size(int width, int height) {
        for (int i = 0; i < 3; ++i) {
            widths[i] = i == 0 ? width : (width + (1 << shiftX) - 1) >> shiftX;
            heights[i] = i == 0 ? height : (height + (1 << shiftY) - 1) >> shiftY;
            samples[i].assign(static_cast<size_t>(widths[i]) * heights[i], 0.0);
        }
    }

    // A chroma plane's value at a luma sample's place: chroma sample k covers luma samples k * n
    // to k * n + n - 1 and sits at their middle, or on the first when co-sited; past the
    // outermost samples the edge one holds.
    double chromaAt(int plane, int x, int y) const {
        auto place = [](int luma, int shift, bool coSited) {
            const double n = 1 << shift;
            return coSited ? luma / n : (luma + 0.5) / n - 0.5;
        };
        auto sample = [&](int cx, int cy) {
            cx = std::clamp(cx, 0, widths[plane] - 1);
            cy = std::clamp(cy, 0, heights[plane] - 1);
            return samples[plane][static_cast<size_t>(cy) * widths[plane] + cx];
        };
        const double px = std::clamp(place(x, shiftX, coSitedX), 0.0, widths[plane] - 1.0);
        const double py = std::clamp(place(y, shiftY, coSitedY), 0.0, heights[plane] - 1.0);
        const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
        const double fx = px - x0, fy = py - y0;
        return (1 - fy) * ((1 - fx) * sample(x0, y0) + fx * sample(x0 + 1, y0)) +
               fy * ((1 - fx) * sample(x0, y0 + 1) + fx * sample(x0 + 1, y0 + 1));
    }

    // The pixel's red, green and blue, 0 to 1, clamped as codes are.
    void rgbAt(int x, int y, double rgb[3]) const {
        const double scale = 1 << (bits - 8), full = (1 << bits) - 1, zero = 1 << (bits - 1);
        const double luma = samples[0][static_cast<size_t>(y) * widths[0] + x];
        const double l = fullRange ? luma / full : (luma - 16 * scale) / (219 * scale);
        const double span = fullRange ? full : 224 * scale;
        const double pb = (chromaAt(1, x, y) - zero) / span;
        const double pr = (chromaAt(2, x, y) - zero) / span;
        const double r = l + 2 * (1 - kr) * pr, b = l + 2 * (1 - kb) * pb;
        const double g = (l - kr * r - kb * b) / (1 - kr - kb);
        rgb[0] = std::clamp(r, 0.0, 1.0);
        rgb[1] = std::clamp(g, 0.0, 1.0);
        rgb[2] = std::clamp(b, 0.0, 1.0);
    }
};
