#include "sphere/fisheye.h"

#include "base/angles.h"
#include "base/image_error.h"
#include "base/render_limits.h"
#include "sphere/texel_copy.h"

#include <cmath>

namespace {

FormedTexels FormFisheye(Texels picture, const PanoramaForm &form, const std::string &name) {
    // Its black border counts in the columns a record names.
    if (picture.width + 2 * kFaceBorder > kMaxRecordColumns) {
        throw ImageError(name + ": a fisheye may be at most " +
                         std::to_string(kMaxRecordColumns - 2 * kFaceBorder) +
                         " texels wide; this one is " + std::to_string(picture.width));
    }
    FormedTexels formed;
    formed.texels =
        Blank(picture, picture.width + 2 * kFaceBorder, picture.height + 2 * kFaceBorder);
    const TexelCopier copier(picture, formed.texels);
    for (int y = 0; y < picture.height; ++y) {
        copier.copy(0, y, kFaceBorder, y + kFaceBorder, picture.width);
    }
    SphereMap &sphere = formed.sphere;
    sphere.projection = EnvProjection::kFisheye;
    sphere.fovRadians = form.fovRadians;
    sphere.axisUp = form.axisUp;
    // The field of view spans the picture's height, as the renderer's own fisheyes do.
    sphere.centreX = kFaceBorder + picture.width / 2.0 - 0.5;
    sphere.centreY = kFaceBorder + picture.height / 2.0 - 0.5;
    sphere.radiusTexels = picture.height / 2.0;
    return formed;
}

// The field of view spans the picture's height, evenly: equidistant.
double FisheyeQuarterTurn(int, int height, const PanoramaForm &form) {
    return height * (kPi / 2) / form.fovRadians;
}

} // namespace

const Projection &FisheyeProjection() {
    static const Projection projection = {
        EnvProjection::kFisheye, "fisheye",
        "an equidistant fisheye such as a dome master, black outside its circle", FormFisheye,
        FisheyeQuarterTurn};
    return projection;
}

// The direction round the axis is kept: the image's right along +X and its top along -Z when it
// looks up (as the renderer's own dome masters) or along +Y when it looks ahead.
const ChoiceWords<bool> &FisheyeAxisWords() {
    static const ChoiceWords<bool> words = {
        {"up", true, "as a dome master, its top towards the back"},
        {"ahead", false, "as a photograph through a fisheye lens, its top up"},
    };
    return words;
}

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
