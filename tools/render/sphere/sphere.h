#pragma once

// How a panorama's texels cover the sphere of directions. A projection (projections.h) is an
// equirectangular picture, the six faces of a cube, or an equidistant fisheye; where a direction
// is read is the record's first step, and everything after it (the kernel, the record, the
// gather) is the same for all of them.

#include "base/texels.h"
#include "sphere/stereo.h"

#include <string>

// A direction as the camera's ray gives it: world axes as in the host (+X right, +Y up, +Z
// ahead), of any length.
struct Direction {
    double x, y, z;
};

enum class EnvProjection { kEquirect, kCube, kFisheye };

// The latitude of the zenith, 90 degrees; the nadir's is its negative.
constexpr double kZenithRadians = 1.57079632679489661923;

// The texels a cube's face and a fisheye image keep around them, so that a kernel near an edge
// reads real texels: a face's border holds its neighbours' texels, a fisheye's is black.
constexpr int kFaceBorder = 2;

// The cube's faces in the order ffmpeg's v360 names them: right (+X), left (-X), up (+Y), down
// (-Y), front (+Z), back (-Z). Faces are kept in this order, side by side, each with its border.
constexpr char kFaceLetters[] = "rludfb";

// How --env's pictures hold the sphere, as the command line says.
struct PanoramaForm {
    EnvProjection projection = EnvProjection::kEquirect;
    std::string faces = kFaceLetters; // the faces of a 3x2, 6x1 or 1x6 cube map, in its order
    double fovRadians = 0.0;          // a fisheye's field of view
    bool axisUp = true;               // a fisheye looks up (a dome master), else ahead
    // An equirect picture's latitudes, its top row's and its bottom row's edges, when
    // --env-extent gives them; unset, a 2:1 picture holds the whole sphere and a wider one the
    // sky from the zenith down, as a sky plate does.
    bool extentGiven = false;
    double topRadians = kZenithRadians;
    double bottomRadians = -kZenithRadians;
    Stereo stereo = Stereo::kNone; // both eyes in one picture
    Eye eye = Eye::kLeft;          // of a stereo picture, the one rendered
};

// How formed texels cover the sphere: what a projection's lookup needs besides the texels' size.
struct SphereMap {
    EnvProjection projection = EnvProjection::kEquirect;
    int faceSize = 0;        // cube: texels on a face's side, its border not counted
    double fovRadians = 0.0; // fisheye: the field of view across the image's height
    bool axisUp = true;      // fisheye: its centre looks up (a dome master), else ahead
    double centreX = 0.0;    // fisheye: its centre, in texel positions of the padded image
    double centreY = 0.0;
    double radiusTexels = 0.0;          // fisheye: from the centre to half the field of view
    double topRadians = kZenithRadians; // equirect: the latitudes of its top and bottom rows' edges
    double bottomRadians = -kZenithRadians;

    bool operator==(const SphereMap &other) const {
        return projection == other.projection && faceSize == other.faceSize &&
               fovRadians == other.fovRadians && axisUp == other.axisUp &&
               centreX == other.centreX && centreY == other.centreY &&
               radiusTexels == other.radiusTexels && topRadians == other.topRadians &&
               bottomRadians == other.bottomRadians;
    }
};

// A picture's texels in the form the sphere is read from, and how they cover it.
struct FormedTexels {
    Texels texels;
    SphereMap sphere;
    // What the run should be told of how the picture was taken, once: a shape read as a band
    // of the sky rather than refused. Empty for none.
    std::string note;
};
