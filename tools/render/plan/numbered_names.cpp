#include "plan/numbered_names.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>

namespace {

// Where the file's own name starts: a folder's name is taken as it is.
size_t NameStart(const std::string &pattern) {
    const size_t slash = pattern.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The printf-style places for the frame number in the file's own name, from the left: %d or
// %0Nd, a %% passed over as the literal percent it is.
std::vector<NumberSpan> PrintfSpans(const std::string &pattern) {
    std::vector<NumberSpan> spans;
    for (size_t at = NameStart(pattern); at < pattern.size(); ++at) {
        if (pattern[at] != '%') {
            continue;
        }
        if (at + 1 < pattern.size() && pattern[at + 1] == '%') {
            ++at;
            continue;
        }
        size_t end = at + 1;
        size_t width = 0;
        while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end]))) {
            width = width * 10 + static_cast<size_t>(pattern[end] - '0');
            ++end;
        }
        if (end < pattern.size() && pattern[end] == 'd' && width <= 16) {
            spans.push_back({at, end + 1, width, true});
            at = end;
        }
    }
    return spans;
}

// The text as a file's name has it: in a printf-style name, each %% a percent, from the file's
// own name on (from).
std::string Literal(const std::string &text, size_t from, bool printf) {
    std::string literal = text.substr(0, std::min(from, text.size()));
    for (size_t at = literal.size(); at < text.size(); ++at) {
        literal += text[at];
        if (printf && text[at] == '%' && at + 1 < text.size() && text[at + 1] == '%') {
            ++at;
        }
    }
    return literal;
}

} // namespace

std::optional<NumberSpan> FindNumberSpan(const std::string &pattern) {
    const size_t name = NameStart(pattern);
    const size_t lastHash = pattern.rfind('#');
    if (lastHash != std::string::npos && lastHash >= name) {
        size_t start = lastHash;
        while (start > name && pattern[start - 1] == '#') {
            --start;
        }
        return NumberSpan{start, lastHash + 1, lastHash + 1 - start, false};
    }
    const std::vector<NumberSpan> spans = PrintfSpans(pattern);
    if (spans.empty()) {
        return std::nullopt;
    }
    return spans.back();
}

int PrintfPlaces(const std::string &name) {
    return static_cast<int>(PrintfSpans(name).size());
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
    const size_t name = NameStart(pattern);
    return Literal(pattern.substr(0, span->start), name, span->printf) + number +
           Literal(pattern.substr(span->end), 0, span->printf);
}

namespace {

// Whether digits are a number as a span of the width writes it: padded with zeros to the
// width, or longer with no leading zero.
bool WrittenAtWidth(const std::string &digits, size_t width) {
    width = std::max<size_t>(1, width);
    return (digits.size() == width || (digits.size() > width && digits[0] != '0')) &&
           digits.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::optional<int> NumberIn(const std::string &name, const std::string &pattern) {
    const std::optional<NumberSpan> span = FindNumberSpan(pattern);
    const bool printf = span && span->printf;
    const std::string prefix =
        span ? Literal(pattern.substr(0, span->start), NameStart(pattern), printf) : "";
    const std::string suffix = span ? Literal(pattern.substr(span->end), 0, printf) : "";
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
