#pragma once

// The equirectangular (latitude-longitude) projection: a 2:1 picture, wrapped in longitude, its
// centre column looking along +Z, its right half towards +X, its top row up; or a band of
// latitudes of one, its rows spread evenly from its top latitude to its bottom one.

#include "sphere/projection.h"

const Projection &EquirectProjection();

// Where an equirectangular panorama of width x height texels is read for a direction: its texel
// position, with texel centres at whole numbers, u growing with longitude from -180 degrees at
// the left edge (the centre column looks along +Z, the right half towards +X), v with
// latitude from the top row (up), the rows spanning topRadians to bottomRadians. False for a
// zero direction, which looks nowhere, and for one outside a band's latitudes.
bool PanoramaPosition(const Direction &direction, int width, int height, double *u, double *v,
                      double topRadians = kZenithRadians, double bottomRadians = -kZenithRadians);
