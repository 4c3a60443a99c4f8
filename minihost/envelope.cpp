/*
 * Keeps and evaluates keyframed values. SetKey inserts or replaces by binary search, so keys stay
 * sorted and unique in time. EvaluateKeys clamps outside the keys and interpolates inside the
 * segment it finds. Envelope answers its plain value only while it has no keys.
 */
#include "minihost/envelope.h"

#include <algorithm>
#include <cmath>

namespace minihost {

void SetKey(std::vector<Key> *keys, const Key &key) {
    auto at = std::lower_bound(keys->begin(), keys->end(), key.time,
                               [](const Key &k, double t) { return k.time < t; });
    if (at != keys->end() && at->time == key.time) {
        *at = key;
    } else {
        keys->insert(at, key);
    }
}

double EvaluateKeys(const std::vector<Key> &keys, double time) {
    // The comparisons are negated so that a NaN time, which fails both of them, yields the first
    // key's value.
    if (!(time > keys.front().time)) {
        return keys.front().value;
    }
    if (!(time < keys.back().time)) {
        return keys.back().value;
    }
    auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                  [](double t, const Key &key) { return t < key.time; });
    const Key &b = *after;
    const Key &a = *(after - 1);
    // Keys too far apart to subtract are measured in halves, which cannot overflow.
    const double span = b.time - a.time;
    // Example: with keys at times 0 and 2, time 0.5 gives fraction 0.25, and linear keys from 10
    // to 20 give 12.5.
    double fraction = std::isfinite(span) ? (time - a.time) / span
                                          : (time / 2 - a.time / 2) / (b.time / 2 - a.time / 2);
    if (a.shape == KeyShape::kSmooth) {
        // This is smoothstep, 3f²−2f³: a fraction of 0.25 becomes 0.15625, while 0 and 1 stay put,
        // so the slope is flat at both keys.
        fraction = fraction * fraction * (3.0 - 2.0 * fraction);
    }
    const double value = a.value + (b.value - a.value) * fraction;
    // When the difference of the two values overflows to infinity, the weighted form avoids
    // subtracting them.
    return std::isfinite(value) ? value : a.value * (1 - fraction) + b.value * fraction;
}

void Envelope::setKey(double time, double value, KeyShape shape) {
    SetKey(&keys_, Key{time, value, shape});
}

double Envelope::evaluate(double time) const {
    return keys_.empty() ? value_ : EvaluateKeys(keys_, time);
}

} // namespace minihost
