#pragma once

// The projections a panorama's pictures come in, each in a file of its own with its option
// word, its shape check, its forming and its lookup (equirect.cpp, cube.cpp, fisheye.cpp), as
// ffmpeg's v360 pairs each projection's lookup with its option constant. Adding one is a file
// and a row here.

#include "base/choice_words.h"
#include "sphere/projection.h"
#include "sphere/sphere.h"

#include <string>
#include <vector>

// The projections, the default first.
const std::vector<Projection> &Projections();
const Projection &ProjectionOf(EnvProjection id);
// The projections as --env-projection names them, from the table.
const ChoiceWords<EnvProjection> &ProjectionWords();

// The picture's texels in the form its projection reads them, of a stereo picture the eye's
// half. Throws ImageError naming the file for a picture whose shape the projection cannot have,
// or too wide for a record to name its columns.
FormedTexels FormPanorama(Texels picture, const PanoramaForm &form, const std::string &name);

// Where the formed texels, width x height, are read for a direction: their texel position,
// with texel centres at whole numbers. False where the direction looks at nothing they hold: a
// zero direction, one outside a fisheye's field of view or a partial panorama's latitudes.
bool SpherePosition(const SphereMap &map, int width, int height, const Direction &direction,
                    double *u, double *v);
