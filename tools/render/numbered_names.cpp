/*
 * Turns a file-name pattern holding a run of '#' or a printf-style %Nd into frame file names, and
 * reads frame numbers back. FindNumberSpan locates the placeholder, and the other functions build
 * on it: FrameFileName fills it, NumberIn parses a name against it, and NumbersOfFiles lists the
 * matching files' numbers.
 */
#include "numbered_names.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>

std::optional<NumberSpan> FindNumberSpan(const std::string &pattern) {
    // Only the file's own name numbers frames: a folder's name is taken as it is.
    const size_t slash = pattern.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    // A run of '#' wins over any '%': the last '#' ends the span and the run's length is its
    // width, so "dome.####.png" gives width 4.
    const size_t lastHash = pattern.rfind('#');
    if (lastHash != std::string::npos && lastHash >= name) {
        size_t start = lastHash;
        while (start > name && pattern[start - 1] == '#') {
            --start;
        }
        return NumberSpan{start, lastHash + 1, lastHash + 1 - start};
    }
    // Each '%' is tried from the right; "%04d" gives width 4 and "%d" width 0, while a '%' not
    // followed by digits and 'd', or wider than 16, is passed over.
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
    // Padded but never cut: frame 7 in "dome.####.png" gives "dome.0007.png", frame 12345 gives
    // "dome.12345.png".
    if (number.size() < span->width) {
        number.insert(0, span->width - number.size(), '0');
    }
    return pattern.substr(0, span->start) + number + pattern.substr(span->end);
}

namespace {

// Whether digits are a number as a span of the width writes it: padded with zeros to the
// width, or longer with no leading zero.
bool WrittenAtWidth(const std::string &digits, size_t width) {
    // Width 0 counts as 1, so "%d" takes "0" and "42" but not "042"; each number has one spelling
    // at a width.
    width = std::max<size_t>(1, width);
    return (digits.size() == width || (digits.size() > width && digits[0] != '0')) &&
           digits.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::optional<int> NumberIn(const std::string &name, const std::string &pattern) {
    const std::optional<NumberSpan> span = FindNumberSpan(pattern);
    const std::string prefix = span ? pattern.substr(0, span->start) : "";
    const std::string suffix = span ? pattern.substr(span->end) : "";
    // The prefix and suffix include any folder part, and at least one character must lie between
    // them.
    if (!span || name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Padding may make the digits many; the number is within a frame's.
    if (!WrittenAtWidth(digits, span->width) || digits.find_first_not_of('0') + 7 < digits.size()) {
        return std::nullopt;
    }
    // At most seven significant digits remain, so strtol cannot overflow; "0042" against "####"
    // gives 42.
    const long number = std::strtol(digits.c_str(), nullptr, 10);
    if (number > kMaxFrameNumber) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

std::vector<int> NumbersOfFiles(const std::string &pattern) {
    std::vector<int> numbers;
    const size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    // Each entry is matched as folder plus name against the whole pattern; a folder that cannot be
    // opened gives no numbers.
    DIR *listing = opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) {
        return numbers;
    }
    while (const dirent *entry = readdir(listing)) {
        if (const std::optional<int> number = NumberIn(folder + entry->d_name, pattern)) {
            numbers.push_back(*number);
        }
    }
    closedir(listing);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}
