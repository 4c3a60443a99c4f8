/*
 * Recognises numbers in plain text with one left-to-right scan, whose cursor Digits moves past
 * each run of digits. Each function accepts only when the scan ends exactly at the end of the
 * text.
 */
#include "common/plain_numbers.h"

#include <cctype>

namespace common {

namespace {

bool IsDigit(char c) {
    // The cast to unsigned char keeps a negative char, such as a byte above 127, out of
    // std::isdigit, which is undefined for it.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Moves past digits; returns how many there were.
size_t Digits(const std::string &text, size_t *at) {
    const size_t start = *at;
    while (*at < text.size() && IsDigit(text[*at])) {
        ++*at;
    }
    return *at - start;
}

} // namespace

bool IsPlainDecimal(const std::string &text) {
    size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    size_t mantissa = Digits(text, &at);
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += Digits(text, &at);
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass but "." and "-"
    // alone do not.
    if (mantissa == 0) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        // An exponent mark needs digits after it: "1e-5" passes, but "1e" and "1e+" do not.
        if (Digits(text, &at) == 0) {
            return false;
        }
    }
    return at == text.size();
}

bool IsPlainWhole(const std::string &text) {
    size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
    return Digits(text, &at) > 0 && at == text.size();
}

} // namespace common
