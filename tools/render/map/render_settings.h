#pragma once

// What a frame is rendered at: its size, the samples of each pixel, the render threads, and the
// mask.

#include "base/choice_words.h"

// What becomes of film positions more than half the field of view off axis (outside the circle
// as wide as the film is high, around the shifted centre).
enum class Mask {
    kNone,  // rendered like any other: the panorama's ground fills a dome master's corners
    kBlack, // left out: the colour is premultiplied by the coverage, in RGB
    kAlpha, // left out: the image gets the coverage as alpha, the colour premultiplied by it
};

inline const ChoiceWords<Mask> &MaskWords() {
    static const ChoiceWords<Mask> words = {
        {"black", Mask::kBlack, "black corners in an RGB image, what dome playback takes"},
        {"alpha", Mask::kAlpha, "transparent where the format has alpha, black elsewhere"},
        {"none", Mask::kNone, "the view rendered to the corners"},
    };
    return words;
}

struct RenderSettings {
    int width = 0;
    int height = 0;
    int samples = 1; // per side of a pixel
    int threads = 1;
    Mask mask = Mask::kNone;

    // Whether samples outside the image circle are left out.
    bool leavesOut() const { return mask != Mask::kNone; }
    // A rendered pixel's floats: RGB, and with the alpha mask its coverage, the colour
    // premultiplied by it.
    int pixelChannels() const { return mask == Mask::kAlpha ? 4 : 3; }
};
