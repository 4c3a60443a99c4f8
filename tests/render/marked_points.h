#pragma once

// Marked points and where the camera's definition puts them: a round spot of light at a
// direction, the equidistant fisheye's formula for a direction's place on the image, and the
// centre of light that finds a spot's place in a render to a fraction of a pixel. The judge of
// every test that asks where a direction lands.

#include "image_files.h"

#include <cmath>

struct Vec {
    double x, y, z;
};

inline Vec Normalised(Vec v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// The direction of an equirectangular texel's centre: longitude from -180 degrees at the left
// edge (the centre column ahead, +Z; right, +X), latitude from 90 at the top.
inline Vec EquirectDirection(double column, double row, int width, int height) {
    const double longitude = (column + 0.5) / width * 2 * M_PI - M_PI;
    const double latitude = M_PI / 2 - (row + 0.5) / height * M_PI;
    return {std::sin(longitude) * std::cos(latitude), std::sin(latitude),
            std::cos(longitude) * std::cos(latitude)};
}

// The light of a round spot of the radius centred on spot, seen along d: a smooth bump, so that
// its centre of light is found to a fraction of a pixel.
inline double SpotLight(const Vec &d, const Vec &spot, double radiusRadians) {
    const double cosine = d.x * spot.x + d.y * spot.y + d.z * spot.z;
    const double angle = std::acos(std::fmin(1.0, cosine));
    return std::exp(-std::pow(angle / radiusRadians, 2));
}

// Where a level camera's equidistant fisheye (looking along +Z, its film's up +Y) puts a
// direction on an image width x height, in pixels from the top left: the angle off the axis over
// the field of view is the distance from the film's centre, the film 1 unit high, and the
// direction round the axis is kept.
inline void FisheyePoint(const Vec &d, int width, int height, double fovRadians, double *px,
                         double *py) {
    const double radius = std::acos(d.z) / fovRadians;
    const double around = std::atan2(d.y, d.x);
    *px = (radius * std::cos(around) / (static_cast<double>(width) / height) + 0.5) * width;
    *py = (0.5 - radius * std::sin(around)) * height;
}

// The centre of light of a channel of an image, in pixels from the top left; false for an image
// with no light in it.
inline bool CentreOfLight(const Image &image, int channel, double *x, double *y) {
    double sum = 0.0, sumX = 0.0, sumY = 0.0;
    for (int py = 0; py < image.height; ++py) {
        for (int px = 0; px < image.width; ++px) {
            const double value = image.pixel(px, py)[channel];
            sum += value;
            sumX += value * (px + 0.5);
            sumY += value * (py + 0.5);
        }
    }
    if (!(sum > 0.0)) {
        return false;
    }
    *x = sumX / sum;
    *y = sumY / sum;
    return true;
}
