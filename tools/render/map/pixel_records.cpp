#include "map/pixel_records.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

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

// The side of the fixed footprints: a kernel and one texel more, across and down, so that the
// samples of a pixel that spans less than a texel fit.
constexpr int FixedSide(Filter filter) {
    return KernelWidth(filter) + 1;
}

SampleKernel KernelOf(const RecordLayout &layout, double u, double v, double sampleWeight) {
    const int w = layout.width;
    const double u0 = Floor(u), v0 = Floor(v);
    const double fu = u - u0, fv = v - v0;
    SampleKernel kernel;
    KernelWeights(layout.filter, fu, kernel.columnWeights);
    KernelWeights(layout.filter, fv, kernel.rowWeights);
    for (int i = 0; i < KernelWidth(layout.filter); ++i) {
        kernel.rowWeights[i] *= sampleWeight;
    }
    const int back = KernelBack(layout.filter);
    // u lies within half a texel of the panorama, so one turn round brings the column in.
    long first = static_cast<long>(u0) - back;
    while (first < 0) {
        first += w;
    }
    while (first >= w) {
        first -= w;
    }
    kernel.column = static_cast<int>(first);
    kernel.top = static_cast<long>(v0) - back;
    return kernel;
}

// Rows past the poles repeat the edge rows.
int RowWithin(long row, int height) {
    return static_cast<int>(row < 0 ? 0 : row >= height ? height - 1 : row);
}

// Whether taps spanning columns x rows fit one of the fixed footprints of the side, in a
// panorama of width x height texels with room for it.
bool FitsFixedFootprint(int columns, int rows, int side, int width, int height) {
    return columns <= side && rows <= side && width >= side && height >= side &&
           height <= kMostFixedFootprintRows;
}

