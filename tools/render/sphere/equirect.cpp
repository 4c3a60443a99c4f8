#include "sphere/equirect.h"

#include "base/angles.h"
#include "base/image_error.h"
#include "base/render_limits.h"
#include "sphere/cube.h"

namespace {

FormedTexels FormEquirect(Texels picture, const PanoramaForm &, const std::string &name) {
    if (picture.width != 2 * picture.height) {
        // Where the shape says what the picture is, the message says how to read it as that.
        const std::string layout = CubeLayoutNamed(picture.width, picture.height);
        const std::string hint =
            !layout.empty() ? "; it has the shape of a " + layout +
                                  " cube map, which --env-projection cube reads"
            : picture.width == picture.height
                ? "; a square picture may be a fisheye, which --env-projection fisheye reads "
                  "(with --env-fov)"
                : "";
        throw ImageError(name +
                         ": a panorama must be twice as wide as it is high (360 by 180 "
                         "degrees); this one is " +
                         std::to_string(picture.width) + " by " + std::to_string(picture.height) +
                         hint);
    }
    if (picture.width > kMaxRecordColumns) {
        throw ImageError(name + ": a panorama may be at most " + std::to_string(kMaxRecordColumns) +
                         " texels wide; this one is " + std::to_string(picture.width));
    }
    FormedTexels formed;
    formed.texels = std::move(picture);
    return formed;
}

// Its height spans half a turn, from pole to pole.
double EquirectQuarterTurn(int width, int height, const PanoramaForm &) {
    return width == 2 * height ? height / 2.0 : 0.0;
}

} // namespace

const Projection &EquirectProjection() {
    static const Projection projection = {EnvProjection::kEquirect, "equirect",
                                          "latitude-longitude, 2:1", FormEquirect,
                                          EquirectQuarterTurn};
    return projection;
}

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
