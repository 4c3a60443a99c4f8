#include "sphere_map.h"

#include "angles.h"

#include <cmath>

namespace {

// A face's axes in the world: its centre's direction, and the directions its texels' columns and
// rows grow in, as seen from inside the cube (ffmpeg's v360 orientation, measured from its
// output), in kFaceLetters order.
struct FaceAxes {
    int normal[3];
    int right[3];
    int down[3];
};
const FaceAxes kFaceAxes[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}},  // right
    {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  // left
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    // up
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},  // down
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},   // front
    {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}, // back
};

double Dot(const int axis[3], const Direction &d) {
    return axis[0] * d.x + axis[1] * d.y + axis[2] * d.z;
}

// Where an equidistant fisheye is read: the angle off its axis over half its field of view is
// the distance from its centre over its radius, the direction round the axis kept, its image's
// right along +X and its top along -Z when it looks up (as the renderer's own dome masters) or
// along +Y when it looks ahead.
bool FisheyePosition(const SphereMap &map, const Direction &d, double *u, double *v) {
    const double right = d.x;
    const double up = map.axisUp ? -d.z : d.y;
    const double ahead = map.axisUp ? d.y : d.z;
    const double off = std::sqrt(right * right + up * up);
    if (!(off > 0.0) && !(ahead > 0.0)) {
        return false;
    }
    const double angle = ArcTangent2(off, ahead);
    if (angle > map.fovRadians / 2) {
        return false;
    }
    const double radius = angle / (map.fovRadians / 2) * map.radiusTexels;
    const double scale = off > 0.0 ? radius / off : 0.0;
    *u = map.centreX + right * scale;
    *v = map.centreY - up * scale;
    return true;
}

} // namespace

bool PanoramaPosition(const Direction &direction, int width, int height, double *u, double *v) {
    const double across = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    if (!(across > 0.0) && direction.y == 0.0) {
        return false;
    }
    const double longitude = ArcTangent2(direction.x, direction.z);
    const double latitude = ArcTangent2(direction.y, across);
    *u = (longitude + kPi) / (2 * kPi) * width - 0.5;
    *v = (kPi / 2 - latitude) / kPi * height - 0.5;
    return true;
}

int CubeTexel(const Direction &direction, int n, double *column, double *row) {
    const double ax = std::fabs(direction.x), ay = std::fabs(direction.y),
                 az = std::fabs(direction.z);
    const int face = ax >= ay && ax >= az ? (direction.x > 0 ? 0 : 1)
                     : ay >= az           ? (direction.y > 0 ? 2 : 3)
                                          : (direction.z > 0 ? 4 : 5);
    const FaceAxes &axes = kFaceAxes[face];
    const double along = Dot(axes.normal, direction);
    // -1 to 1 across and down the face, to its texels.
    *column = (Dot(axes.right, direction) / along + 1) / 2 * n - 0.5;
    *row = (Dot(axes.down, direction) / along + 1) / 2 * n - 0.5;
    return face;
}

Direction CubeDirection(int face, double column, double row, int n) {
    const FaceAxes &axes = kFaceAxes[face];
    const double across = (column + 0.5) / n * 2 - 1, down = (row + 0.5) / n * 2 - 1;
    return {axes.normal[0] + across * axes.right[0] + down * axes.down[0],
            axes.normal[1] + across * axes.right[1] + down * axes.down[1],
            axes.normal[2] + across * axes.right[2] + down * axes.down[2]};
}

bool SpherePosition(const SphereMap &map, int width, int height, const Direction &direction,
                    double *u, double *v) {
    switch (map.projection) {
    case EnvProjection::kEquirect:
        return PanoramaPosition(direction, width, height, u, v);
    case EnvProjection::kFisheye:
        return FisheyePosition(map, direction, u, v);
    case EnvProjection::kCube:
        break;
    }
    if (direction.x == 0.0 && direction.y == 0.0 && direction.z == 0.0) {
        return false;
    }
    const int n = map.faceSize;
    double column, row;
    const int face = CubeTexel(direction, n, &column, &row);
    // The faces lie side by side, each with its border.
    *u = face * (n + 2 * kFaceBorder) + kFaceBorder + column;
    *v = kFaceBorder + row;
    return true;
}
