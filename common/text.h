#pragma once

#include <string>
#include <vector>

namespace common {

// "a", "a or b", "a, b or c": the words joined as a sentence lists them, with the last joined
// by the given conjunction.
std::string JoinedList(const std::vector<std::string> &words, const std::string &last = "or");

// A number as people read it: "%g", six significant digits and no trailing zeros.
std::string ShortNumber(double value);

// A double written so that reading it gives back the same bits.
std::string ExactNumber(double value);

// "0x" and the value in lower-case hex, as type codes, ids and tags are written; padded with
// zeros to at least the given digits.
std::string HexText(unsigned long value, int digits = 0);

} // namespace common
