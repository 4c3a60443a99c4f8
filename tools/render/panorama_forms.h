#pragma once

// The shapes a panorama's picture comes in, and its texels as the environment keeps them: an
// equirectangular picture as it is, a cube map's six faces side by side each with a border of
// its neighbours' texels (so that filtering is seamless), a fisheye with a black border.

#include "sphere_map.h"
#include "texels.h"

#include <string>
#include <vector>

// How --env's pictures are laid out, as the command line says.
struct PanoramaForm {
    EnvProjection projection = EnvProjection::kEquirect;
    std::string faces = kFaceLetters; // the faces of a 3x2, 6x1 or 1x6 cube map, in its order
    double fovRadians = 0.0;          // a fisheye's field of view
    bool axisUp = true;               // a fisheye looks up (a dome master), else ahead
};

// The cube map layouts a picture's aspect tells, for messages: "3x2 (3:2), ...".
std::string CubeLayoutsText();

// A cube map in six files is named by a pattern with a place for the face: {face}, which
// stands for right, left, up, down, front and back, or {f}, for r, l, u, d, f and b.
bool HasFacePlace(const std::string &name);
// The file of face k (in kFaceLetters order) that the pattern names.
std::string FaceFileName(const std::string &pattern, int face);
// Six square faces of one size, in kFaceLetters order, as one 6x1 picture; faces of different
// kinds (grey and colour, 8 and 16 bits, codes and floats) are taken in the widest kind among
// them. pattern names them in errors. Throws ImageError.
Texels JoinFaces(std::vector<Texels> faces, const std::string &pattern);

// The picture's texels in the form the environment reads them, and how they cover the sphere.
// Throws ImageError naming the file for a picture whose shape the form cannot have.
struct FormedTexels {
    Texels texels;
    SphereMap sphere;
};
FormedTexels FormPanorama(Texels picture, const PanoramaForm &form, const std::string &name);
