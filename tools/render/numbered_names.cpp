#include "numbered_names.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>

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

bool WrittenAtWidth(const std::string &digits, size_t width) {
    width = std::max<size_t>(1, width);
    return (digits.size() == width || (digits.size() > width && digits[0] != '0')) &&
           digits.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<int> NumbersOfFiles(const std::string &pattern) {
    std::vector<int> numbers;
    const std::optional<NumberSpan> span = FindNumberSpan(pattern);
    if (!span) {
        return numbers;
    }
    const size_t slash = pattern.rfind('/', span->start);
    const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string prefix = pattern.substr(nameStart, span->start - nameStart);
    const std::string suffix = pattern.substr(span->end);
    DIR *listing = opendir(folder.c_str());
    if (!listing) {
        return numbers;
    }
    while (const dirent *entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() ||
            name.compare(0, prefix.size(), prefix) ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix)) {
            continue;
        }
        const std::string digits =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (WrittenAtWidth(digits, span->width) && digits.size() <= 7) {
            numbers.push_back(std::atoi(digits.c_str()));
        }
    }
    closedir(listing);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}
