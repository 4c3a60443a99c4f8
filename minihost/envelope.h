#pragma once

#include <vector>

namespace minihost {

// How the value leaves a key for the next one: along a straight line, or easing out of it and
// into the next (a cubic whose tangents are flat at both ends of the segment).
enum class KeyShape { kLinear, kSmooth };

struct Key {
    double time;
    double value;
    KeyShape shape = KeyShape::kLinear;
};

// An animated value: keys at times, each segment between two keys shaped by the first of them,
// and constant outside them. Without keys it is the plain value.
// The value keys give at a time: each segment between two keys shaped by the first of them,
// constant outside them. keys are sorted by time, no two at the same time, and not empty.
double EvaluateKeys(const std::vector<Key> &keys, double time);
// Adds a key, or replaces the one at the same time, keeping keys sorted.
void SetKey(std::vector<Key> *keys, const Key &key);

class Envelope {
  public:
    void setValue(double value) { value_ = value; }
    // A key at a time that already has one replaces it.
    void setKey(double time, double value, KeyShape shape = KeyShape::kLinear);
    void clearKeys() { keys_.clear(); }
    double evaluate(double time) const;
    double value() const { return value_; }
    const std::vector<Key> &keys() const { return keys_; }

  private:
    double value_ = 0.0;
    std::vector<Key> keys_; // sorted by time, no two at the same time
};

} // namespace minihost
