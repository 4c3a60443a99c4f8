#pragma once

// The cube map projection: six square faces, in one picture laid out 3x2, 6x1 or 1x6 (in
// --env-faces order) or as a 4x3 or 3x4 cross, told by the picture's aspect; or in six files
// (cube_files.h). Each face is kept with a border of its neighbours' texels, so a kernel near
// an edge reads across it as within a face: filtering is seamless.

#include "sphere/projection.h"

#include <string>

const Projection &CubeProjection();

// The cube map layouts a picture's aspect tells, for messages: "3x2 (3:2), ...".
std::string CubeLayoutsText();
// The name of the cube layout a picture of this size has by its aspect ("3x2"); empty for none.
std::string CubeLayoutNamed(int width, int height);

// The face a direction meets, on faces of n x n texels, and its texel position there: centres
// at whole numbers, the face from -0.5 to n - 0.5 across and down.
int CubeTexel(const Direction &direction, int n, double *column, double *row);
// The direction through a face's texel position, which may lie past the face's edge, on the
// face's plane carried on: the way back of CubeTexel.
Direction CubeDirection(int face, double column, double row, int n);

// Where a cube map's formed texels are read for a direction: its face, side by side with the
// others, each with its border.
bool CubePosition(const SphereMap &map, const Direction &direction, double *u, double *v);
