#include "plan.h"

#include "common/output_file.h"
#include "common/text.h"
#include "cube_files.h"
#include "finished_files.h"
#include "image_error.h"
#include "messages.h"
#include "movie_read.h"
#include "numbered_names.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace {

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

bool IsRegularFile(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(const std::string &path) {
    struct stat info;
    return path.back() == '/' || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

// Whether a file name is one of the files a numbered name stands for, both resolved.
bool FitsNumberedName(const std::string &name, const std::string &pattern) {
    return NumberIn(Resolved(name), Resolved(pattern)).has_value();
}

// True when both paths name one existing file.
bool SameFile(const std::string &a, const std::string &b) {
    struct stat first, second;
    return !a.empty() && !b.empty() && stat(a.c_str(), &first) == 0 &&
           stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The files a name of --env stands for as a frame reads it: a cube map's six faces each a file,
// or the one file.
std::vector<std::string> FilesOf(const std::string &name) {
    if (!HasFacePlace(name)) {
        return {name};
    }
    std::vector<std::string> faces;
    for (int face = 0; face < 6; ++face) {
        faces.push_back(FaceFileName(name, face));
    }
    return faces;
}

// An output must not overwrite what the run reads. Saving the camera over the scene it was
// loaded from is allowed: that is how a scene is updated.
void CheckOutputsAreNotInputs(const RenderOptions &options, const RenderPlan &plan) {
    std::vector<std::pair<const char *, std::string>> inputs;
    for (const std::string &file : FilesOf(options.environment)) {
        inputs.push_back({"--env", file});
    }
    inputs.push_back({"--scene", options.scene});
    inputs.push_back({"--module", options.module});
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
                                  plan.input == InputKind::kNumbered &&
                                  FitsNumberedName(output.second, input.second);
            // A face file not there yet is compared by name.
            const bool face = std::string(input.first) == "--env" &&
                              HasFacePlace(options.environment) &&
                              Resolved(output.second) == Resolved(input.second);
            if (!updatesScene && (numbered || face || SameFile(output.second, input.second))) {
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

// No frame's output may be a file some frame reads, whatever name leads to it: links, "." and
// "..", hard links.
void CheckFramesKeepTheirInputs(const RenderPlan &plan) {
    if (plan.input != InputKind::kNumbered) {
        return;
    }
    std::set<std::pair<dev_t, ino_t>> files;
    std::set<std::string> names;
    for (const PlannedFrame &frame : plan.frames) {
        if (frame.in.empty()) {
            continue;
        }
        for (const std::string &file : FilesOf(frame.in)) {
            struct stat info;
            if (stat(file.c_str(), &info) == 0) {
                files.insert({info.st_dev, info.st_ino});
            }
            names.insert(Resolved(file));
        }
    }
    for (const PlannedFrame &frame : plan.frames) {
        struct stat info;
        if ((stat(frame.out.c_str(), &info) == 0 && files.count({info.st_dev, info.st_ino})) ||
            names.count(Resolved(frame.out))) {
            throw UsageError("--out " + frame.out +
                             " names a file --env reads; writing it would destroy it");
        }
    }
}

// "frame 10 (at 0.4 s)" or "the time 0.4 s": what a frame is, for messages.
std::string FrameText(const PlannedFrame &frame) {
    return frame.number ? "frame " + std::to_string(*frame.number) + " (at " +
                              common::ShortNumber(frame.time) + " s)"
                        : "the time " + common::ShortNumber(frame.time) + " s";
}

// "the movie has 45 frames, 1.5 s at 30 frames a second": a movie's length, for messages.
std::string MovieLength(const RenderPlan &plan) {
    const MovieReader &movie = *plan.movie->movie();
    return "the movie has " + std::to_string(movie.frames(plan.fps)) + " frames, " +
           common::ShortNumber(movie.seconds()) + " s at " + FrameRateText(plan.fps) +
           " frames a second";
}

// Refuses a frame outside the movie, naming its length as the container leaves it.
[[noreturn]] void RefusePastTheMovie(const RenderPlan &plan, const PlannedFrame &frame) {
    throw ImageError(plan.environment + ": " + FrameText(frame) + " is " +
                     (frame.time < 0 ? "before the movie's start" : "past the movie's end") + ": " +
                     MovieLength(plan));
}

// Gives each frame, its time settled, what it reads where that depends on its time: a still of
// numbered panoramas the file of the frame at its time, within the numbers a frame has, a
// movie's frame its picture; time says where a still's time came from. Then checks that no
// frame's output is what a frame reads.
void SettleInputs(RenderPlan *plan, const std::string &time) {
    for (PlannedFrame &frame : plan->frames) {
        if (plan->movie) {
            const MovieReader &movie = *plan->movie->movie();
            frame.picture = frame.number ? movie.pictureOfFrame(*frame.number, plan->fps)
                                         : movie.pictureAt(frame.time);
            if (frame.picture < 0) {
                RefusePastTheMovie(*plan, frame);
            }
        }
        if (plan->input != InputKind::kNumbered || frame.number) {
            continue;
        }
        const double number = std::round(frame.time * plan->fps.perSecond());
        if (!(number >= 0 && number <= kMaxFrameNumber)) {
            throw UsageError(time + common::ShortNumber(frame.time) + " is frame " +
                             common::ShortNumber(number) + " at " + FrameRateText(plan->fps) +
                             " frames a second, and numbered panoramas are frames 0 to " +
                             std::to_string(kMaxFrameNumber));
        }
        frame.in = FrameFileName(plan->environment, static_cast<int>(number));
    }
    CheckFramesKeepTheirInputs(*plan);
}

// The rate of the run's frames: --fps, or a movie's own. A rate given within a hundredth of a
// percent of the movie's own is taken as it (29.97 for 30000/1001).
FrameRate RateOf(const RenderOptions &options, const RenderPlan &plan) {
    if (!plan.movie) {
        return options.fps;
    }
    const FrameRate own = plan.movie->movie()->rate();
    if (!options.isGiven("--fps") ||
        std::fabs(options.fps.perSecond() - own.perSecond()) <= 1e-4 * own.perSecond()) {
        return own;
    }
    Warn(plan.environment + " is " + FrameRateText(own) + " frames a second; at --fps " +
         FrameRateText(options.fps) +
         " its pictures are repeated or skipped to fit, as ffmpeg's fps filter does");
    return options.fps;
}

// The range with its open end and "all" resolved: a movie's frames from 0 to its last at the
// run's rate, numbered panoramas' from the first file found to the last, refusing a gap.
FrameRange ResolvedRange(const FrameRange &given, const RenderPlan &plan) {
    FrameRange range = given;
    if (given.last && !given.all) {
        return range;
    }
    if (plan.movie) {
        const std::int64_t frames = plan.movie->movie()->frames(plan.fps);
        range.last = static_cast<int>(std::min<std::int64_t>(kMaxFrameNumber, frames - 1));
        if (range.first > *range.last) {
            throw ImageError(plan.environment + ": --frames " + RangeText(given) +
                             " starts past the movie's last frame, " + std::to_string(*range.last) +
                             ": " + MovieLength(plan));
        }
    } else if (plan.input == InputKind::kNumbered) {
        // A cube map's faces in files of their own are numbered alike: the right faces' say.
        const std::vector<int> found = NumbersOfFiles(
            HasFacePlace(plan.environment) ? FaceFileName(plan.environment, 0) : plan.environment);
        if (found.empty()) {
            throw ImageError(plan.environment + ": no file has a name of that form");
        }
        if (given.all) {
            range.first = found.front();
        }
        range.last = found.back();
        for (int n = range.first; n <= *range.last; n += range.step) {
            if (!std::binary_search(found.begin(), found.end(), n)) {
                throw ImageError(FrameFileName(plan.environment, n) +
                                 ": missing from the numbered panoramas, which run from " +
                                 FrameFileName(plan.environment, found.front()) + " to " +
                                 FrameFileName(plan.environment, found.back()));
            }
        }
    } else {
        throw UsageError("--frames " + RangeText(given) +
                         " runs to the last frame of a movie or of numbered panoramas, and --env "
                         "names neither: give FIRST-LAST");
    }
    CheckFrameCount(RangeText(given), range);
    range.all = false;
    return range;
}

// How a movie output is written: its codec, size and rate, checked, and the span of the
// panorama movie's sound that goes with its frames.
MovieSettings MovieOf(const RenderOptions &options, const RenderPlan &plan, int step) {
    MovieSettings movie;
    movie.codec = options.codec;
    movie.width = options.width;
    movie.height = options.height;
    movie.rate = FrameRate{plan.fps.num, plan.fps.den * step};
    if (!options.compression.empty()) {
        if (!movie.codec->takesCrf) {
            throw UsageError("--compression " + options.compression +
                             " sets the quality of H.264 and H.265, and " + movie.codec->title +
                             " has none to set");
        }
        const size_t colon = options.compression.find(':');
        if (colon != std::string::npos) {
            movie.crf = std::atoi(options.compression.c_str() + colon + 1);
        }
    }
    try {
        for (const std::string &note : CheckMovie(options.out, movie)) {
            Warn(note);
        }
    } catch (const ImageError &e) {
        throw UsageError("--out " + options.out + ": " + e.what());
    }
    if (plan.movie && !options.noAudio) {
        const double start = plan.movie->movie()->startSeconds();
        movie.sound = plan.movie->readable();
        movie.soundName = plan.environment;
        movie.soundSpan.clockStartMicroseconds = plan.movie->movie()->clockStartMicroseconds();
        movie.soundSpan.startSeconds = start + plan.frames.front().time;
        // The movie that ends with the panorama movie's last frame takes the sound to its end.
        const bool toTheEnd =
            *plan.frames.back().number + step >= plan.movie->movie()->frames(plan.fps);
        movie.soundSpan.endSeconds =
            toTheEnd ? std::numeric_limits<double>::infinity()
                     : start + plan.fps.secondsOf(*plan.frames.back().number + step);
        movie.soundSpan.fromFirstPacket = plan.frames.front().number == 0;
        movie.soundStream = options.soundStream;
    }
    return movie;
}

} // namespace

RenderPlan MakePlan(const RenderOptions &options) {
    RenderPlan plan;
    // A numbered name has one place for the frame number, as ffmpeg's has.
    for (const auto &[option, name] :
         {std::pair<const char *, const std::string &>{"--out", options.out},
          {"--env", options.environment}}) {
        if (PrintfPlaces(name) > 1) {
            throw UsageError(std::string(option) + " " + name + " has " +
                             std::to_string(PrintfPlaces(name)) +
                             " places for the frame number; give one (%% is a percent sign)");
        }
    }
    plan.input = KindOfInput(options.environment);
    const bool standardOutput = common::IsStandardOutput(options.out);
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
                throw UsageError("--bits: " + std::to_string(*options.bits) + " is not " +
                                 BitsChoices(plan.format) + " for ." + plan.format.extension);
            }
            plan.bits = *options.bits;
        }
        if (!options.compression.empty()) {
            try {
                CheckCompression(plan.format, options.compression);
            } catch (const ImageError &e) {
                throw UsageError(std::string("--compression: ") + e.what());
            }
        }
    }
    const bool movieOut = plan.format.movie;
    for (const char *movieOnly : {"--codec", "--no-audio"}) {
        if (options.isGiven(movieOnly) && !movieOut) {
            throw UsageError(std::string(movieOnly) + " is for a movie written, and --out " +
                             options.out + " is no movie (.mp4, .mov or .mkv)");
        }
    }
    plan.range = options.frames;
    if (movieOut && !plan.range && options.time) {
        throw UsageError("--time renders one still, and --out " + options.out +
                         " is a movie of frames: give --frames instead");
    }
    if (movieOut && !plan.range) {
        // A movie holds a run's frames: by default every frame of what is read by time.
        if (!ReadsByTime(plan.input)) {
            throw UsageError("--out " + options.out +
                             " is a movie of frames, and --env is one picture: give --frames, "
                             "such as --frames 0-299 for 10 s at 30 frames a second");
        }
        plan.range = FrameRange{};
        plan.range->all = true;
    }
    if (options.isGiven("--fps") && !plan.range && plan.input != InputKind::kNumbered) {
        throw UsageError("--fps sets the time of --frames, which is not given, or which numbered "
                         "panorama a still reads, and --env names none");
    }
    if (movieOut && IsNumberedName(options.out)) {
        throw UsageError("--out " + options.out +
                         ": a movie holds every frame, so its name needs no place for the frame "
                         "number");
    }
    // Frames written to standard output follow each other there.
    if (plan.range && !movieOut && !standardOutput && !IsNumberedName(options.out)) {
        throw UsageError("--out: with --frames the name needs a place for the frame number, as "
                         "in dome.####.png or dome.%04d.png, or it is a movie, as dome.mp4");
    }
    if (!plan.range && !standardOutput && IsNumberedName(options.out) && ReadsByTime(plan.input)) {
        throw UsageError("--out " + options.out +
                         " has a place for the frame number, but without --frames one still is "
                         "rendered: give --frames all, or a range such as --frames 0-99");
    }
    plan.environment = options.environment;
    plan.form = options.form;
    for (const char *formOption : {"--env-projection", "--env-faces", "--env-fov", "--env-axis"}) {
        if (options.isGiven(formOption) && plan.input == InputKind::kSky) {
            throw UsageError(std::string(formOption) +
                             " describes the panorama --env names, and --env is not given");
        }
    }
    if (HasFacePlace(options.environment) && options.form.projection != EnvProjection::kCube) {
        throw UsageError("--env " + options.environment +
                         " has a place for a cube map's face: give --env-projection cube");
    }
    if (HasFacePlace(options.environment) && plan.input == InputKind::kMovie) {
        throw UsageError("--env " + options.environment +
                         ": a cube map's faces in files of their own are pictures, not movies");
    }
    if (options.isGiven("--env-faces") && HasFacePlace(options.environment)) {
        throw UsageError("--env-faces orders the faces of one picture, and --env " +
                         options.environment + " names each face's file");
    }
    if (options.isGiven("--env-faces") && options.form.projection != EnvProjection::kCube) {
        throw UsageError("--env-faces orders a cube map's faces: give --env-projection cube");
    }
    for (const char *fisheyeOption : {"--env-fov", "--env-axis"}) {
        if (options.isGiven(fisheyeOption) && options.form.projection != EnvProjection::kFisheye) {
            throw UsageError(std::string(fisheyeOption) +
                             " describes a fisheye panorama: give --env-projection fisheye");
        }
    }
    if (options.isGiven("--map") && plan.input != InputKind::kMovie) {
        throw UsageError("--map picks a panorama movie's streams, and --env names no movie");
    }
    if (options.soundStream && (!movieOut || options.noAudio)) {
        throw UsageError("--map a:" + std::to_string(*options.soundStream) +
                         " picks the sound copied into a movie written, and " +
                         (options.noAudio ? std::string("--no-audio leaves the sound out")
                                          : "--out " + options.out + " is no movie"));
    }
    if (plan.input == InputKind::kMovie) {
        plan.movie = std::make_shared<ImageFile>(options.environment, ImageFile::Holds::kMovie,
                                                 options.videoStream);
        for (const std::string &note : plan.movie->movie()->notes()) {
            Warn(note);
        }
    }
    plan.fps = RateOf(options, plan);
    if (plan.movie && plan.movie->movie()->frames(plan.fps) == 0) {
        const MovieReader &movie = *plan.movie->movie();
        throw ImageError(plan.environment + ": at " + FrameRateText(plan.fps) +
                         " frames a second the movie, " + common::ShortNumber(movie.seconds()) +
                         " s long, holds no whole frame (a frame lasts " +
                         common::ShortNumber(plan.fps.secondsOf(1)) + " s)");
    }
    // What a frame reads where that does not depend on its time; a frame of numbered
    // panoramas reads the file of its number, and a still the file of its time, once settled.
    const std::string input = plan.input == InputKind::kNumbered ? "" : options.environment;
    if (!plan.range) {
        plan.timeFromCamera = !options.time;
        plan.frames.push_back({options.time.value_or(0.0), std::nullopt, input, 0, options.out});
    } else {
        const FrameRange range = ResolvedRange(*plan.range, plan);
        for (int frame = range.first; frame <= *range.last; frame += range.step) {
            plan.frames.push_back(
                {plan.fps.secondsOf(frame), frame,
                 input.empty() ? FrameFileName(options.environment, frame) : input, 0,
                 standardOutput || movieOut ? options.out : FrameFileName(options.out, frame)});
        }
        if (movieOut) {
            plan.movieOut = MovieOf(options, plan, range.step);
        }
    }
    CheckOutputsAreNotInputs(options, plan);
    if (!plan.timeFromCamera) {
        SettleInputs(&plan, "--time ");
    }
    if (options.skipExisting) {
        if (standardOutput) {
            throw UsageError("--skip-existing leaves out frames whose file exists, and standard "
                             "output is no file");
        }
        // A file that exists is a finished frame unless it is empty or its format's end is
        // missing: then it is rendered again. A movie is one file for all its frames.
        std::map<std::string, bool> finished;
        const auto isFinished = [&](const std::string &out) {
            const auto known = finished.find(out);
            if (known != finished.end()) {
                return known->second;
            }
            std::optional<std::string> why;
            if (IsRegularFile(out)) {
                why = UnfinishedBecause(out, plan.format);
                if (why) {
                    ++plan.redone[*why];
                }
            }
            return finished[out] = IsRegularFile(out) && !why;
        };
        const size_t planned = plan.frames.size();
        plan.frames.erase(
            std::remove_if(plan.frames.begin(), plan.frames.end(),
                           [&](const PlannedFrame &frame) { return isFinished(frame.out); }),
            plan.frames.end());
        plan.skipped = planned - plan.frames.size();
        for (const auto &[why, count] : plan.redone) {
            Warn("--skip-existing: " +
                 (count == 1 ? std::string("a file that exists is ")
                             : std::to_string(count) + " files that exist are ") +
                 why + ", and rendered again");
        }
    }
    return plan;
}

void SettleTimes(RenderPlan *plan, double cameraTime) {
    if (plan->timeFromCamera) {
        for (PlannedFrame &frame : plan->frames) {
            frame.time = cameraTime;
        }
        SettleInputs(plan, "the scene's time ");
        plan->timeFromCamera = false;
    }
}
