/*
 * Checks and prints --frames ranges, answers which options were given, and splits a stereo command
 * line into one run for each eye. EyeRuns copies the whole options into each run, so every other
 * setting carries over unchanged.
 */
#include "cli/options.h"

#include <algorithm>

namespace {

// The most frames one run renders.
constexpr int kMaxFrames = 100000;

} // namespace

void CheckFrameCount(const std::string &text, const FrameRange &range) {
    if (*range.last < range.first) {
        throw UsageError("--frames: " + text + " ends before it begins");
    }
    // A range holds (last - first) / step + 1 frames, so this refuses more than kMaxFrames:
    // 1-100001 gives 100000 / 1 = 100000 and is refused, holding 100001 frames. The range's last
    // must be set, since it is read with *.
    if ((*range.last - range.first) / range.step >= kMaxFrames) {
        throw UsageError("--frames: " + text + " is more than " + std::to_string(kMaxFrames) +
                         " frames");
    }
}

std::string RangeText(const FrameRange &range) {
    if (range.all) {
        return "all";
    }
    // An open range prints as "5-", and a step of 1 is left out: first 3, last 7, step 2 gives
    // "3-7:2".
    return std::to_string(range.first) + "-" + (range.last ? std::to_string(*range.last) : "") +
           (range.step > 1 ? ":" + std::to_string(range.step) : "");
}

bool RenderOptions::isGiven(const std::string &name) const {
    return std::find(given.begin(), given.end(), name) != given.end();
}

std::vector<RenderOptions> EyeRuns(const RenderOptions &options) {
    if (options.form.stereo == Stereo::kNone) {
        return {options};
    }
    std::vector<RenderOptions> runs;
    for (const Eye eye : {Eye::kLeft, Eye::kRight}) {
        RenderOptions run = options;
        run.form.eye = eye;
        run.oneEye = true;
        // Each search starts again from the front, so every {eye} in the name is filled; a name
        // without one leaves both runs with the same name.
        for (size_t at; (at = run.out.find(kEyePlace)) != std::string::npos;) {
            run.out.replace(at, std::string(kEyePlace).size(), EyeName(eye));
        }
        runs.push_back(std::move(run));
    }
    return runs;
}
