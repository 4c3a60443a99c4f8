#pragma once

// How a panorama is sampled between texel centres: bilinear, or bicubic (Catmull-Rom) for a
// sharper picture where the panorama is enlarged.
enum class Filter { kBilinear, kBicubic };

// Catmull-Rom weights for the four texels around a position t of the way from the second to
// the third: the bicubic filter's, which pass through the texels' values.
inline void CatmullRomWeights(double t, double weights[4]) {
    const double t2 = t * t, t3 = t2 * t;
    weights[0] = 0.5 * (-t3 + 2 * t2 - t);
    weights[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
    weights[2] = 0.5 * (-3 * t3 + 4 * t2 + t);
    weights[3] = 0.5 * (t3 - t2);
}
