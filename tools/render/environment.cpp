/*
 * Supplies the two environments a render looks into: a grid sky drawn from each direction, and a
 * panorama read from decoded texels. AddRecord writes each pixel's record in the form the
 * environment's layout() asks for, and gather walks one row of those records, writing three floats
 * a pixel and returning how many bytes it read, so the caller knows where the next row's records
 * begin. Panorama picks, once per row, a GatherTexels instance fixed to its weight type, texel
 * type, channel count and filter side. colourAlong gives a single direction's colour through the
 * same path, and MakePanorama refuses pictures that are not 2:1 or are too wide.
 */
#include "environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// Straight-line blend: t 0 gives a, t 1 gives b, t 0.5 the midpoint.
Rgb Mix(Rgb a, Rgb b, double t) {
    const float f = static_cast<float>(t);
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

class GridSky : public Environment {
  public:
    // Under managed colour the sky, drawn in sRGB, is turned into linear values before it is
    // summed.
    explicit GridSky(ColourMode colour) : linear_(colour == ColourMode::kManaged) {}

    // The default layout, whose records gather reads as directions.
    RecordLayout layout() const override { return RecordLayout{}; }

    // Each pixel's record is a header, then header.count directions of three floats, 12 bytes
    // each; the colours are summed and the sum divided by header.samples.
    size_t gather(const unsigned char *records, int width, float *rgb) const override {
        const unsigned char *at = records;
        for (int x = 0; x < width; ++x) {
            const DirectionRecordHeader header = RecordValue<DirectionRecordHeader>(at);
            at += sizeof header;
            double sum[3] = {0, 0, 0};
            for (int i = 0; i < header.count; ++i) {
                const Rgb c = sample(RecordValue<float>(at), RecordValue<float>(at + 4),
                                     RecordValue<float>(at + 8));
                at += 12;
                sum[0] += c.r;
                sum[1] += c.g;
                sum[2] += c.b;
            }
            const double weight = 1.0 / header.samples;
            for (int c = 0; c < 3; ++c) {
                rgb[3 * x + c] = static_cast<float>(sum[c] * weight);
            }
        }
        return static_cast<size_t>(at - records);
    }

  private:
    bool linear_;

    Rgb sample(double x, double y, double z) const {
        const Rgb encoded = encodedSample(x, y, z);
        if (!linear_) {
            return encoded;
        }
        return {SrgbToLinear(encoded.r), SrgbToLinear(encoded.g), SrgbToLinear(encoded.b)};
    }

    // The sky as sRGB values, as it was drawn.
    Rgb encodedSample(double x, double y, double z) const {
        const double length = std::sqrt(x * x + y * y + z * z);
        // The negated test also sends a NaN length to black, as well as zero.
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
        // A coloured disc of 5 degrees at each end of each axis, ringed with dark grey out to 5.6
        // degrees; the first marker within reach wins.
        static const Marker markers[] = {
            {1, 0, 0, {0.9f, 0.1f, 0.1f}},   {-1, 0, 0, {0.1f, 0.9f, 0.9f}},
            {0, 1, 0, {0.1f, 0.8f, 0.1f}},   {0, -1, 0, {0.9f, 0.1f, 0.9f}},
            {0, 0, 1, {0.15f, 0.25f, 1.0f}}, {0, 0, -1, {1.0f, 0.9f, 0.1f}},
        };
        for (const Marker &m : markers) {
            // fmin keeps a dot product rounded just above 1 from making acos return NaN.
            const double angle = std::acos(std::fmin(1.0, x * m.x + y * m.y + z * m.z));
            if (angle < 5.0 * kDegree) {
                return m.colour;
            }
            if (angle < 5.6 * kDegree) {
                return {0.05f, 0.05f, 0.05f};
            }
        }

        // y is taken as up: latitude from y, and longitude 0 along +z, growing toward +x.
        const double latitude = std::asin(std::fmax(-1.0, std::fmin(1.0, y)));
        const double longitude = std::atan2(x, z);
        const Rgb horizonSky{0.78f, 0.86f, 0.95f}, zenith{0.12f, 0.30f, 0.65f};
        const Rgb horizonGround{0.45f, 0.38f, 0.28f}, nadir{0.18f, 0.15f, 0.10f};
        // The gradient runs from horizon to pole: at latitude 45 degrees t is 0.5, halfway from
        // the horizon's colour to the zenith's.
        Rgb colour = latitude >= 0 ? Mix(horizonSky, zenith, latitude / (kPi / 2))
                                   : Mix(horizonGround, nadir, -latitude / (kPi / 2));

        // A white band within 0.45 degrees of the horizon, drawn over the gradient and the grid.
        if (std::fabs(latitude) < 0.45 * kDegree) {
            return {1.0f, 1.0f, 1.0f};
        }
        const double step = 15.0 * kDegree;
        // remainder gives the signed distance to the nearest multiple of 15 degrees: a latitude of
        // 31 degrees is 1 degree off the 30-degree line.
        const double offLatitude = std::fabs(std::remainder(latitude, step));
        // Distance to the nearest meridian measured on the sphere, so lines keep their width.
        const double offLongitude = std::fabs(std::remainder(longitude, step)) * std::cos(latitude);
        // Lines are 0.2 degrees either side of each 15-degree parallel and meridian.
        if (offLatitude < 0.2 * kDegree || offLongitude < 0.2 * kDegree) {
            const Rgb line = latitude >= 0 ? Rgb{0.95f, 0.95f, 0.95f} : Rgb{0.85f, 0.80f, 0.70f};
            // Blends 70% toward the line's colour, so the gradient still shows through.
            colour = Mix(colour, line, 0.7);
        }
        return colour;
    }
};

// A texel's value as the render works with it: codes through the decoding table.
inline float Value(std::uint8_t code, const float *decode) {
    // Codes index the decoding table, which must hold an entry for every code the texel type can
    // take.
    return decode[code];
}
inline float Value(std::uint16_t code, const float *decode) {
    return decode[code];
}
// Floating-point texels are already in the render's values; the table is not read.
inline float Value(float value, const float *) {
    return value;
}

// Adds a texel's channels, weighed, to the sums.
template <int kChannels, typename Texel>
inline void AddTexel(const Texel *texel, const float *decode, float weight, float &r, float &g,
                     float &b) {
    // A grey texel adds only to r; GatherTexels copies r into green and blue at the end.
    r += weight * Value(texel[0], decode);
    if (kChannels == 3) {
        g += weight * Value(texel[1], decode);
        b += weight * Value(texel[2], decode);
    }
}

// An 8-bit RGB texel's three codes come in one load of four bytes, which the texels' padding
// allows at the last texel too.
template <>
inline void AddTexel<3, std::uint8_t>(const std::uint8_t *texel, const float *decode, float weight,
                                      float &r, float &g, float &b) {
    // memcpy makes a load that needs no alignment; taking the first texel's code from the low byte
    // holds on a little-endian machine, and the fourth byte is dropped.
    std::uint32_t codes;
    std::memcpy(&codes, texel, sizeof codes);
    r += weight * decode[codes & 0xff];
    g += weight * decode[(codes >> 8) & 0xff];
    b += weight * decode[(codes >> 16) & 0xff];
}

// The colour of a pixel of a usual shape, kColumns x kRows texels from (column, row), the
// weights at weights.
template <int kColumns, int kRows, typename Weight, typename Texel, int kChannels>
inline void GatherShape(const Texel *texels, const float *decode, int panoramaWidth, size_t stride,
                        int column, int row, const unsigned char *weights, float &r, float &g,
                        float &b) {
    // The shape's columns, wrapped round the seam.
    size_t columns[kColumns];
    // A column reaching the panorama's width wraps to 0 once: from column w-2, four columns read
    // w-2, w-1, 0 and 1.
    for (int i = 0; i < kColumns; ++i, ++column) {
        column = column == panoramaWidth ? 0 : column;
        columns[i] = static_cast<size_t>(column) * kChannels;
    }
    // Rows do not wrap; stride is the elements of one texel row.
    const Texel *first = texels + row * stride;
    for (int j = 0; j < kRows; ++j, first += stride) {
        for (int i = 0; i < kColumns; ++i) {
            // Weights follow row by row, each row's columns left to right.
            AddTexel<kChannels>(first + columns[i], decode,
                                static_cast<float>(RecordValue<Weight>(weights)), r, g, b);
            weights += sizeof(Weight);
        }
    }
}

// The pixels of a row from their records of texels, for one weight type (16-bit fractions or
// floats), one texel type, one channel count and the filter's usual side, so the inner loops
// carry no choices.
template <typename Weight, typename Texel, int kChannels, int kSide>
size_t GatherTexels(const Texel *texels, const float *decode, int panoramaWidth,
                    const unsigned char *records, int width, float *rgb) {
    // One row of texels is width times channels elements.
    const size_t stride = static_cast<size_t>(panoramaWidth) * kChannels;
    // 16-bit weights are fractions of kWeightUnit16, so the sums are scaled once per pixel by
    // unit; float weights need no scaling.
    const float unit = std::is_same<Weight, std::uint16_t>::value ? kWeightUnit16 : 1.0f;
    // A usual shape is kSide or one less on each axis, the flags in place.row saying which.
    constexpr int kLess = kSide - 1;
    const unsigned char *at = records;
    for (int x = 0; x < width; ++x) {
        const TexelPlace place = RecordValue<TexelPlace>(at);
        at += sizeof place;
        float r = 0.0f, g = 0.0f, b = 0.0f;
        // With kUsualShape set, the low kRowBits of row are the shape's first row and the
        // full-width and full-height flags pick its size.
        if (place.row & kUsualShape) {
            const int row = place.row & kRowBits;
            switch (place.row & (kFullWidth | kFullHeight)) {
            case 0:
                GatherShape<kLess, kLess, Weight, Texel, kChannels>(
                    texels, decode, panoramaWidth, stride, place.column, row, at, r, g, b);
                // Each case steps past exactly its shape's weights: with kSide 4, a full-width
                // shape that is not full height is 4 by 3 and carries 12 weights.
                at += kLess * kLess * sizeof(Weight);
                break;
            case kFullWidth:
                GatherShape<kSide, kLess, Weight, Texel, kChannels>(
                    texels, decode, panoramaWidth, stride, place.column, row, at, r, g, b);
                at += kSide * kLess * sizeof(Weight);
                break;
            case kFullHeight:
                GatherShape<kLess, kSide, Weight, Texel, kChannels>(
                    texels, decode, panoramaWidth, stride, place.column, row, at, r, g, b);
                at += kLess * kSide * sizeof(Weight);
                break;
            default:
                GatherShape<kSide, kSide, Weight, Texel, kChannels>(
                    texels, decode, panoramaWidth, stride, place.column, row, at, r, g, b);
                at += kSide * kSide * sizeof(Weight);
                break;
            }
        } else {
            // Otherwise the record gives a size: a rectangle of weights when columns is positive,
            // or else a list of rows separate texels.
            const TexelRectangleSize size = RecordValue<TexelRectangleSize>(at);
            at += sizeof size;
            if (size.columns > 0) {
                // Its columns up to the right edge, then on from the left.
                const int before = std::min<int>(size.columns, panoramaWidth - place.column);
                for (int j = 0; j < size.rows; ++j) {
                    const Texel *row = texels + (place.row + j) * stride;
                    const Texel *texel = row + static_cast<size_t>(place.column) * kChannels;
                    for (int i = 0; i < size.columns; ++i, texel += kChannels) {
                        texel = i == before ? row : texel;
                        AddTexel<kChannels>(texel, decode,
                                            static_cast<float>(RecordValue<Weight>(at)), r, g, b);
                        at += sizeof(Weight);
                    }
                }
            } else {
                // The list holds all places first, four bytes each (column then row, 16 bits
                // apiece), then all the weights.
                const unsigned char *places = at;
                const unsigned char *weights = at + static_cast<size_t>(size.rows) * 4;
                // at moves past both blocks before the loop, which reads through places and
                // weights.
                at = weights + static_cast<size_t>(size.rows) * sizeof(Weight);
                for (int k = 0; k < size.rows; ++k) {
                    const std::uint16_t column = RecordValue<std::uint16_t>(places + 4 * k);
                    const std::uint16_t row = RecordValue<std::uint16_t>(places + 4 * k + 2);
                    AddTexel<kChannels>(
                        texels + row * stride + static_cast<size_t>(column) * kChannels, decode,
                        static_cast<float>(RecordValue<Weight>(weights + k * sizeof(Weight))), r, g,
                        b);
                }
            }
        }
        // A grey pixel writes r to all three channels.
        rgb[3 * x] = r * unit;
        rgb[3 * x + 1] = (kChannels == 3 ? g : r) * unit;
        rgb[3 * x + 2] = (kChannels == 3 ? b : r) * unit;
    }
    // The bytes this row's records took, so the next row starts there.
    return static_cast<size_t>(at - records);
}

class Panorama : public Environment {
  public:
    Panorama(Texels texels, Filter filter) : texels_(std::move(texels)), filter_(filter) {}

    RecordLayout layout() const override {
        return RecordLayout{RecordLayout::Kind::kTexels, texels_.width, texels_.height, filter_};
    }

    size_t gather(const unsigned char *records, int width, float *rgb) const override {
        // Bilinear uses 16-bit weights; every other filter uses float weights with bicubic's side.
        return filter_ == Filter::kBilinear
                   ? gatherWith<std::uint16_t, UsualSide(Filter::kBilinear)>(records, width, rgb)
                   : gatherWith<float, UsualSide(Filter::kBicubic)>(records, width, rgb);
    }

  private:
    template <typename Weight, int kSide>
    size_t gatherWith(const unsigned char *records, int width, float *rgb) const {
        const float *decode = texels_.decode.data();
        const int w = texels_.width;
        const bool grey = texels_.channels == 1;
        switch (texels_.type) {
        case Texels::Type::kUint8:
            return grey
                       ? GatherTexels<Weight, std::uint8_t, 1, kSide>(texels_.codes8.data(), decode,
                                                                      w, records, width, rgb)
                       : GatherTexels<Weight, std::uint8_t, 3, kSide>(texels_.codes8.data(), decode,
                                                                      w, records, width, rgb);
        case Texels::Type::kUint16:
            return grey ? GatherTexels<Weight, std::uint16_t, 1, kSide>(
                              texels_.codes16.data(), decode, w, records, width, rgb)
                        : GatherTexels<Weight, std::uint16_t, 3, kSide>(
                              texels_.codes16.data(), decode, w, records, width, rgb);
        // Float texels leave the switch for the shared return, so every path returns, a type
        // outside the three too.
        case Texels::Type::kFloat:
            break;
        }
        return grey ? GatherTexels<Weight, float, 1, kSide>(texels_.floats.data(), decode, w,
                                                            records, width, rgb)
                    : GatherTexels<Weight, float, 3, kSide>(texels_.floats.data(), decode, w,
                                                            records, width, rgb);
    }

    Texels texels_;
    Filter filter_;
};

} // namespace

// Builds a record for the one direction in this environment's own layout and gathers a row one
// pixel wide from it.
Rgb Environment::colourAlong(const Direction &look) const {
    RecordScratch scratch;
    Records record;
    AddRecord(layout(), &look, 1, 1, &scratch, &record);
    float rgb[3];
    gather(record.data(), 1, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

std::unique_ptr<Environment> MakeGridSky(ColourMode colour) {
    return std::make_unique<GridSky>(colour);
}

std::unique_ptr<Environment> MakePanorama(Texels texels, Filter filter, const std::string &name) {
    // A full sphere is 360 by 180 degrees: 4096 by 2048 passes, 4096 by 2000 throws.
    if (texels.width != 2 * texels.height) {
        throw ImageError(name +
                         ": a panorama must be twice as wide as it is high (360 by 180 "
                         "degrees); this one is " +
                         std::to_string(texels.width) + " by " + std::to_string(texels.height));
    }
    // Wider panoramas are refused before any record of them is built.
    if (texels.width > kMaxRecordColumns) {
        throw ImageError(name + ": a panorama may be at most " + std::to_string(kMaxRecordColumns) +
                         " texels wide; this one is " + std::to_string(texels.width));
    }
    return std::make_unique<Panorama>(std::move(texels), filter);
}
