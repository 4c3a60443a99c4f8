#include "base/frame_rate.h"

#include "common/plain_numbers.h"
#include "common/text.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

namespace {

FrameRate Reduced(std::int64_t num, std::int64_t den) {
    const std::int64_t divisor = std::gcd(num, den);
    return {num / divisor, den / divisor};
}

} // namespace

std::optional<FrameRate> ParseFrameRate(const std::string &text) {
    // ffmpeg's names of rates, as its video rate option takes them.
    struct Named {
        const char *name;
        FrameRate rate;
    };
    const Named named[] = {
        {"ntsc", {30000, 1001}}, {"pal", {25, 1}}, {"film", {24, 1}}, {"ntsc-film", {24000, 1001}}};
    for (const Named &n : named) {
        if (text == n.name) {
            return n.rate;
        }
    }
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        const std::string num = text.substr(0, slash), den = text.substr(slash + 1);
        if (!common::IsPlainWhole(num) || !common::IsPlainWhole(den) || num.size() > 9 ||
            den.size() > 9) {
            return std::nullopt;
        }
        const std::int64_t n = std::strtoll(num.c_str(), nullptr, 10);
        const std::int64_t d = std::strtoll(den.c_str(), nullptr, 10);
        if (n <= 0 || d <= 0) {
            return std::nullopt;
        }
        return Reduced(n, d);
    }
    if (!common::IsPlainDecimal(text)) {
        return std::nullopt;
    }
    const double value = std::strtod(text.c_str(), nullptr);
    if (!(value > 0.0) || !(value < 1e6)) {
        return std::nullopt;
    }
    // A decimal as a ratio of whole numbers, exact to a millionth of a frame a second.
    return Reduced(std::llround(value * 1000000), 1000000);
}

std::optional<FrameRate> NtscRateOf(const std::string &text) {
    const size_t point = text.find('.');
    if (!common::IsPlainDecimal(text) || point == std::string::npos ||
        text.size() - point - 1 < 2) {
        return std::nullopt;
    }
    const double typed = std::strtod(text.c_str(), nullptr);
    const double scale = std::pow(10.0, static_cast<double>(text.size() - point - 1));
    // The rates of the NTSC family, each a whole rate slowed by 1000/1001.
    for (const int whole : {24, 30, 48, 60, 120, 240}) {
        const double exact = whole * 1000.0 / 1001.0;
        if (std::round(exact * scale) == std::round(typed * scale)) {
            return FrameRate{whole * 1000, 1001};
        }
    }
    return std::nullopt;
}

std::string FrameRateText(const FrameRate &rate) {
    const std::string decimal = common::ShortNumber(rate.perSecond());
    const double rounded = std::round(rate.perSecond() * 1000) / 1000;
    const std::string ratio = std::to_string(rate.num) + "/" + std::to_string(rate.den);
    if (rate.den == 1 || rounded == rate.perSecond()) {
        return decimal;
    }
    // A rate below a thousandth of a frame a second is said as the ratio alone.
    if (rounded == 0.0) {
        return ratio;
    }
    return common::ShortNumber(rounded) + " (" + ratio + ")";
}