// The origin's flags that say which fixed footprint a record has.
std::uint16_t FootprintFlags(int columns, int rows, int side) {
    return static_cast<std::uint16_t>(kFixedFootprint | (columns == side ? kWideFootprint : 0) |
                                      (rows == side ? kTallFootprint : 0));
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
// the differences of the running sum of the exact weights, rounded, so they add up to the
// pixel's total rounded and none is more than a unit from its exact weight.
void StoreWeights(const double *exact, size_t count, std::uint16_t, Records *records) {
    const size_t at = records->size();
    records->resize(at + count * sizeof(std::uint16_t));
    double running = 0.0;
    long before = 0;
    for (size_t i = 0; i < count; ++i) {
        running += std::max(0.0, exact[i]);
        // Rounded to nearest by truncation, the value being positive.
        const long upTo = static_cast<long>(std::min(1.0, running) * 65535.0 + 0.5);
        const std::uint16_t unit = static_cast<std::uint16_t>(upTo - before);
        before = upTo;
        std::memcpy(records->data() + at + i * 2, &unit, 2);
    }
}

void StoreWeights(const double *exact, size_t count, float, Records *records) {
    const size_t at = records->size();
    records->resize(at + count * sizeof(float));
    for (size_t i = 0; i < count; ++i) {
        const float weight = static_cast<float>(exact[i]);
        std::memcpy(records->data() + at + i * sizeof(float), &weight, sizeof(float));
    }
}

// The pixel's taps, kKernel x kKernel a sample, summed per texel: a fixed footprint where they fit
// in one, else the smaller of the dense and the sparse record.
template <typename Weight, int kKernel>
void AddTexelRecord(const RecordLayout &layout, const SampleKernel *kernels, int count,
                    RecordScratch *scratch, Records *records) {
    const int w = layout.width, h = layout.height;
    const int side = FixedSide(layout.filter);
    if (count == 0) {
        // No sample looked anywhere: a sparse record of no taps, which reads no row.
        Append(records, FootprintOrigin{0, 0});
        Append(records, FootprintSize{0, 0});
        return;
    }
    // One sample whose kernel lies within the panorama's rows (most pixels at one sample a
    // pixel) is a fixed footprint of its own: the record the general way makes, without the
    // spanning and summing.
    if (count == 1 && kernels[0].top >= 0 && kernels[0].top + kKernel <= h &&
        FitsFixedFootprint(kKernel, kKernel, side, w, h)) {
        const SampleKernel &sample = kernels[0];
        scratch->rows.add(static_cast<int>(sample.top), static_cast<int>(sample.top) + kKernel - 1);
        double weights[kKernel * kKernel];
        for (int j = 0; j < kKernel; ++j) {
            for (int i = 0; i < kKernel; ++i) {
                weights[j * kKernel + i] = sample.columnWeights[i] * sample.rowWeights[j];
            }
        }
        Append(records, FootprintOrigin{static_cast<std::uint16_t>(sample.column),
                                        static_cast<std::uint16_t>(
                                            sample.top | FootprintFlags(kKernel, kKernel, side))});
        StoreWeights(weights, kKernel * kKernel, Weight{}, records);
        return;
    }
    // The rectangle the samples' kernels span, from the first one's column.
    const int reference = kernels[0].column;
    int lowDelta = 0, highDelta = 0;
    int lowRow = RowWithin(kernels[0].top, h), highRow = lowRow;
    for (int k = 0; k < count; ++k) {
        const int delta = Delta(kernels[k].column, reference, w);
        lowDelta = std::min(lowDelta, delta);
        highDelta = std::max(highDelta, delta + kKernel - 1);
        lowRow = std::min(lowRow, RowWithin(kernels[k].top, h));
        highRow = std::max(highRow, RowWithin(kernels[k].top + kKernel - 1, h));
    }
    int columns = highDelta - lowDelta + 1, rows = highRow - lowRow + 1;
    int firstRow = lowRow;
    std::uint16_t fixed = 0;
    if (FitsFixedFootprint(columns, rows, side, w, h)) {
        // Grown to a fixed footprint: to the right, and down unless that passes the bottom row.
        columns = std::max(columns, side - 1);
        rows = std::max(rows, side - 1);
        firstRow = std::min(lowRow, h - rows);
        fixed = FootprintFlags(columns, rows, side);
    }
    scratch->rows.add(firstRow, firstRow + rows - 1);
    if (fixed || (columns * rows <= kMostDenseTexels && columns <= w)) {
        // A fixed footprint's grid fits on the stack; others are summed in the scratch grid.
        double onStack[FixedSide(Filter::kBicubic) * FixedSide(Filter::kBicubic)];
        const size_t area = static_cast<size_t>(columns) * rows;
        if (!fixed) {
            scratch->grid.resize(area);
        }
        double *grid = fixed ? onStack : scratch->grid.data();
        std::fill(grid, grid + area, 0.0);
        for (int k = 0; k < count; ++k) {
            const SampleKernel &sample = kernels[k];
            const int left = Delta(sample.column, reference, w) - lowDelta;
            for (int j = 0; j < kKernel; ++j) {
                double *gridRow =
                    &grid[static_cast<size_t>(RowWithin(sample.top + j, h) - firstRow) * columns];
                for (int i = 0; i < kKernel; ++i) {
                    gridRow[left + i] += sample.columnWeights[i] * sample.rowWeights[j];
                }
            }
        }
        const auto used = [&] {
            return static_cast<size_t>(
                std::count_if(grid, grid + area, [](double weight) { return weight != 0.0; }));
        };
        if (fixed || area * sizeof(Weight) <= used() * (4 + sizeof(Weight))) {
            int firstColumn = reference + lowDelta;
            firstColumn += firstColumn < 0 ? w : firstColumn >= w ? -w : 0;
            Append(records, FootprintOrigin{static_cast<std::uint16_t>(firstColumn),
                                            static_cast<std::uint16_t>(firstRow | fixed)});
            if (!fixed) {
                Append(records, FootprintSize{static_cast<std::uint16_t>(columns),
                                              static_cast<std::uint16_t>(rows)});
            }
            StoreWeights(grid, area, Weight{}, records);
            return;
        }
    }
    std::vector<RecordScratch::Tap> &taps = scratch->taps;
    taps.clear();
    for (int k = 0; k < count; ++k) {
        const SampleKernel &sample = kernels[k];
        for (int j = 0; j < kKernel; ++j) {
            const int row = RowWithin(sample.top + j, h);
            int column = sample.column;
            for (int i = 0; i < kKernel; ++i, ++column) {
                column = column == w ? 0 : column;
                taps.push_back({column, row, sample.columnWeights[i] * sample.rowWeights[j]});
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
    Append(records, FootprintOrigin{0, 0});
    Append(records, FootprintSize{0, static_cast<std::uint16_t>(taps.size())});
    std::vector<double> &weights = scratch->weights;
    weights.clear();
    for (const RecordScratch::Tap &tap : taps) {
        Append(records, static_cast<std::uint16_t>(tap.column));
        Append(records, static_cast<std::uint16_t>(tap.row));
        weights.push_back(tap.weight);
    }
    StoreWeights(weights.data(), weights.size(), Weight{}, records);
}

} // namespace

int AddRecord(const RecordLayout &layout, const Direction *directions, int count, int samples,
              RecordScratch *scratch, Records *records) {
    if (layout.kind == RecordLayout::Kind::kDirections) {
        Append(records, DirectionRecordHeader{static_cast<std::uint16_t>(count),
                                              static_cast<std::uint16_t>(samples)});
        for (int i = 0; i < count; ++i) {
            Append(records, static_cast<float>(directions[i].x));
            Append(records, static_cast<float>(directions[i].y));
            Append(records, static_cast<float>(directions[i].z));
        }
        return count;
    }
    const double sampleWeight = 1.0 / samples;
    std::vector<SampleKernel> &kernels = scratch->kernels;
    kernels.clear();
    for (int i = 0; i < count; ++i) {
        double u, v;
        if (SpherePosition(layout.sphere, layout.width, layout.height, directions[i], &u, &v)) {
            kernels.push_back(KernelOf(layout, u, v, sampleWeight));
        }
    }
    const int looked = static_cast<int>(kernels.size());
    if (layout.filter == Filter::kBilinear) {
        AddTexelRecord<std::uint16_t, KernelWidth(Filter::kBilinear)>(layout, kernels.data(),
                                                                      looked, scratch, records);
    } else {
        AddTexelRecord<float, KernelWidth(Filter::kBicubic)>(layout, kernels.data(), looked,
                                                             scratch, records);
    }
    return looked;
}

namespace {

// A texel's value as the render works with it: codes through the decoding table.
inline float Value(std::uint8_t code, const float *decode) {
    return decode[code];
}
inline float Value(std::uint16_t code, const float *decode) {
    return decode[code];
}
inline float Value(float value, const float *) {
    return value;
}

// Adds a texel's channels, weighed, to the sums.
template <int kChannels, typename Texel>
inline void AddTexel(const Texel *texel, const float *decode, float weight, float &r, float &g,
                     float &b) {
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
    std::uint32_t codes;
    std::memcpy(&codes, texel, sizeof codes);
    r += weight * decode[codes & 0xff];
    g += weight * decode[(codes >> 8) & 0xff];
    b += weight * decode[(codes >> 16) & 0xff];
}

// What a stored weight is multiplied by as a tap is added: 16-bit fractions are scaled once at
// the end, after the sum, except over float texels, where a value near the largest float
// times a weight of up to 65535 would pass it and become infinite.
template <typename Weight, typename Texel> constexpr float TapUnit() {
    return std::is_same<Weight, std::uint16_t>::value && std::is_same<Texel, float>::value
               ? kWeightUnit16
               : 1.0f;
}
template <typename Weight, typename Texel> constexpr float SumUnit() {
    return std::is_same<Weight, std::uint16_t>::value && !std::is_same<Texel, float>::value
               ? kWeightUnit16
               : 1.0f;
}

// A sum over float texels kept finite: a filter's overshoot (bicubic's lobes) past the largest
// float is the largest float, not an infinity.
inline float Finite(float sum) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    return sum > kLargest ? kLargest : sum < -kLargest ? -kLargest : sum == sum ? sum : 0.0f;
}

// The range of the texels a pixel's samples lie between, and the weight of its taps, the share
// of its samples that looked somewhere. Catmull-Rom weighs the two texels either side of a
// sample positively and the outer ones not at all or negatively, so the texels of positive
// weight are those the samples lie between. A bicubic result is kept within their range times
// the weight: its lobes sharpen an edge but add no dark or bright outline past the texels it lies
// between, as libvips' locally bounded interpolators do. For a filter whose weights are never
// negative (bilinear: 16-bit fractions) it is off and costs nothing.
template <typename Weight> struct Bounds {
    static constexpr bool kOn = std::is_same<Weight, float>::value;
    float low[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    float high[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    float weight = 0.0f;

    // A tap of the pixel, its weight as the sums take it.
    template <int kChannels, typename Texel>
    void tap(const Texel *texel, const float *decode, float tapWeight) {
        if (!kOn) {
            return;
        }
        weight += tapWeight;
        for (int c = 0; tapWeight > 0.0f && c < kChannels; ++c) {
            const float value = Value(texel[c], decode);
            low[c] = std::min(low[c], value);
            high[c] = std::max(high[c], value);
        }
    }

    // The sums kept within the range; a pixel without a tap of positive weight is left.
    template <int kChannels> void keep(float &r, float &g, float &b) const {
        if (!kOn || !(low[0] <= high[0])) {
            return;
        }
        r = std::min(std::max(r, weight * low[0]), weight * high[0]);
        if (kChannels == 3) {
            g = std::min(std::max(g, weight * low[1]), weight * high[1]);
            b = std::min(std::max(b, weight * low[2]), weight * high[2]);
        }
    }
};

// The colour of a pixel of a fixed footprint, kColumns x kRows texels from (column, row), the
// weights at weights.
template <int kColumns, int kRows, typename Weight, typename Texel, int kChannels>
inline void GatherFixedFootprint(const Texel *texels, const float *decode, int panoramaWidth,
                                 size_t stride, int column, int row, const unsigned char *weights,
                                 float &r, float &g, float &b) {
    // The footprint's first column comes within the panorama by the caller.
    constexpr float kTapUnit = TapUnit<Weight, Texel>();
    // The footprint's columns, wrapped round the seam.
    size_t columns[kColumns];
#pragma GCC unroll 8
    for (int i = 0; i < kColumns; ++i, ++column) {
        column = column == panoramaWidth ? 0 : column;
        columns[i] = static_cast<size_t>(column) * kChannels;
    }
    Bounds<Weight> bounds;
    const Texel *first = texels + row * stride;
#pragma GCC unroll 8
    for (int j = 0; j < kRows; ++j, first += stride) {
#pragma GCC unroll 8
        for (int i = 0; i < kColumns; ++i) {
            const float weight = static_cast<float>(RecordValue<Weight>(weights)) * kTapUnit;
            AddTexel<kChannels>(first + columns[i], decode, weight, r, g, b);
            bounds.template tap<kChannels>(first + columns[i], decode, weight);
            weights += sizeof(Weight);
        }
    }
    bounds.template keep<kChannels>(r, g, b);
}

// The pixels of a row from their records of texels, for one weight type (16-bit fractions or
// floats), one texel type, one channel count and the filter's kernel, so the inner loops carry
// no choices.
template <typename Weight, typename Texel, int kChannels, int kKernel>
size_t GatherTexels(const Texel *texels, const float *decode, int panoramaWidth,
                    const unsigned char *records, int width, float *rgb, int columnShift) {
    const size_t stride = static_cast<size_t>(panoramaWidth) * kChannels;
    constexpr float kTapUnit = TapUnit<Weight, Texel>();
    constexpr float unit = SumUnit<Weight, Texel>();
    constexpr int kWide = kKernel + 1;
    const unsigned char *at = records;
    // A column of a record, read columnShift columns on, round the seam.
    const auto shifted = [panoramaWidth, columnShift](int column) {
        column += columnShift;
        return column >= panoramaWidth ? column - panoramaWidth : column;
    };
    for (int x = 0; x < width; ++x) {
        FootprintOrigin origin = RecordValue<FootprintOrigin>(at);
        at += sizeof origin;
        float r = 0.0f, g = 0.0f, b = 0.0f;
        if (origin.row & kFixedFootprint) {
            const int row = origin.row & kRowBits;
            origin.column = static_cast<std::uint16_t>(shifted(origin.column));
            switch (origin.row & (kWideFootprint | kTallFootprint)) {
            case 0:
                GatherFixedFootprint<kKernel, kKernel, Weight, Texel, kChannels>(
                    texels, decode, panoramaWidth, stride, origin.column, row, at, r, g, b);
                at += kKernel * kKernel * sizeof(Weight);
                break;
            case kWideFootprint:
                GatherFixedFootprint<kWide, kKernel, Weight, Texel, kChannels>(
                    texels, decode, panoramaWidth, stride, origin.column, row, at, r, g, b);
                at += kWide * kKernel * sizeof(Weight);
                break;
            case kTallFootprint:
                GatherFixedFootprint<kKernel, kWide, Weight, Texel, kChannels>(
                    texels, decode, panoramaWidth, stride, origin.column, row, at, r, g, b);
                at += kKernel * kWide * sizeof(Weight);
                break;
            default:
                GatherFixedFootprint<kWide, kWide, Weight, Texel, kChannels>(
                    texels, decode, panoramaWidth, stride, origin.column, row, at, r, g, b);
                at += kWide * kWide * sizeof(Weight);
                break;
            }
        } else {
            const FootprintSize size = RecordValue<FootprintSize>(at);
            at += sizeof size;
            if (size.columns > 0) {
                origin.column = static_cast<std::uint16_t>(shifted(origin.column));
                // Its columns up to the right edge, then on from the left.
                const int before = std::min<int>(size.columns, panoramaWidth - origin.column);
                Bounds<Weight> bounds;
                for (int j = 0; j < size.rows; ++j) {
                    const Texel *row = texels + (origin.row + j) * stride;
                    const Texel *texel = row + static_cast<size_t>(origin.column) * kChannels;
                    for (int i = 0; i < size.columns; ++i, texel += kChannels) {
                        texel = i == before ? row : texel;
                        const float weight = static_cast<float>(RecordValue<Weight>(at)) * kTapUnit;
                        AddTexel<kChannels>(texel, decode, weight, r, g, b);
                        bounds.template tap<kChannels>(texel, decode, weight);
                        at += sizeof(Weight);
                    }
                }
                bounds.template keep<kChannels>(r, g, b);
            } else {
                const unsigned char *taps = at;
                const unsigned char *weights = at + static_cast<size_t>(size.rows) * 4;
                at = weights + static_cast<size_t>(size.rows) * sizeof(Weight);
                Bounds<Weight> bounds;
                for (int k = 0; k < size.rows; ++k) {
                    const int column = shifted(RecordValue<std::uint16_t>(taps + 4 * k));
                    const std::uint16_t row = RecordValue<std::uint16_t>(taps + 4 * k + 2);
                    const Texel *texel =
                        texels + row * stride + static_cast<size_t>(column) * kChannels;
                    const float weight =
                        static_cast<float>(RecordValue<Weight>(weights + k * sizeof(Weight))) *
                        kTapUnit;
                    AddTexel<kChannels>(texel, decode, weight, r, g, b);
                    bounds.template tap<kChannels>(texel, decode, weight);
                }
                bounds.template keep<kChannels>(r, g, b);
            }
        }
        if (std::is_same<Texel, float>::value) {
            r = Finite(r), g = Finite(g), b = Finite(b);
        }
        rgb[3 * x] = r * unit;
        rgb[3 * x + 1] = (kChannels == 3 ? g : r) * unit;
        rgb[3 * x + 2] = (kChannels == 3 ? b : r) * unit;
    }
    return static_cast<size_t>(at - records);
}

// The texels' gather for one weight type and kernel, by texel type and channel count.
template <typename Weight, int kKernel>
size_t GatherWith(const Texels &texels, const unsigned char *records, int width, float *rgb,
                  int columnShift) {
    const float *decode = texels.decode.data();
    const int w = texels.width;
    const bool grey = texels.channels == 1;
    switch (texels.type) {
    case Texels::Type::kUint8:
        return grey ? GatherTexels<Weight, std::uint8_t, 1, kKernel>(
                          texels.codes8.data(), decode, w, records, width, rgb, columnShift)
                    : GatherTexels<Weight, std::uint8_t, 3, kKernel>(
                          texels.codes8.data(), decode, w, records, width, rgb, columnShift);
    case Texels::Type::kUint16:
        return grey ? GatherTexels<Weight, std::uint16_t, 1, kKernel>(
                          texels.codes16.data(), decode, w, records, width, rgb, columnShift)
                    : GatherTexels<Weight, std::uint16_t, 3, kKernel>(
                          texels.codes16.data(), decode, w, records, width, rgb, columnShift);
    case Texels::Type::kFloat:
        break;
    }
    return grey ? GatherTexels<Weight, float, 1, kKernel>(texels.floats.data(), decode, w, records,
                                                          width, rgb, columnShift)
                : GatherTexels<Weight, float, 3, kKernel>(texels.floats.data(), decode, w, records,
                                                          width, rgb, columnShift);
}

} // namespace

size_t GatherTexelRecords(const Texels &texels, Filter filter, const unsigned char *records,
                          int width, float *rgb, int columnShift) {
    return filter == Filter::kBilinear
               ? GatherWith<std::uint16_t, KernelWidth(Filter::kBilinear)>(texels, records, width,
                                                                           rgb, columnShift)
               : GatherWith<float, KernelWidth(Filter::kBicubic)>(texels, records, width, rgb,
                                                                  columnShift);
}
