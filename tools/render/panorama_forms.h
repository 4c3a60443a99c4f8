#pragma once

// The shapes a panorama's picture comes in, and its texels as the environment keeps them: an
// equirectangular picture as it is, a cube map's six faces side by side each with a border of
// its neighbours' texels (so that filtering is seamless), a fisheye with a black border.

#include "sphere_map.h"
#include "texels.h"

#include <string>

// How --env's pictures are laid out, as the command line says.
struct PanoramaForm {
    EnvProjection projection = EnvProjection::kEquirect;
    std::string faces = kFaceLetters; // the faces of a 3x2, 6x1 or 1x6 cube map, in its order
    double fovRadians = 0.0;          // a fisheye's field of view
    bool axisUp = true;               // a fisheye looks up (a dome master), else ahead
};

// The cube map layouts a picture's aspect tells, for messages: "3x2 (3:2), ...".
std::string CubeLayoutsText();

// The picture's texels in the form the environment reads them, and how they cover the sphere.
// Throws ImageError naming the file for a picture whose shape the form cannot have.
struct FormedTexels {
    Texels texels;
    SphereMap sphere;
};
FormedTexels FormPanorama(Texels picture, const PanoramaForm &form, const std::string &name);
