/*
 * A table of the projections built on first use, and lookups over it: by id, as option words for
 * the command line, to form a picture (its stereo eye taken first, then the projection's own shape
 * check and forming), and to find where a direction is read. The table is the only source of the
 * option words, so a row added to it is offered on the command line too.
 */
#include "sphere/projections.h"

#include "sphere/cube.h"
#include "sphere/equirect.h"
#include "sphere/fisheye.h"

const std::vector<Projection> &Projections() {
    static const std::vector<Projection> projections = {EquirectProjection(), CubeProjection(),
                                                        FisheyeProjection()};
    return projections;
}

// An id with no row falls back to the first row, the default, so a caller always gets a
// projection.
const Projection &ProjectionOf(EnvProjection id) {
    for (const Projection &projection : Projections()) {
        if (projection.id == id) {
            return projection;
        }
    }
    return Projections().front();
}

const ChoiceWords<EnvProjection> &ProjectionWords() {
    static const ChoiceWords<EnvProjection> words = [] {
        ChoiceWords<EnvProjection> made;
        for (const Projection &projection : Projections()) {
            made.push_back({projection.word, projection.id, projection.meaning});
        }
        return made;
    }();
    return words;
}

// The eye is cut out before forming, so the projection checks the shape of one eye's half rather
// than the whole stereo picture.
FormedTexels FormPanorama(Texels picture, const PanoramaForm &form, const std::string &name) {
    return ProjectionOf(form.projection)
        .form(EyeOf(std::move(picture), form.stereo, form.eye, name), form, name);
}

bool SpherePosition(const SphereMap &map, int width, int height, const Direction &direction,
                    double *u, double *v) {
    // The lookup is the map's every sample: a switch, not a call through the table.
    switch (map.projection) {
    case EnvProjection::kEquirect:
        return PanoramaPosition(direction, width, height, u, v, map.topRadians, map.bottomRadians);
    case EnvProjection::kFisheye:
        return FisheyePosition(map, direction, u, v);
    case EnvProjection::kCube:
        break;
    }
    // Cube and any id the switch does not name end up here.
    return CubePosition(map, direction, u, v);
}
