/*
 * Formats words and numbers as text. The number formatters print with snprintf into 32-character
 * buffers.
 */
#include "common/text.h"

#include <cstdio>

namespace common {

std::string JoinedList(const std::vector<std::string> &words, const std::string &last) {
    std::string joined;
    for (size_t i = 0; i < words.size(); ++i) {
        // Every word but the first gets a separator: ", " before middle words and the conjunction
        // before the last. So {"a","b","c"} gives "a, b or c" and an empty list gives "".
        joined += (i == 0 ? "" : i + 1 == words.size() ? " " + last + " " : ", ") + words[i];
    }
    return joined;
}

std::string ShortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string ExactNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string HexText(unsigned long value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*lx", digits, value);
    return text;
}

} // namespace common
