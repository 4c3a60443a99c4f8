#pragma once

// A pixel's record: what the gather reads to colour the pixel, made once from the directions of
// the pixel's samples and kept in the camera's map across the frames of a sequence. Records
// follow each other in a row with no index, so each is read to find where the next begins.
//
// A record of texels names the texels the pixel's samples read through the filter's kernel (its
// footprint in the panorama) and the weight of each tap in the pixel's colour, the colour
// premultiplied by the samples' coverage. It has one of three forms, told by its first words:
//
//   a fixed footprint (most pixels):
//     uint16 column           the footprint's left column, 0 to width - 1; it wraps round the seam
//     uint16 row | flags      its top row, with kFixedFootprint and which of the fixed sizes it
//                             is: kernel or kernel + 1 columns (kWideFootprint), kernel or
//                             kernel + 1 rows (kTallFootprint)
//     Weight  weights[columns x rows], row by row
//   a dense rectangle (a footprint too large for the fixed sizes, near a pole or shrinking far):
//     uint16 column, uint16 row (no flags)
//     uint16 columns (> 0), uint16 rows
//     Weight  weights[columns x rows], row by row
//   sparse taps (the taps spread too thinly for a rectangle):
//     uint16 0, uint16 0
//     uint16 0, uint16 count
//     uint16 column, uint16 row   for each tap, in the panorama's order
//     Weight  weights[count]
//
// Weight is a 16-bit fraction of 65535 for bilinear filtering, whose weights are never negative,
// and a float for bicubic. A record of directions, for an environment that colours a direction
// itself, holds uint16 count, uint16 samples, then count directions of 3 floats: the samples
// that looked somewhere, each weighing 1 / samples.

#include "base/buffer.h"
#include "base/filter.h"
#include "base/render_limits.h"
#include "base/row_span.h"
#include "base/texels.h"
#include "sphere/projections.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// What a record says, and what it was made for. Records of texels made for one panorama serve
// every panorama of the same size sampled by the same filter; records of directions serve an
// environment that works its colours out from the direction itself.
struct RecordLayout {
    enum class Kind { kDirections, kTexels };
    Kind kind = Kind::kDirections;
    int width = 0; // the panorama's texels, for kTexels
    int height = 0;
    Filter filter = Filter::kBilinear;
    SphereMap sphere; // how the texels cover the sphere, for kTexels

    bool operator==(const RecordLayout &other) const {
        return kind == other.kind && width == other.width && height == other.height &&
               filter == other.filter && sphere == other.sphere;
    }
    bool operator!=(const RecordLayout &other) const { return !(*this == other); }
};

// A record of texels' first words.
struct FootprintOrigin {
    std::uint16_t column;
    std::uint16_t row; // the row, and for a fixed footprint its flags
};
// A dense or sparse record's second words.
struct FootprintSize {
    std::uint16_t columns; // 0: sparse
    std::uint16_t rows;    // sparse: the taps
};
constexpr std::uint16_t kFixedFootprint = 0x8000;
constexpr std::uint16_t kWideFootprint = 0x4000; // kernel + 1 columns, not kernel
constexpr std::uint16_t kTallFootprint = 0x2000; // kernel + 1 rows, not kernel
constexpr std::uint16_t kRowBits = 0x1fff;
// Panoramas up to this many rows have fixed footprints; taller ones have every record sized.
constexpr int kMostFixedFootprintRows = kRowBits + 1;

// A record of directions' first words.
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

// Where one sample's kernel reads: kernel x kernel texels from (column, top), column within the
// panorama and top not yet kept within it, and the weights of its taps by column and by row,
// already divided among the pixel's samples in the rows'.
struct SampleKernel {
    int column;
    long top;
    double columnWeights[4];
    double rowWeights[4];
};

// Working space for making records, one per thread.
struct RecordScratch {
    struct Tap {
        int column; // in the panorama, 0 to width - 1
        int row;
        double weight;
    };
    std::vector<SampleKernel> kernels;
    std::vector<Tap> taps;
    std::vector<double> grid;
    std::vector<double> weights;
    RowSpan rows; // the rows the records made since it was emptied read
};

// Appends to records the record of one pixel whose samples look along directions: count
// directions of its samples samples in all, each weighing 1/samples; the samples a mask leaves
// out are not among them and count as black. Returns how many of them look at something the
// environment holds: the others (outside a fisheye's field of view) count as black too.
int AddRecord(const RecordLayout &layout, const Direction *directions, int count, int samples,
              RecordScratch *scratch, Records *records);

// The colours of width pixels from their records of texels made for the texels' size and the
// filter: 3 floats a pixel, each record's columns read columnShift columns on (0 to the
// texels' width - 1), round the seam, as a panorama turned about its poles would be. Returns
// the bytes of records read.
size_t GatherTexelRecords(const Texels &texels, Filter filter, const unsigned char *records,
                          int width, float *rgb, int columnShift = 0);

// The colours of width pixels from their records of directions, each direction coloured by
// colourOf (which returns a colour with r, g and b): 3 floats a pixel, the mean of its samples,
// those a mask left out counting as black. Returns the bytes of records read.
template <typename ColourOf>
size_t GatherDirectionRecords(const unsigned char *records, int width, const ColourOf &colourOf,
                              float *rgb) {
    const unsigned char *at = records;
    for (int x = 0; x < width; ++x) {
        const DirectionRecordHeader header = RecordValue<DirectionRecordHeader>(at);
        at += sizeof header;
        double sum[3] = {0, 0, 0};
        for (int i = 0; i < header.count; ++i) {
            const auto colour = colourOf(RecordValue<float>(at), RecordValue<float>(at + 4),
                                         RecordValue<float>(at + 8));
            at += 12;
            sum[0] += colour.r;
            sum[1] += colour.g;
            sum[2] += colour.b;
        }
        const double weight = 1.0 / header.samples;
        for (int c = 0; c < 3; ++c) {
            rgb[3 * x + c] = static_cast<float>(sum[c] * weight);
        }
    }
    return static_cast<size_t>(at - records);
}
