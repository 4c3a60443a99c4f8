#pragma once

// What a frame is rendered at: its size, the samples of each pixel, the render threads, and the
// mask.
struct RenderSettings {
    int width = 0;
    int height = 0;
    int samples = 1; // per side of a pixel
    int threads = 1;
    // Film positions more than half the field of view off axis (outside the circle as wide as
    // the film is high, around the shifted centre) are left out: the image gets an alpha
    // channel, the colour premultiplied by it.
    bool mask = false;

    // A rendered pixel's floats: RGB, and with the mask its coverage, the colour premultiplied
    // by it.
    int pixelChannels() const { return mask ? 4 : 3; }
};
