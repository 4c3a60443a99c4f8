#pragma once

// Where a pixel looks: the record a camera's map keeps for each pixel, made once from the
// camera's rays and read by the gather for every frame.

#include "image.h"

#include <cstdint>
#include <cstring>
#include <vector>

// How a panorama is sampled between texel centres: bilinear, or bicubic (Catmull-Rom) for a
// sharper picture where the panorama is enlarged.
enum class Filter { kBilinear, kBicubic };

// What a record says, and what it was made for. Records of texels made for one panorama serve
// every panorama of the same size sampled by the same filter; records of directions serve an
// environment that works its colours out from the direction itself.
struct RecordLayout {
    enum class Kind { kDirections, kTexels };
    Kind kind = Kind::kDirections;
    int width = 0; // the panorama's texels, for kTexels
    int height = 0;
    Filter filter = Filter::kBilinear;

    bool operator==(const RecordLayout &other) const {
        return kind == other.kind && width == other.width && height == other.height &&
               filter == other.filter;
    }
    bool operator!=(const RecordLayout &other) const { return !(*this == other); }
};

// The widest panorama a record can name a column of (its rows then fit 15 bits).
constexpr int kMaxRecordColumns = 65535;

// A direction as the camera's ray gives it: world axes as in the host (+X right, +Y up, +Z
// ahead), of any length.
struct Direction {
    double x, y, z;
};

// Where an equirectangular panorama of width x height texels is read for a direction: its texel
// position, with texel centres at whole numbers, u growing with longitude from -180 degrees at
// the left edge (the centre column looks along +Z, the right half towards +X), v with
// latitude from the top row (up). False for a zero direction, which looks nowhere.
bool PanoramaPosition(const Direction &look, int width, int height, double *u, double *v);

// The record of a pixel of texels: the texels its samples read, with the weight of each in the
// pixel's colour (the colour premultiplied by the samples' coverage). It starts with the texel
// its rectangle starts at; rectangles wrap round the panorama's seam. Most pixels read one of
// the filter's usual shapes, a side or a side less each way (3 x 3, 2 x 3, 3 x 2 or 2 x 2 for
// bilinear filtering, 5 or 4 for bicubic): the place's row says which, and the weights follow, row
// by row, so the gather reads them with no choices to make. Any other record goes on with its
// size: dense, columns x rows weights; sparse (columns 0), rows taps, each a column and a row,
// then their weights. Weights are 16-bit fractions of 65535 for bilinear filtering, whose weights
// are never negative, and floats for bicubic.
struct TexelPlace {
    std::uint16_t column;
    std::uint16_t row; // the row, and for a usual shape kUsualShape and the shape's bits
};
struct TexelRectangleSize {
    std::uint16_t columns;
    std::uint16_t rows;
};
constexpr std::uint16_t kUsualShape = 0x8000;
constexpr std::uint16_t kFullWidth = 0x4000;  // the shape is a side wide, not a side less
constexpr std::uint16_t kFullHeight = 0x2000; // and a side high
constexpr std::uint16_t kRowBits = 0x1fff;
// Panoramas up to this many rows have usual shapes; taller ones have every record sized.
constexpr int kMostShapedRows = kRowBits + 1;

// The side of the usual shapes: 3 texels for bilinear filtering, 5 for bicubic.
constexpr int UsualSide(Filter filter) {
    return filter == Filter::kBilinear ? 3 : 5;
}

// The record of a pixel of directions: count directions (3 floats each) of its samples samples.
struct DirectionRecordHeader {
    std::uint16_t count;
    std::uint16_t samples;
};

constexpr float kWeightUnit16 = 1.0f / 65535.0f;

// What a value's bytes in a record hold, read without care for alignment.
template <typename T> T RecordValue(const unsigned char *at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Pixels' records one after another, in a buffer that grows without filling what it adds.
using Records = Buffer<unsigned char>;

// Where one sample's filter reads: the reach x reach texels from (column, top), column within
// the panorama and top not yet kept within it, and their weights by column and by row, already
// divided among the pixel's samples in the rows'.
struct SampleReach {
    int column;
    long top;
    double byColumn[4];
    double byRow[4];
};

// Working space for making records, one per thread.
struct RecordScratch {
    struct Tap {
        int column; // in the panorama, 0 to width - 1
        int row;
        double weight;
    };
    std::vector<SampleReach> reaches;
    std::vector<Tap> taps;
    std::vector<double> grid;
    std::vector<double> shares;
};

// Appends to records the record of one pixel whose samples look along looks: count directions
// of its samples samples in all, each weighing 1/samples; the samples a mask leaves out are not
// among them and count as black.
void AddRecord(const RecordLayout &layout, const Direction *looks, int count, int samples,
               RecordScratch *scratch, Records *records);
