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

// The exact NTSC rate a decimal of two or more places stands for, as cameras and editors mean
// it: 29.97 and 29.970 are 30000/1001, 23.976 is 24000/1001, 59.94 is 60000/1001; unset for any
// other text.
std::optional<FrameRate> NtscRateOf(const std::string &text);

// "29.97 (30000/1001)", "25": a rate as messages give it.
std::string FrameRateText(const FrameRate &rate);
