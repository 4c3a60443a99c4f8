#pragma once

#include <cstddef>

// A row's values resampled along it: out[i] = the kernel's weights over values[i - step],
// values[i], values[i + step] and values[i + 2 * step], kept within values[i] and
// values[i + step] (NaN, from a sum that overflowed, gives the lower of the two). values must
// hold step values before the first and 2 * step after the last. In vectors of the processor's
// best target.
void ShiftRowValues(const float *values, std::size_t count, std::size_t step,
                    const float weights[4], float *out);
