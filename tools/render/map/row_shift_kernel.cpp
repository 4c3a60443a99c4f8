// Compiled once for each of Highway's targets: foreach_target.h includes this file again for
// each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "map/row_shift_kernel.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "map/row_shift_kernel.h"

HWY_BEFORE_NAMESPACE();
namespace orvalen {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Values i to i + lanes - 1 of the row, as the tag's vectors hold them; the same operations for
// a whole vector and for the last values one at a time, so every value is summed the same way.
template <class D>
HWY_INLINE void ShiftLanes(D d, const float *values, std::size_t i, std::size_t step,
                           const float weights[4], float *out) {
    const auto before = hn::LoadU(d, values + i - step);
    const auto at = hn::LoadU(d, values + i);
    const auto next = hn::LoadU(d, values + i + step);
    const auto after = hn::LoadU(d, values + i + 2 * step);
    auto sum = hn::Mul(hn::Set(d, weights[0]), before);
    sum = hn::Add(sum, hn::Mul(hn::Set(d, weights[1]), at));
    sum = hn::Add(sum, hn::Mul(hn::Set(d, weights[2]), next));
    sum = hn::Add(sum, hn::Mul(hn::Set(d, weights[3]), after));
    const auto low = hn::Min(at, next);
    // A NaN compares false: it takes the lower bound.
    sum = hn::IfThenElse(hn::Ge(sum, low), sum, low);
    hn::StoreU(hn::Min(sum, hn::Max(at, next)), d, out + i);
}

void ShiftRowValues(const float *values, std::size_t count, std::size_t step,
                    const float weights[4], float *out) {
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        ShiftLanes(d, values, i, step, weights, out);
    }
    const hn::CappedTag<float, 1> one;
    for (; i < count; ++i) {
        ShiftLanes(one, values, i, step, weights, out);
    }
}

} // namespace HWY_NAMESPACE
} // namespace orvalen
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvalen {
HWY_EXPORT(ShiftRowValues);
} // namespace orvalen

void ShiftRowValues(const float *values, std::size_t count, std::size_t step,
                    const float weights[4], float *out) {
    HWY_DYNAMIC_DISPATCH(orvalen::ShiftRowValues)(values, count, step, weights, out);
}
#endif
