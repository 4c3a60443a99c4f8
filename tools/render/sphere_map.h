#pragma once

// How a panorama's texels cover the sphere of directions: an equirectangular image, the six
// faces of a cube, or an equidistant fisheye. Where a direction is read is the record's first
// step; everything after it (the kernel, the record, the gather) is the same for all three.

#include <string>

// A direction as the camera's ray gives it: world axes as in the host (+X right, +Y up, +Z
// ahead), of any length.
struct Direction {
    double x, y, z;
};

enum class EnvProjection { kEquirect, kCube, kFisheye };

// The texels a cube's face and a fisheye image keep around them, so that a kernel near an edge
// reads real texels: a face's border holds its neighbours' texels, a fisheye's is black.
constexpr int kFaceBorder = 2;

// The cube's faces in the order ffmpeg's v360 names them: right (+X), left (-X), up (+Y), down
// (-Y), front (+Z), back (-Z). Faces are kept in this order, side by side, each with its border.
constexpr char kFaceLetters[] = "rludfb";

struct SphereMap {
    EnvProjection projection = EnvProjection::kEquirect;
    int faceSize = 0;        // cube: texels on a face's side, its border not counted
    double fovRadians = 0.0; // fisheye: the field of view across the image's height
    bool axisUp = true;      // fisheye: its centre looks up (a dome master), else ahead
    double centreX = 0.0;    // fisheye: its centre, in texel positions of the padded image
    double centreY = 0.0;
    double radiusTexels = 0.0; // fisheye: from the centre to half the field of view

    bool operator==(const SphereMap &other) const {
        return projection == other.projection && faceSize == other.faceSize &&
               fovRadians == other.fovRadians && axisUp == other.axisUp &&
               centreX == other.centreX && centreY == other.centreY &&
               radiusTexels == other.radiusTexels;
    }
};

// Where an equirectangular panorama of width x height texels is read for a direction: its texel
// position, with texel centres at whole numbers, u growing with longitude from -180 degrees at
// the left edge (the centre column looks along +Z, the right half towards +X), v with
// latitude from the top row (up). False for a zero direction, which looks nowhere.
bool PanoramaPosition(const Direction &direction, int width, int height, double *u, double *v);

// Where the panorama of width x height texels is read for a direction: its texel position, with
// texel centres at whole numbers. False where the direction looks at nothing the panorama
// holds: a zero direction, or one outside a fisheye's field of view.
bool SpherePosition(const SphereMap &map, int width, int height, const Direction &direction,
                    double *u, double *v);

// The face a direction meets, on faces of n x n texels, and its texel position there: centres
// at whole numbers, the face from -0.5 to n - 0.5 across and down.
int CubeTexel(const Direction &direction, int n, double *column, double *row);
// The direction through a face's texel position, which may lie past the face's edge, on the
// face's plane carried on: the way back of CubeTexel.
Direction CubeDirection(int face, double column, double row, int n);
