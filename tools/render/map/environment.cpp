/*
 * Supplies the environments a render samples: a grid sky drawn per direction, and a panorama read
 * from texels through records that point into it. Each reports the RecordLayout its records are
 * made for and gathers RGB for a row of records. An equirectangular panorama can also be turned
 * about its poles, giving a TurnedPanorama that reads its own texels at a whole-column offset or
 * rows resampled into a caller's scratch.
 */
#include "map/environment.h"

#include "base/angles.h"
#include "map/turned_rows.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr double kDegree = kRadiansPerDegree;

// Linear blend per channel: t = 0 gives a, t = 1 gives b.
Rgb Mix(Rgb a, Rgb b, double t) {
    const float f = static_cast<float>(t);
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

class GridSky : public Environment {
  public:
    explicit GridSky(ColourMode colour) : linear_(colour == ColourMode::kManaged) {}

    RecordLayout layout() const override { return RecordLayout{}; }

    size_t gather(const unsigned char *records, int width, float *rgb) const override {
        return GatherDirectionRecords(
            records, width, [this](double x, double y, double z) { return sample(x, y, z); }, rgb);
    }

  private:
    bool linear_;

    Rgb sample(double x, double y, double z) const {
        const Rgb encoded = encodedSample(x, y, z);
        // In managed colour the drawn sRGB values are decoded to linear light.
        if (!linear_) {
            return encoded;
        }
        return {SrgbToLinear(encoded.r), SrgbToLinear(encoded.g), SrgbToLinear(encoded.b)};
    }

    // The sky as sRGB values, as it was drawn.
    Rgb encodedSample(double x, double y, double z) const {
        const double length = std::sqrt(x * x + y * y + z * z);
        // Written negated so that a NaN length gives black as well as a zero vector does.
        if (!(length > 0.0)) {
            return {0, 0, 0};
        }
        x /= length;
        y /= length;
        z /= length;
        struct Marker {
            double x, y, z;
            Rgb colour;
        };
        static const Marker markers[] = {
            {1, 0, 0, {0.9f, 0.1f, 0.1f}},   {-1, 0, 0, {0.1f, 0.9f, 0.9f}},
            {0, 1, 0, {0.1f, 0.8f, 0.1f}},   {0, -1, 0, {0.9f, 0.1f, 0.9f}},
            {0, 0, 1, {0.15f, 0.25f, 1.0f}}, {0, 0, -1, {1.0f, 0.9f, 0.1f}},
        };
        for (const Marker &m : markers) {
            // The fmin keeps rounding just above 1 out of acos's domain. Within 5 degrees of an
            // axis is the marker's colour, then a 0.6-degree dark ring; axes 90 degrees apart
            // never overlap.
            const double angle = std::acos(std::fmin(1.0, x * m.x + y * m.y + z * m.z));
            if (angle < 5.0 * kDegree) {
                return m.colour;
            }
            if (angle < 5.6 * kDegree) {
                return {0.05f, 0.05f, 0.05f};
            }
        }

        const double latitude = std::asin(std::fmax(-1.0, std::fmin(1.0, y)));
        // Latitude comes from y, so y is up; longitude is 0 along +z and grows toward +x.
        const double longitude = std::atan2(x, z);
        const Rgb horizonSky{0.78f, 0.86f, 0.95f}, zenith{0.12f, 0.30f, 0.65f};
        const Rgb horizonGround{0.45f, 0.38f, 0.28f}, nadir{0.18f, 0.15f, 0.10f};
        // The gradient runs from the horizon colour at latitude 0 to the pole's at 90 degrees; at
        // 45 degrees t is 0.5.
        Rgb colour = latitude >= 0 ? Mix(horizonSky, zenith, latitude / (kPi / 2))
                                   : Mix(horizonGround, nadir, -latitude / (kPi / 2));

        // A white horizon band 0.9 degrees wide, drawn over the gradient and the grid.
        if (std::fabs(latitude) < 0.45 * kDegree) {
            return {1.0f, 1.0f, 1.0f};
        }
        const double step = 15.0 * kDegree;
        // remainder gives the signed distance to the nearest multiple of 15 degrees, at most 7.5.
        // At latitude 60 degrees a point 0.3 degrees of longitude off a meridian is 0.15 degrees
        // off on the sphere, inside the 0.2-degree line.
        const double offLatitude = std::fabs(std::remainder(latitude, step));
        // Distance to the nearest meridian measured on the sphere, so lines keep their width.
        const double offLongitude = std::fabs(std::remainder(longitude, step)) * std::cos(latitude);
        if (offLatitude < 0.2 * kDegree || offLongitude < 0.2 * kDegree) {
            const Rgb line = latitude >= 0 ? Rgb{0.95f, 0.95f, 0.95f} : Rgb{0.85f, 0.80f, 0.70f};
            colour = Mix(colour, line, 0.7);
        }
        return colour;
    }
};

class Panorama : public Environment {
  public:
    Panorama(Texels texels, Filter filter, SphereMap sphere)
        : texels_(std::move(texels)), filter_(filter), sphere_(sphere) {}

    RecordLayout layout() const override {
        return RecordLayout{RecordLayout::Kind::kTexels, texels_.width, texels_.height, filter_,
                            sphere_};
    }

    size_t gather(const unsigned char *records, int width, float *rgb) const override {
        return GatherTexelRecords(texels_, filter_, records, width, rgb);
    }

    std::unique_ptr<Environment> turned(double turnRadians, const RowSpan &rows, int threads,
                                        Texels *scratch) const override;

  private:
    Texels texels_;
    Filter filter_;
    SphereMap sphere_;
};

// A panorama turned about its poles: the records' columns read whole columns on from texels
// that are the panorama's own, or its rows resampled the fraction of a column on.
class TurnedPanorama : public Environment {
  public:
    TurnedPanorama(const RecordLayout &layout, const Texels &texels, int wholeColumns)
        : layout_(layout), texels_(texels), wholeColumns_(wholeColumns) {}

    RecordLayout layout() const override { return layout_; }

    size_t gather(const unsigned char *records, int width, float *rgb) const override {
        return GatherTexelRecords(texels_, layout_.filter, records, width, rgb, wholeColumns_);
    }

  private:
    RecordLayout layout_;
    // Held by reference: the panorama's texels or the caller's scratch must outlive this object.
    const Texels &texels_;
    int wholeColumns_;
};

std::unique_ptr<Environment> Panorama::turned(double turnRadians, const RowSpan &rows, int threads,
                                              Texels *scratch) const {
    // Only an equirectangular map turns by shifting columns; other projections answer null.
    if (sphere_.projection != EnvProjection::kEquirect) {
        return nullptr;
    }
    const ColumnShift shift = ShiftOfTurn(turnRadians, texels_.width);
    // A turn of whole columns needs no resampling, so the panorama's own texels are read at an
    // offset.
    if (shift.fraction == 0.0) {
        return std::make_unique<TurnedPanorama>(layout(), texels_, shift.whole);
    }
    // Only the rows in rows are resampled into scratch, which the turned panorama then reads.
    ShiftRows(texels_, shift.fraction, rows, threads, scratch);
    return std::make_unique<TurnedPanorama>(layout(), *scratch, shift.whole);
}

} // namespace

// The default for environments that offer no turned form: null.
std::unique_ptr<Environment> Environment::turned(double, const RowSpan &, int, Texels *) const {
    return nullptr;
}

Rgb Environment::colourAlong(const Direction &direction) const {
    // Makes a record of one direction, counted as one sample of one, and gathers a one-pixel row
    // from it.
    RecordScratch scratch;
    Records record;
    AddRecord(layout(), &direction, 1, 1, &scratch, &record);
    float rgb[3];
    gather(record.data(), 1, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

std::unique_ptr<Environment> MakeGridSky(ColourMode colour) {
    return std::make_unique<GridSky>(colour);
}

std::unique_ptr<Environment> MakePanorama(Texels texels, Filter filter, const std::string &name,
                                          const PanoramaForm &form, std::string *note) {
    FormedTexels formed = FormPanorama(std::move(texels), form, name);
    // The note from forming the panorama is passed out only when the caller gives somewhere to put
    // it.
    if (note) {
        *note = formed.note;
    }
    return std::make_unique<Panorama>(std::move(formed.texels), filter, formed.sphere);
}
