#include "numbered_names.h"

#include <cctype>

std::optional<NumberSpan> FindNumberSpan(const std::string &pattern) {
    // Only the file's own name numbers frames: a folder's name is taken as it is.
    const size_t slash = pattern.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const size_t lastHash = pattern.rfind('#');
    if (lastHash != std::string::npos && lastHash >= name) {
        size_t start = lastHash;
        while (start > name && pattern[start - 1] == '#') {
            --start;
        }
        return NumberSpan{start, lastHash + 1, lastHash + 1 - start};
    }
    for (size_t percent = pattern.rfind('%'); percent != std::string::npos && percent >= name;
         percent = percent == 0 ? std::string::npos : pattern.rfind('%', percent - 1)) {
        size_t at = percent + 1;
        size_t width = 0;
        while (at < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[at]))) {
            width = width * 10 + static_cast<size_t>(pattern[at] - '0');
            ++at;
        }
        if (at < pattern.size() && pattern[at] == 'd' && width <= 16) {
            return NumberSpan{percent, at + 1, width};
        }
    }
    return std::nullopt;
}

bool IsNumberedName(const std::string &name) {
    return FindNumberSpan(name).has_value();
}

std::string FrameFileName(const std::string &pattern, int frame) {
    const std::optional<NumberSpan> span = FindNumberSpan(pattern);
    if (!span) {
        return "";
    }
    std::string number = std::to_string(frame);
    if (number.size() < span->width) {
        number.insert(0, span->width - number.size(), '0');
    }
    return pattern.substr(0, span->start) + number + pattern.substr(span->end);
}
