#include "input/yuv_planes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The two chroma samples an output sample lies between, and the weight of the second.
struct ChromaTap {
    int first;
    int second;
    float secondWeight;
};

// For each of count luma positions along one axis, its chroma taps. A sample covering two luma
// samples sits at their middle (centred) or on the first (co-sited); at the picture's edges the
// outermost chroma sample is repeated.
std::vector<ChromaTap> ChromaTaps(int count, int shift, bool coSited) {
    std::vector<ChromaTap> taps(static_cast<size_t>(count));
    const int chromaCount = (count + (1 << shift) - 1) >> shift;
    for (int i = 0; i < count; ++i) {
        if (shift == 0) {
            taps[i] = {i, i, 0.0f};
            continue;
        }
        // The luma sample's place in chroma samples: chroma sample k sits at luma 2k + 0.5, or
        // at 2k when co-sited.
        const float at = coSited ? 0.5f * i : 0.5f * i - 0.25f;
        const int below = static_cast<int>(at + 1.0f) - 1; // floor, for at >= -1
        const float weight = at - below;
        taps[i] = {std::clamp(below, 0, chromaCount - 1), std::clamp(below + 1, 0, chromaCount - 1),
                   weight};
    }
    return taps;
}

template <typename Sample> const Sample *Row(const YuvPlanes &p, int plane, int row) {
    return reinterpret_cast<const Sample *>(static_cast<const std::uint8_t *>(p.planes[plane]) +
                                            static_cast<std::ptrdiff_t>(row) * p.strides[plane]);
}

// The picture's codes to output codes: luma less its black times luma, plus each chroma
// sample, its zero taken off, times its weights.
struct Matrix {
    float lumaBlack, chromaZero;
    float luma, redFromCr, greenFromCb, greenFromCr, blueFromCb;
};

// The matrix from codes to output codes up to codeMax, for chroma weighted by chromaWeight.
Matrix MatrixOf(const YuvPlanes &p, float codeMax, float chromaWeight) {
    const float scale = static_cast<float>(1 << (p.bits - 8));
    const float full = static_cast<float>((1 << p.bits) - 1);
    const float lumaSpan = p.fullRange ? full : 219.0f * scale;
    const float chromaSpan = p.fullRange ? full : 224.0f * scale;
    const float kr = static_cast<float>(p.redWeight), kb = static_cast<float>(p.blueWeight);
    const float kg = 1.0f - kr - kb;
    const float chroma = codeMax / chromaSpan / chromaWeight;
    return {p.fullRange ? 0.0f : 16.0f * scale,
            static_cast<float>(1 << (p.bits - 1)),
            codeMax / lumaSpan,
            2.0f * (1.0f - kr) * chroma,
            -2.0f * kb * (1.0f - kb) / kg * chroma,
            -2.0f * kr * (1.0f - kr) / kg * chroma,
            2.0f * (1.0f - kb) * chroma};
}

// One pixel's three codes, from its luma code and its chroma with the zero taken off.
template <typename Code>
void Put(Code *rgb, float luma, float cb, float cr, const Matrix &m, float codeMax) {
    const float l = (luma - m.lumaBlack) * m.luma;
    const float value[3] = {l + m.redFromCr * cr, l + m.greenFromCb * cb + m.greenFromCr * cr,
                            l + m.blueFromCb * cb};
    for (int c = 0; c < 3; ++c) {
        rgb[c] = static_cast<Code>(std::clamp(value[c], 0.0f, codeMax) + 0.5f);
    }
}

template <typename Sample, typename Code>
void Convert(const YuvPlanes &p, Code *out, float codeMax, const RowSpan &rows) {
    const int chromaWidth = (p.width + (1 << p.chromaShiftX) - 1) >> p.chromaShiftX;
    const std::vector<ChromaTap> across =
        ChromaTaps(p.width, p.chromaShiftX, p.site == ChromaSite::kTopLeft);
    const std::vector<ChromaTap> down =
        ChromaTaps(p.height, p.chromaShiftY, p.site == ChromaSite::kTopLeft);

    const Matrix m = MatrixOf(p, codeMax, 1.0f);

    std::vector<float> columnCb(static_cast<size_t>(chromaWidth)), columnCr(columnCb.size());
    std::vector<float> cb(static_cast<size_t>(p.width)), cr(cb.size());
    for (int y = std::max(rows.low, 0); y <= std::min(rows.high, p.height - 1); ++y) {
        const ChromaTap &v = down[y];
        const Sample *cb0 = Row<Sample>(p, 1, v.first), *cb1 = Row<Sample>(p, 1, v.second);
        const Sample *cr0 = Row<Sample>(p, 2, v.first), *cr1 = Row<Sample>(p, 2, v.second);
        for (int k = 0; k < chromaWidth; ++k) {
            columnCb[k] = cb0[k] + v.secondWeight * (cb1[k] - cb0[k]) - m.chromaZero;
            columnCr[k] = cr0[k] + v.secondWeight * (cr1[k] - cr0[k]) - m.chromaZero;
        }
        for (int x = 0; x < p.width; ++x) {
            const ChromaTap &h = across[x];
            cb[x] = columnCb[h.first] + h.secondWeight * (columnCb[h.second] - columnCb[h.first]);
            cr[x] = columnCr[h.first] + h.secondWeight * (columnCr[h.second] - columnCr[h.first]);
        }
        const Sample *lumaRow = Row<Sample>(p, 0, y);
        Code *rgb = out + static_cast<size_t>(y) * p.width * 3;
        for (int x = 0; x < p.width; ++x) {
            Put(rgb + 3 * x, lumaRow[x], cb[x], cr[x], m, codeMax);
        }
    }
}

