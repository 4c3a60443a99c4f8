#include "plan.h"

#include "common/output_file.h"
#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>

namespace {

// Where a name has the frame number: [start, end) is the run of # or the %d, %04d; width the
// digits it is padded to.
struct NumberPlace {
    size_t start = 0;
    size_t end = 0;
    size_t width = 0;
};

std::optional<NumberPlace> FindNumberPlace(const std::string &pattern) {
    const size_t hashes = pattern.find('#');
    if (hashes != std::string::npos) {
        const size_t end = pattern.find_first_not_of('#', hashes);
        const size_t stop = end == std::string::npos ? pattern.size() : end;
        return NumberPlace{hashes, stop, stop - hashes};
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
            return NumberPlace{percent, at + 1, width};
        }
    }
    return std::nullopt;
}

} // namespace

std::string FrameFileName(const std::string &pattern, int frame) {
    const std::optional<NumberPlace> place = FindNumberPlace(pattern);
    if (!place) {
        return "";
    }
    std::string number = std::to_string(frame);
    if (number.size() < place->width) {
        number.insert(0, place->width - number.size(), '0');
    }
    return pattern.substr(0, place->start) + number + pattern.substr(place->end);
}

bool IsNumberedName(const std::string &name) {
    return FindNumberPlace(name).has_value();
}

namespace {

// The output's extension as messages name it: "exr" for dome.exr and for exr:-.
std::string FormatExtension(const std::string &out) {
    if (out == "-") {
        return "png";
    }
    if (common::IsStandardOutput(out)) {
        return out.substr(0, out.size() - 2);
    }
    return out.substr(out.find_last_of('.') + 1);
}

// The name a path resolves to, links and "." and ".." followed, for a file that need not exist
// yet: its folder resolved and its own name kept.
std::string Resolved(const std::string &path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) {
        return resolved;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (realpath(folder.c_str(), resolved)) {
        return std::string(resolved) + "/" + path.substr(slash + 1);
    }
    return path;
}

bool IsDirectory(const std::string &path) {
    struct stat info;
    return path.back() == '/' || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

// Whether a file name is one of the files a numbered name stands for: the same folder, and the
// name with a number of at least the padded width in the number's place.
bool FitsNumberedName(const std::string &name, const std::string &pattern) {
    const std::string resolved = Resolved(name), resolvedPattern = Resolved(pattern);
    const std::optional<NumberPlace> place = FindNumberPlace(resolvedPattern);
    if (!place || resolved.size() < place->start + (resolvedPattern.size() - place->end) + 1) {
        return false;
    }
    const std::string prefix = resolvedPattern.substr(0, place->start);
    const std::string suffix = resolvedPattern.substr(place->end);
    if (resolved.compare(0, prefix.size(), prefix) != 0 ||
        resolved.compare(resolved.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const std::string digits =
        resolved.substr(prefix.size(), resolved.size() - prefix.size() - suffix.size());
    return digits.size() >= std::max<size_t>(1, place->width) &&
           digits.find_first_not_of("0123456789") == std::string::npos;
}

// True when both paths name one existing file.
bool SameFile(const std::string &a, const std::string &b) {
    struct stat first, second;
    return !a.empty() && !b.empty() && stat(a.c_str(), &first) == 0 &&
           stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// An output must not overwrite what the run reads. Saving the camera over the scene it was
// loaded from is allowed: that is how a scene is updated.
void CheckOutputsAreNotInputs(const RenderOptions &options, const RenderPlan &plan) {
    const std::pair<const char *, const std::string *> inputs[] = {
        {"--env", &options.environment},
        {"--scene", &options.scene},
        {"--module", &options.module},
    };
    std::vector<std::pair<const char *, std::string>> outputs;
    for (const PlannedFrame &frame : plan.frames) {
        outputs.push_back({"--out", frame.out});
    }
    outputs.push_back({"--save-scene", options.saveScene});
    for (const auto &output : outputs) {
        for (const auto &input : inputs) {
            const bool updatesScene = std::string(output.first) == "--save-scene" &&
                                      std::string(input.first) == "--scene";
            const bool numbered = std::string(input.first) == "--env" &&
                                  IsNumberedName(*input.second) &&
                                  FitsNumberedName(output.second, *input.second);
            if (!updatesScene && (numbered || SameFile(output.second, *input.second))) {
                throw UsageError(std::string(output.first) + " " + output.second +
                                 " names the file " + input.first +
                                 " reads; writing it would destroy it");
            }
        }
        // Outputs that do not exist yet are compared by name: the one written last would
        // hold the other's bytes.
        if (std::string(output.first) == "--out" && !options.saveScene.empty() &&
            (SameFile(output.second, options.saveScene) ||
             Resolved(output.second) == Resolved(options.saveScene))) {
            throw UsageError("--out and --save-scene name the same file");
        }
    }
}

} // namespace

RenderPlan MakePlan(const RenderOptions &options) {
    RenderPlan plan;
    const bool standardOutput = common::IsStandardOutput(options.out);
    if (!options.frames) {
        plan.frames.push_back({options.time, std::nullopt, options.out});
    } else {
        // Frames written to standard output follow each other there.
        if (!standardOutput && FrameFileName(options.out, 0).empty()) {
            throw UsageError("--out: with --frames the name needs a place for the frame number, "
                             "as in dome.####.png or dome.%04d.png");
        }
        const double fps = options.fps.value_or(kDefaultFps);
        for (int frame = options.frames->first; frame <= options.frames->last;
             frame += options.frames->step) {
            plan.frames.push_back(
                {frame / fps, frame,
                 standardOutput ? options.out : FrameFileName(options.out, frame)});
        }
    }
    // A directory has no format to tell; opening it for writing refuses it, saying so.
    if (standardOutput || !IsDirectory(options.out)) {
        try {
            plan.format = FormatFor(options.out);
        } catch (const ImageError &e) {
            throw UsageError(std::string("--out: ") + e.what());
        }
        plan.bits = plan.format.bits.front();
        if (options.bits) {
            const std::vector<int> &allowed = plan.format.bits;
            if (std::find(allowed.begin(), allowed.end(), *options.bits) == allowed.end()) {
                std::vector<std::string> words;
                for (int bits : allowed) {
                    words.push_back(std::to_string(bits));
                }
                throw UsageError("--bits: " + std::to_string(*options.bits) + " is not " +
                                 common::JoinedList(words) + " for ." +
                                 FormatExtension(options.out));
            }
            plan.bits = *options.bits;
        }
        if (!options.compression.empty()) {
            try {
                CheckCompression(plan.format, FormatExtension(options.out), options.compression);
            } catch (const ImageError &e) {
                throw UsageError(std::string("--compression: ") + e.what());
            }
        }
    }
    CheckOutputsAreNotInputs(options, plan);
    return plan;
}
