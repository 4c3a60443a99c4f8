#include "footprint.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The largest rectangle of texels a pixel's taps are summed in place; a pixel whose taps spread
// wider (near a pole, or shrinking a panorama far) has them sorted and merged instead.
constexpr int kMostDenseTexels = 1024;

template <typename T> void Append(Records *records, const T &value) {
    const size_t at = records->size();
    records->resize(at + sizeof value);
    std::memcpy(records->data() + at, &value, sizeof value);
}

// The whole number at or below x, without a call into the maths library.
double Floor(double x) {
    const double truncated = static_cast<double>(static_cast<long>(x));
    return truncated > x ? truncated - 1.0 : truncated;
}

// Catmull-Rom weights for the four texels around a position t of the way from the second to
// the third.
void CubicWeights(double t, double weights[4]) {
    const double t2 = t * t, t3 = t2 * t;
    weights[0] = 0.5 * (-t3 + 2 * t2 - t);
    weights[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
    weights[2] = 0.5 * (-3 * t3 + 4 * t2 + t);
    weights[3] = 0.5 * (t3 - t2);
}

constexpr int Reach(Filter filter) {
    return filter == Filter::kBilinear ? 2 : 4;
}

SampleReach ReachOf(const RecordLayout &layout, double u, double v, double sampleWeight) {
    const int w = layout.width;
    const double u0 = Floor(u), v0 = Floor(v);
    const double fu = u - u0, fv = v - v0;
    SampleReach reach;
    if (layout.filter == Filter::kBilinear) {
        reach.byColumn[0] = 1 - fu;
        reach.byColumn[1] = fu;
        reach.byRow[0] = (1 - fv) * sampleWeight;
        reach.byRow[1] = fv * sampleWeight;
    } else {
        CubicWeights(fu, reach.byColumn);
        CubicWeights(fv, reach.byRow);
        for (double &weight : reach.byRow) {
            weight *= sampleWeight;
        }
    }
    const int back = layout.filter == Filter::kBilinear ? 0 : 1;
    // u lies within half a texel of the panorama, so one turn round brings the column in.
    long first = static_cast<long>(u0) - back;
    while (first < 0) {
        first += w;
    }
    while (first >= w) {
        first -= w;
    }
    reach.column = static_cast<int>(first);
    reach.top = static_cast<long>(v0) - back;
    return reach;
}

// Rows past the poles repeat the edge rows.
int RowWithin(long row, int height) {
    return static_cast<int>(row < 0 ? 0 : row >= height ? height - 1 : row);
}

// Whether taps spanning columns x rows fit one of the usual shapes of the side, in a panorama
// of width x height texels with room for it.
bool FitsUsualShape(int columns, int rows, int side, int width, int height) {
    return columns <= side && rows <= side && width >= side && height >= side &&
           height <= kMostShapedRows;
}

// The place's bits that say which usual shape a record has.
std::uint16_t ShapeBits(int columns, int rows, int side) {
    return static_cast<std::uint16_t>(kUsualShape | (columns == side ? kFullWidth : 0) |
                                      (rows == side ? kFullHeight : 0));
}

// A column's offset from the reference column, across the seam the short way.
int Delta(int column, int reference, int width) {
    int delta = column - reference;
    if (2 * delta > width) {
        delta -= width;
    } else if (2 * delta <= -width) {
        delta += width;
    }
    return delta;
}

// Weights as the record stores them: 16-bit fractions of 65535 or floats. The fractions are
// the differences of the running sum of the shares, rounded, so they add up to the pixel's total
// rounded and none is more than a unit from its share.
void StoreWeights(const double *shares, size_t count, std::uint16_t, Records *records) {
    const size_t at = records->size();
    records->resize(at + count * sizeof(std::uint16_t));
    double running = 0.0;
    long before = 0;
    for (size_t i = 0; i < count; ++i) {
        running += std::max(0.0, shares[i]);
        // Rounded to nearest by truncation, the value being positive.
        const long upTo = static_cast<long>(std::min(1.0, running) * 65535.0 + 0.5);
        const std::uint16_t unit = static_cast<std::uint16_t>(upTo - before);
        before = upTo;
        std::memcpy(records->data() + at + i * 2, &unit, 2);
    }
}

void StoreWeights(const double *shares, size_t count, float, Records *records) {
    const size_t at = records->size();
    records->resize(at + count * sizeof(float));
    for (size_t i = 0; i < count; ++i) {
        const float weight = static_cast<float>(shares[i]);
        std::memcpy(records->data() + at + i * sizeof(float), &weight, sizeof(float));
    }
}

// The pixel's taps, kReach x kReach a sample, summed per texel: a usual shape where they fit
// in one, else the smaller of the dense and the sparse record.
template <typename Weight, int kReach>
void AddTexelRecord(const RecordLayout &layout, const SampleReach *reaches, int count,
                    RecordScratch *scratch, Records *records) {
    const int w = layout.width, h = layout.height;
    const int side = UsualSide(layout.filter);
    if (count == 0) {
        // No sample looked anywhere: the smallest usual shape of nothing, where it fits.
        if (FitsUsualShape(1, 1, side, w, h)) {
            Append(records, TexelPlace{0, ShapeBits(side - 1, side - 1, side)});
            for (int i = 0; i < (side - 1) * (side - 1); ++i) {
                Append(records, Weight{});
            }
        } else {
            Append(records, TexelPlace{0, 0});
            Append(records, TexelRectangleSize{0, 0});
        }
        return;
    }
    // The rectangle the samples' reaches span, from the first one's column.
    const int reference = reaches[0].column;
    int lowDelta = 0, highDelta = 0;
    int lowRow = RowWithin(reaches[0].top, h), highRow = lowRow;
    for (int k = 0; k < count; ++k) {
        const int delta = Delta(reaches[k].column, reference, w);
        lowDelta = std::min(lowDelta, delta);
        highDelta = std::max(highDelta, delta + kReach - 1);
        lowRow = std::min(lowRow, RowWithin(reaches[k].top, h));
        highRow = std::max(highRow, RowWithin(reaches[k].top + kReach - 1, h));
    }
    int columns = highDelta - lowDelta + 1, rows = highRow - lowRow + 1;
    int firstRow = lowRow;
    std::uint16_t shape = 0;
    if (FitsUsualShape(columns, rows, side, w, h)) {
        // Grown to a usual shape: to the right, and down unless that passes the bottom row.
        columns = std::max(columns, side - 1);
        rows = std::max(rows, side - 1);
        firstRow = std::min(lowRow, h - rows);
        shape = ShapeBits(columns, rows, side);
    }
    if (shape || (columns * rows <= kMostDenseTexels && columns <= w)) {
        // A usual shape's grid fits on the stack; others are summed in the scratch grid.
        double usual[UsualSide(Filter::kBicubic) * UsualSide(Filter::kBicubic)];
        const size_t area = static_cast<size_t>(columns) * rows;
        if (!shape) {
            scratch->grid.resize(area);
        }
        double *grid = shape ? usual : scratch->grid.data();
        std::fill(grid, grid + area, 0.0);
        for (int k = 0; k < count; ++k) {
            const SampleReach &sample = reaches[k];
            const int left = Delta(sample.column, reference, w) - lowDelta;
            for (int j = 0; j < kReach; ++j) {
                double *gridRow =
                    &grid[static_cast<size_t>(RowWithin(sample.top + j, h) - firstRow) * columns];
                for (int i = 0; i < kReach; ++i) {
                    gridRow[left + i] += sample.byColumn[i] * sample.byRow[j];
                }
            }
        }
        const auto used = [&] {
            return static_cast<size_t>(
                std::count_if(grid, grid + area, [](double share) { return share != 0.0; }));
        };
        if (shape || area * sizeof(Weight) <= used() * (4 + sizeof(Weight))) {
            int firstColumn = reference + lowDelta;
            firstColumn += firstColumn < 0 ? w : firstColumn >= w ? -w : 0;
            Append(records, TexelPlace{static_cast<std::uint16_t>(firstColumn),
                                       static_cast<std::uint16_t>(firstRow | shape)});
            if (!shape) {
                Append(records, TexelRectangleSize{static_cast<std::uint16_t>(columns),
                                                   static_cast<std::uint16_t>(rows)});
            }
            StoreWeights(grid, area, Weight{}, records);
            return;
        }
    }
    std::vector<RecordScratch::Tap> &taps = scratch->taps;
    taps.clear();
    for (int k = 0; k < count; ++k) {
        const SampleReach &sample = reaches[k];
        for (int j = 0; j < kReach; ++j) {
            const int row = RowWithin(sample.top + j, h);
            int column = sample.column;
            for (int i = 0; i < kReach; ++i, ++column) {
                column = column == w ? 0 : column;
                taps.push_back({column, row, sample.byColumn[i] * sample.byRow[j]});
            }
        }
    }
    // Sparse: the taps in the order the panorama is laid out, each texel once.
    std::sort(taps.begin(), taps.end(),
              [](const RecordScratch::Tap &a, const RecordScratch::Tap &b) {
                  return a.row != b.row ? a.row < b.row : a.column < b.column;
              });
    size_t merged = 0;
    for (size_t i = 0; i < taps.size(); ++i) {
        if (merged > 0 && taps[merged - 1].row == taps[i].row &&
            taps[merged - 1].column == taps[i].column) {
            taps[merged - 1].weight += taps[i].weight;
        } else {
            taps[merged++] = taps[i];
        }
    }
    taps.resize(merged);
    taps.erase(std::remove_if(taps.begin(), taps.end(),
                              [](const RecordScratch::Tap &tap) { return tap.weight == 0.0; }),
               taps.end());
    Append(records, TexelPlace{0, 0});
    Append(records, TexelRectangleSize{0, static_cast<std::uint16_t>(taps.size())});
    std::vector<double> &shares = scratch->shares;
    shares.clear();
    for (const RecordScratch::Tap &tap : taps) {
        Append(records, static_cast<std::uint16_t>(tap.column));
        Append(records, static_cast<std::uint16_t>(tap.row));
        shares.push_back(tap.weight);
    }
    StoreWeights(shares.data(), shares.size(), Weight{}, records);
}

} // namespace

