#pragma once

// A rate of frames a second, kept exact as the ratio ffmpeg writes (30000/1001), so that frame
// F's time and the picture it shows do not drift over a long sequence.

#include <cstdint>
#include <optional>
#include <string>

struct FrameRate {
    std::int64_t num = 30;
    std::int64_t den = 1;

    double perSecond() const { return static_cast<double>(num) / static_cast<double>(den); }
    // Frame F's time in seconds.
    double secondsOf(std::int64_t frame) const {
        return static_cast<double>(frame) * static_cast<double>(den) / static_cast<double>(num);
    }
    bool operator==(const FrameRate &other) const { return num * other.den == other.num * den; }
    bool operator!=(const FrameRate &other) const { return !(*this == other); }
};

// A rate as ffmpeg takes it: "30000/1001", "24000/1001", a name ("ntsc", "pal", "film",
// "ntsc-film"), or a plain decimal ("29.97", "25"). Unset for anything else, or a rate that is
// not more than 0.
std::optional<FrameRate> ParseFrameRate(const std::string &text);

// "29.97 (30000/1001)", "25": a rate as messages give it.
std::string FrameRateText(const FrameRate &rate);
