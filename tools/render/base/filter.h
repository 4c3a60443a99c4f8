#pragma once

// How a panorama is sampled between texel centres: bilinear, or bicubic (Catmull-Rom) for a
// sharper picture where the panorama is enlarged. The whole filter is here, its kernel and its
// weights; every sampler of the renderer takes them from here.

#include "base/choice_words.h"

enum class Filter { kBilinear, kBicubic };

// The filters as --filter names them, the default first.
inline const ChoiceWords<Filter> &FilterWords() {
    static const ChoiceWords<Filter> words = {
        {"bilinear", Filter::kBilinear, ""},
        {"bicubic", Filter::kBicubic, "Catmull-Rom, sharper where the panorama is enlarged"},
    };
    return words;
}

// The filter's kernel: the texels one sample reads across and down.
constexpr int KernelWidth(Filter filter) {
    return filter == Filter::kBilinear ? 2 : 4;
}

// How many texels of the kernel lie before the one at or before the sample.
constexpr int KernelBack(Filter filter) {
    return KernelWidth(filter) / 2 - 1;
}

// Bilinear weights for the two texels around a position t of the way from the first to the
// second.
inline void BilinearWeights(double t, double weights[2]) {
    weights[0] = 1 - t;
    weights[1] = t;
}

// Catmull-Rom weights for the four texels around a position t of the way from the second to
// the third: the bicubic filter's, which pass through the texels' values.
inline void CatmullRomWeights(double t, double weights[4]) {
    const double t2 = t * t, t3 = t2 * t;
    weights[0] = 0.5 * (-t3 + 2 * t2 - t);
    weights[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
    weights[2] = 0.5 * (-3 * t3 + 4 * t2 + t);
    weights[3] = 0.5 * (t3 - t2);
}

// The filter's weights for its kernel's texels around a position t past the texel at or before
// the sample: KernelWidth(filter) of them.
inline void KernelWeights(Filter filter, double t, double *weights) {
    if (filter == Filter::kBilinear) {
        BilinearWeights(t, weights);
    } else {
        CatmullRomWeights(t, weights);
    }
}