#if defined(__SSE2__)
// Puts the row's pixels eight at a time, as far as a whole eight leaves a pixel after it, and
// returns the chroma column reached. Each pixel is stored as four bytes, its last one
// overwritten by the next pixel's red, which is why the row's last pixel is left to the caller.
int PutEightsSse2(const std::uint8_t *luma, const std::int16_t *evenCb, const std::int16_t *oddCb,
                  const std::int16_t *evenCr, const std::int16_t *oddCr, int width, const Matrix &m,
                  std::uint8_t *rgb) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 lumaScale = _mm_set1_ps(m.luma);
    const __m128 lumaOffset = _mm_set1_ps(-m.lumaBlack * m.luma);
    const __m128 redFromCr = _mm_set1_ps(m.redFromCr), blueFromCb = _mm_set1_ps(m.blueFromCb);
    const __m128 greenFromCb = _mm_set1_ps(m.greenFromCb);
    const __m128 greenFromCr = _mm_set1_ps(m.greenFromCr);
    auto low32 = [](__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); };
    auto high32 = [](__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); };
    int x = 0;
    for (; x + 8 < width; x += 8) {
        const int k = x / 2;
        const __m128i y16 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(luma + x)), zero);
        auto pixels = [&](const std::int16_t *even, const std::int16_t *odd) {
            return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(even + k)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i *>(odd + k)));
        };
        const __m128i cb16 = pixels(evenCb, oddCb), cr16 = pixels(evenCr, oddCr);
        __m128i red[2], green[2], blue[2];
        for (int half = 0; half < 2; ++half) {
            const __m128 l =
                _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(half ? high32(y16) : low32(y16)), lumaScale),
                           lumaOffset);
            const __m128 cb = _mm_cvtepi32_ps(half ? high32(cb16) : low32(cb16));
            const __m128 cr = _mm_cvtepi32_ps(half ? high32(cr16) : low32(cr16));
            red[half] = _mm_cvtps_epi32(_mm_add_ps(l, _mm_mul_ps(cr, redFromCr)));
            green[half] = _mm_cvtps_epi32(_mm_add_ps(_mm_add_ps(l, _mm_mul_ps(cb, greenFromCb)),
                                                     _mm_mul_ps(cr, greenFromCr)));
            blue[half] = _mm_cvtps_epi32(_mm_add_ps(l, _mm_mul_ps(cb, blueFromCb)));
        }
        // Packing with saturation clamps to 0 to 255.
        auto codes = [&](const __m128i *v) {
            const __m128i words = _mm_packs_epi32(v[0], v[1]);
            return _mm_packus_epi16(words, words);
        };
        const __m128i redGreen = _mm_unpacklo_epi8(codes(red), codes(green));
        const __m128i blueZero = _mm_unpacklo_epi8(codes(blue), zero);
        __m128i four[2] = {_mm_unpacklo_epi16(redGreen, blueZero),
                           _mm_unpackhi_epi16(redGreen, blueZero)};
        for (int i = 0; i < 8; ++i) {
            const int word = _mm_cvtsi128_si32(four[i / 4]);
            std::memcpy(rgb + 3 * (x + i), &word, 4);
            four[i / 4] = _mm_srli_si128(four[i / 4], 4);
        }
    }
    return x / 2;
}
#endif

