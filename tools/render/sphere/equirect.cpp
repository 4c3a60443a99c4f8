#include "sphere/equirect.h"

#include "base/angles.h"
#include "base/image_error.h"
#include "base/render_limits.h"
#include "common/text.h"
#include "sphere/cube.h"

namespace {

// The latitudes of a picture's top and bottom rows: as --env-extent gives them, else the whole
// sphere for 2:1 and, for a wider picture, the sky from the zenith down as far as its texels
// keep the 2:1 spacing; false for a picture narrower than 2:1 without an extent.
bool Extent(int width, int height, const PanoramaForm &form, double *top, double *bottom) {
    *top = form.topRadians;
    *bottom = form.bottomRadians;
    if (form.extentGiven) {
        return true;
    }
    if (width < 2 * height) {
        return false;
    }
    *top = kZenithRadians;
    *bottom = kZenithRadians - kPi * 2.0 * height / width;
    return true;
}

FormedTexels FormEquirect(Texels picture, const PanoramaForm &form, const std::string &name) {
    double top = 0.0, bottom = 0.0;
    if (!Extent(picture.width, picture.height, form, &top, &bottom)) {
        // Where the shape says what the picture is, the message says how to read it as that.
        const std::string layout = CubeLayoutNamed(picture.width, picture.height);
        const std::string hint =
            !layout.empty() ? "; it has the shape of a " + layout +
                                  " cube map, which --env-projection cube reads"
            : picture.width == picture.height
                ? "; a square picture may be a fisheye, which --env-projection fisheye reads "
                  "(with --env-fov)"
                : "; a band of the sphere's latitudes is read with --env-extent TOP:BOTTOM";
        throw ImageError(name +
                         ": a panorama must be at least twice as wide as it is high (360 by 180 "
                         "degrees, or a band of the sky from the zenith down); this one is " +
                         std::to_string(picture.width) + " by " + std::to_string(picture.height) +
                         hint);
    }
    if (picture.width > kMaxRecordColumns) {
        throw ImageError(name + ": a panorama may be at most " + std::to_string(kMaxRecordColumns) +
                         " texels wide; this one is " + std::to_string(picture.width));
    }
    FormedTexels formed;
    if (!form.extentGiven && picture.width != 2 * picture.height) {
        // A panorama cropped by mistake would otherwise render squeezed without a word.
        formed.note = name + " is " + std::to_string(picture.width) + " by " +
                      std::to_string(picture.height) +
                      ", wider than 2:1: read as the sky from the zenith down to " +
                      common::ShortNumber(bottom / kPi * 180) +
                      " degrees, as a sky plate; --env-extent TOP:BOTTOM says what it holds";
    }
    formed.texels = std::move(picture);
    formed.sphere.topRadians = top;
    formed.sphere.bottomRadians = bottom;
    return formed;
}

// Its width spans a whole turn.
double EquirectQuarterTurn(int width, int height, const PanoramaForm &form) {
    double top, bottom;
    return Extent(width, height, form, &top, &bottom) ? width / 4.0 : 0.0;
}

} // namespace

const Projection &EquirectProjection() {
    static const Projection projection = {EnvProjection::kEquirect, "equirect",
                                          "latitude-longitude, 2:1", FormEquirect,
                                          EquirectQuarterTurn};
    return projection;
}

bool PanoramaPosition(const Direction &direction, int width, int height, double *u, double *v,
                      double topRadians, double bottomRadians) {
    const double across = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    if (!(across > 0.0) && direction.y == 0.0) {
        return false;
    }
    const double longitude = ArcTangent2(direction.x, direction.z);
    const double latitude = ArcTangent2(direction.y, across);
    // Only a band's own edges leave directions out: a pole, rounded, is still in the sphere.
    if ((topRadians < kZenithRadians && latitude > topRadians) ||
        (bottomRadians > -kZenithRadians && latitude < bottomRadians)) {
        return false;
    }
    *u = (longitude + kPi) / (2 * kPi) * width - 0.5;
    *v = (topRadians - latitude) / (topRadians - bottomRadians) * height - 0.5;
    return true;
}
