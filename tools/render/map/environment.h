#pragma once

#include "base/colour.h"
#include "base/image_error.h"
#include "base/texels.h"
#include "map/pixel_records.h"
#include "sphere/projections.h"

#include <memory>

struct Rgb {
    float r, g, b;
};

// What the camera looks at, gathered for each pixel from the record of where its samples look.
// Gathering changes nothing, so many threads gather at once.
class Environment {
  public:
    virtual ~Environment() = default;
    // What the records gathered from must be made for.
    virtual RecordLayout layout() const = 0;
    // The colours of width pixels from their records, which follow each other from records: 3
    // floats a pixel, the mean of its samples, those a mask left out counting as black. Returns
    // the bytes of records read.
    virtual size_t gather(const unsigned char *records, int width, float *rgb) const = 0;

    // It turned about its poles by turnRadians (every direction's longitude grows by it), for
    // records made for it unturned, where a turn only moves its texels along their rows (an
    // equirect panorama); null where it does not. rows are the rows the records read: a turn
    // of a fraction of a column resamples them into scratch, split over threads threads, and
    // the environment returned reads scratch; it reads this one's texels too, so it lives no
    // longer than either. Throws std::bad_alloc.
    virtual std::unique_ptr<Environment> turned(double turnRadians, const RowSpan &rows,
                                                int threads, Texels *scratch) const;

    // The colour along one direction, as a pixel of one sample looking there gets it.
    Rgb colourAlong(const Direction &direction) const;
};

// A sky and ground with latitude and longitude lines every 15 degrees, the horizon, and the
// six axis directions marked: +X red, -X cyan, +Y green, -Y magenta, +Z blue, -Z yellow. Its
// colours are given as sRGB values, in linear light unless the colour is raw. Its records hold
// the samples' directions.
std::unique_ptr<Environment> MakeGridSky(ColourMode colour);

// A panorama: by default equirectangular (latitude-longitude), 2:1, wrapped in longitude, its
// centre column looking along +Z, its right half towards +X, its top row up; or a cube map or a
// fisheye, as the form says. Its records hold the texels each pixel reads and their weights.
// Throws ImageError (naming the file) for a picture of a shape the form cannot have, or too
// wide for a record to name its columns. note, if given, gets what the run should be told of
// how the picture was taken (FormedTexels::note).
std::unique_ptr<Environment> MakePanorama(Texels texels, Filter filter, const std::string &name,
                                          const PanoramaForm &form = {},
                                          std::string *note = nullptr);
