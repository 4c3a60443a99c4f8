#pragma once

// What a projection is: its option word and meaning, and how a picture of it is formed, its
// shape checked. Each projection defines one (equirect.h, cube.h, fisheye.h); projections.h
// holds them in a table.

#include "sphere/sphere.h"

#include <string>

struct Projection {
    EnvProjection id;
    const char *word;    // as --env-projection takes it
    std::string meaning; // what --help says it is
    // The picture's texels in the form they are read from, its shape checked for the
    // projection; throws ImageError naming the picture.
    FormedTexels (*form)(Texels picture, const PanoramaForm &form, const std::string &name);
    // The texels a quarter turn of the sphere spans in a picture of this size, the detail a
    // view of it can hold; 0 when the picture's shape is not the projection's.
    double (*quarterTurnTexels)(int width, int height, const PanoramaForm &form);
};