// The common case, 8-bit codes in and out with chroma halved across: chroma weighted in
// quarters each way, in integers, then the matrix, eight pixels at a time where SSE2 is.
void ConvertHalvedChroma8(const YuvPlanes &p, std::uint8_t *out, const RowSpan &rows) {
    const int chromaWidth = (p.width + 1) >> 1;
    const std::vector<ChromaTap> down =
        ChromaTaps(p.height, p.chromaShiftY, p.site == ChromaSite::kTopLeft);
    // An even column's chroma from samples k - 1 and k, an odd one's from k and k + 1.
    const bool centred = p.site == ChromaSite::kCentre;
    const int evenBefore = centred ? 1 : 0, evenAt = 4 - evenBefore;
    const int oddAt = centred ? 3 : 2, oddAfter = 4 - oddAt;
    // Chroma arrives weighted by 16, its zero taken off.
    const Matrix m = MatrixOf(p, 255.0f, 16.0f);

    // Each chroma row with a sample repeated at both ends, so every column has both neighbours.
    std::vector<std::int16_t> columnCb(static_cast<size_t>(chromaWidth) + 2);
    std::vector<std::int16_t> columnCr(columnCb.size());
    std::vector<std::int16_t> evenCb(static_cast<size_t>(chromaWidth)), oddCb(evenCb.size());
    std::vector<std::int16_t> evenCr(evenCb.size()), oddCr(evenCb.size());
    for (int y = std::max(rows.low, 0); y <= std::min(rows.high, p.height - 1); ++y) {
        const ChromaTap &v = down[y];
        const int second = static_cast<int>(v.secondWeight * 4.0f), first = 4 - second;
        const std::uint8_t *cb0 = Row<std::uint8_t>(p, 1, v.first);
        const std::uint8_t *cb1 = Row<std::uint8_t>(p, 1, v.second);
        const std::uint8_t *cr0 = Row<std::uint8_t>(p, 2, v.first);
        const std::uint8_t *cr1 = Row<std::uint8_t>(p, 2, v.second);
        std::int16_t *cb = columnCb.data() + 1, *cr = columnCr.data() + 1;
        for (int k = 0; k < chromaWidth; ++k) {
            cb[k] = static_cast<std::int16_t>(first * cb0[k] + second * cb1[k] - 4 * 128);
            cr[k] = static_cast<std::int16_t>(first * cr0[k] + second * cr1[k] - 4 * 128);
        }
        cb[-1] = cb[0], cb[chromaWidth] = cb[chromaWidth - 1];
        cr[-1] = cr[0], cr[chromaWidth] = cr[chromaWidth - 1];
        for (int k = 0; k < chromaWidth; ++k) {
            evenCb[k] = static_cast<std::int16_t>(evenBefore * cb[k - 1] + evenAt * cb[k]);
            oddCb[k] = static_cast<std::int16_t>(oddAt * cb[k] + oddAfter * cb[k + 1]);
            evenCr[k] = static_cast<std::int16_t>(evenBefore * cr[k - 1] + evenAt * cr[k]);
            oddCr[k] = static_cast<std::int16_t>(oddAt * cr[k] + oddAfter * cr[k + 1]);
        }
        const std::uint8_t *lumaRow = Row<std::uint8_t>(p, 0, y);
        std::uint8_t *rgb = out + static_cast<size_t>(y) * p.width * 3;
        auto put = [&](int x, int cbx, int crx) {
            Put(rgb + 3 * x, lumaRow[x], static_cast<float>(cbx), static_cast<float>(crx), m,
                255.0f);
        };
        int k = 0;
#if defined(__SSE2__)
        k = PutEightsSse2(lumaRow, evenCb.data(), oddCb.data(), evenCr.data(), oddCr.data(),
                          p.width, m, rgb);
#endif
        for (; k < p.width / 2; ++k) {
            put(2 * k, evenCb[k], evenCr[k]);
            put(2 * k + 1, oddCb[k], oddCr[k]);
        }
        if (p.width & 1) {
            put(p.width - 1, evenCb[chromaWidth - 1], evenCr[chromaWidth - 1]);
        }
    }
}

} // namespace

void YuvToRgb(const YuvPlanes &picture, std::uint8_t *codes8, std::uint16_t *codes16,
              const RowSpan &rows) {
    if (picture.bits == 8) {
        if (codes8 && picture.chromaShiftX == 1) {
            ConvertHalvedChroma8(picture, codes8, rows);
        } else if (codes8) {
            Convert<std::uint8_t>(picture, codes8, 255.0f, rows);
        } else {
            Convert<std::uint8_t>(picture, codes16, 65535.0f, rows);
        }
    } else if (codes8) {
        Convert<std::uint16_t>(picture, codes8, 255.0f, rows);
    } else {
        Convert<std::uint16_t>(picture, codes16, 65535.0f, rows);
    }
}
