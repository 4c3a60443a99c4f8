#include "numbered_names.h"

#include <cctype>

std::optional<NumberSpan> FindNumberSpan(const std::string &pattern) {
    const size_t hashes = pattern.find('#');
    if (hashes != std::string::npos) {
        const size_t end = pattern.find_first_not_of('#', hashes);
        const size_t stop = end == std::string::npos ? pattern.size() : end;
        return NumberSpan{hashes, stop, stop - hashes};
    }
    const size_t percent = pattern.find('%');
    if (percent != std::string::npos) {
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