bool PanoramaPosition(const Direction &look, int width, int height, double *u, double *v) {
    const double across = std::sqrt(look.x * look.x + look.z * look.z);
    if (!(across > 0.0) && look.y == 0.0) {
        return false;
    }
    const double longitude = std::atan2(look.x, look.z);
    const double latitude = std::atan2(look.y, across);
    *u = (longitude + kPi) / (2 * kPi) * width - 0.5;
    *v = (kPi / 2 - latitude) / kPi * height - 0.5;
    return true;
}

void AddRecord(const RecordLayout &layout, const Direction *looks, int count, int samples,
               RecordScratch *scratch, Records *records) {
    if (layout.kind == RecordLayout::Kind::kDirections) {
        Append(records, DirectionRecordHeader{static_cast<std::uint16_t>(count),
                                              static_cast<std::uint16_t>(samples)});
        for (int i = 0; i < count; ++i) {
            Append(records, static_cast<float>(looks[i].x));
            Append(records, static_cast<float>(looks[i].y));
            Append(records, static_cast<float>(looks[i].z));
        }
        return;
    }
    const double sampleWeight = 1.0 / samples;
    std::vector<SampleReach> &reaches = scratch->reaches;
    reaches.clear();
    for (int i = 0; i < count; ++i) {
        double u, v;
        if (PanoramaPosition(looks[i], layout.width, layout.height, &u, &v)) {
            reaches.push_back(ReachOf(layout, u, v, sampleWeight));
        }
    }
    const int reached = static_cast<int>(reaches.size());
    if (layout.filter == Filter::kBilinear) {
        AddTexelRecord<std::uint16_t, Reach(Filter::kBilinear)>(layout, reaches.data(), reached,
                                                                scratch, records);
    } else {
        AddTexelRecord<float, Reach(Filter::kBicubic)>(layout, reaches.data(), reached, scratch,
                                                       records);
    }
}
