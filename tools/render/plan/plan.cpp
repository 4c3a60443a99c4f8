#include "plan/plan.h"

#include "base/image_error.h"
#include "base/messages.h"
#include "base/render_limits.h"
#include "common/output_file.h"
#include "common/text.h"
#include "output/finished_files.h"
#include "plan/file_overlaps.h"
#include "plan/numbered_names.h"
#include "plan/option_rules.h"
#include "sphere/cube_files.h"
#include "sphere/projections.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// "frame 10 (at 0.4 s)" or "the time 0.4 s": what a frame is, for messages.
std::string FrameText(const PlannedFrame &frame) {
    return frame.number ? "frame " + std::to_string(*frame.number) + " (at " +
                              common::ShortNumber(frame.time) + " s)"
                        : "the time " + common::ShortNumber(frame.time) + " s";
}

// "the movie has 45 frames, 1.5 s at 30 frames a second": a movie's length, for messages.
std::string MovieLength(const RenderPlan &plan) {
    const MovieReader &movie = plan.inputs.movie->reader();
    return "the movie has " + std::to_string(movie.frames(plan.fps)) + " frames, " +
           common::ShortNumber(movie.seconds()) + " s at " + FrameRateText(plan.fps) +
           " frames a second";
}

// The rate of the run's frames: --fps, or a movie's own. A rate given within a hundredth of a
// percent of the movie's own is taken as it (29.97 for 30000/1001).
FrameRate RateOf(const RenderOptions &options, const RenderPlan &plan) {
    if (!plan.inputs.movie) {
        return options.fps;
    }
    const FrameRate own = plan.inputs.movie->reader().rate();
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
    if (plan.inputs.movie) {
        const std::int64_t frames = plan.inputs.movie->reader().frames(plan.fps);
        range.last = static_cast<int>(std::min<std::int64_t>(kMaxFrameNumber, frames - 1));
        if (range.first > *range.last) {
            throw ImageError(plan.environment + ": --frames " + RangeText(given) +
                             " starts past the movie's last frame, " + std::to_string(*range.last) +
                             ": " + MovieLength(plan));
        }
    } else {
        // A cube map's faces in files of their own are numbered alike: the right faces' say.
        const std::vector<int> found = NumbersOfFiles(FilesOfName(plan.environment).front());
        if (found.empty()) {
            throw ImageError(plan.environment + ": no file has a name of that form");
        }
        if (given.all) {
            range.first = found.front();
        }
        range.last = found.back();
    }
    CheckFrameCount(RangeText(given), range);
    range.all = false;
    return range;
}

// What a frame reads: the file of its number (numbered panoramas, a still's at its time, which
// timeWords say where it came from), the one panorama, a movie's picture; a cube map's six files
// each.
FrameInput InputOf(const RenderPlan &plan, const PlannedFrame &frame,
                   const std::string &timeWords) {
    FrameInput input;
    if (plan.input == InputKind::kSky) {
        return input;
    }
    if (plan.inputs.movie) {
        const MovieReader &movie = plan.inputs.movie->reader();
        input.picture = frame.number ? movie.pictureOfFrame(*frame.number, plan.fps)
                                     : movie.pictureAt(frame.time);
        if (input.picture < 0) {
            throw ImageError(
                plan.environment + ": " + FrameText(frame) + " is " +
                (frame.time < 0 ? "before the movie's start" : "past the movie's end") + ": " +
                MovieLength(plan));
        }
        input.name = plan.environment;
        return input;
    }
    input.name = plan.environment;
    if (plan.input == InputKind::kNumbered) {
        int number = 0;
        if (frame.number) {
            number = *frame.number;
        } else {
            // A still reads the file of the frame at its time, within the numbers a frame has.
            const double at = std::round(frame.time * plan.fps.perSecond());
            if (!(at >= 0 && at <= kMaxFrameNumber)) {
                throw UsageError(timeWords + common::ShortNumber(frame.time) + " is frame " +
                                 common::ShortNumber(at) + " at " + FrameRateText(plan.fps) +
                                 " frames a second, and numbered panoramas are frames 0 to " +
                                 std::to_string(kMaxFrameNumber));
            }
            number = static_cast<int>(at);
        }
        input.name = FrameFileName(plan.environment, number);
    }
    input.files = FilesOfName(input.name);
    return input;
}

// The panoramas a numbered input's frames read that are not there, all said before anything
// renders, so that a farm's chunk fails at once rather than after its first frames.
void CheckNumberedPanoramasExist(const RenderPlan &plan) {
    if (plan.input != InputKind::kNumbered) {
        return;
    }
    std::vector<std::string> spans; // "A to B" or "A", each a run of frames one after another
    std::string spanFirst, spanLast;
    size_t missing = 0;
    const auto endSpan = [&] {
        if (!spanFirst.empty()) {
            spans.push_back(spanFirst == spanLast ? spanFirst : spanFirst + " to " + spanLast);
        }
        spanFirst.clear();
    };
    for (const FrameInput &input : plan.inputs.frames) {
        const bool there = std::all_of(input.files.begin(), input.files.end(), IsRegularFile);
        if (there) {
            endSpan();
            continue;
        }
        ++missing;
        // Named by the file's own name: the pattern names the folder.
        const std::string name = input.name.substr(input.name.rfind('/') + 1);
        if (spanFirst.empty()) {
            spanFirst = name;
        }
        spanLast = name;
    }
    endSpan();
    if (missing == 0) {
        return;
    }
    const size_t all = plan.inputs.frames.size();
    throw ImageError(
        plan.environment + ": the panorama" +
        (missing == 1 ? " of 1 frame" : "s of " + std::to_string(missing) + " frames") +
        " of the " + std::to_string(all) + " to render " + (missing == 1 ? "is" : "are") +
        " not there: " + common::JoinedList(spans, "and") + "; nothing was rendered");
}

// With --size not given, the size the panorama's detail asks for: a square whose radius, a
// dome master's quarter turn, holds as many pixels as the panorama has texels over a quarter
// turn, rounded to even; 512 for the built-in sky. The first frame's file is opened for its
// size and handed on to be read.
void SizeFromThePanorama(const RenderOptions &options, RenderPlan *plan) {
    if (options.isGiven("--size")) {
        return;
    }
    int side = 512;
    FrameInputs &inputs = plan->inputs;
    if (plan->input != InputKind::kSky) {
        int width = 0, height = 0;
        double quarter = 0.0;
        if (inputs.movie) {
            width = inputs.movie->reader().width();
            height = inputs.movie->reader().height();
        } else {
            const FrameInput &first = inputs.frames.front();
            inputs.opened = std::make_shared<ImageFile>(first.files.front());
            width = inputs.opened->width();
            height = inputs.opened->height();
            // Each of a cube map's six files is a face, a quarter turn across.
            quarter = first.files.size() == 6 ? width : 0.0;
        }
        EyeSize(inputs.form.stereo, &width, &height);
        if (quarter == 0.0) {
            quarter =
                ProjectionOf(inputs.form.projection).quarterTurnTexels(width, height, inputs.form);
        }
        // A picture of the wrong shape is refused when it is formed, saying why.
        if (quarter > 0.0) {
            side = std::max(2, 2 * static_cast<int>(std::lround(quarter)));
        }
        if (side > kLargestSizedSide) {
            Warn(plan->environment + ": its detail asks for a " + std::to_string(side) + "x" +
                 std::to_string(side) + " image; rendering " + std::to_string(kLargestSizedSide) +
                 "x" + std::to_string(kLargestSizedSide) +
                 ", the largest a panorama sets (--size sets any other)");
            side = kLargestSizedSide;
        }
    }
    plan->render.width = plan->render.height = side;
}

// How a movie output is written: its codec, size and rate, checked, and the span of the
// panorama movie's sound that goes with its frames.
MovieSettings MovieOf(const RenderOptions &options, const RenderPlan &plan, int step) {
    MovieSettings movie;
    movie.codec = options.codec;
    movie.width = plan.render.width;
    movie.height = plan.render.height;
    movie.rate = FrameRate{plan.fps.num, plan.fps.den * step};
    movie.crf = plan.outputs.compression.level.value_or(0);
    movie.alpha = movie.codec->alpha && plan.render.mask == Mask::kAlpha;
    try {
        for (const std::string &note : CheckMovie(options.out, movie)) {
            Warn(note);
        }
    } catch (const ImageError &e) {
        throw UsageError("--out " + options.out + ": " + e.what());
    }
    if (plan.inputs.movie && !options.noAudio) {
        const MovieReader &reader = plan.inputs.movie->reader();
        const double start = reader.startSeconds();
        movie.sound = plan.inputs.movie->readable();
        movie.soundName = plan.environment;
        movie.soundSpan.clockStartMicroseconds = reader.clockStartMicroseconds();
        movie.soundSpan.startSeconds = start + plan.frames.front().time;
        // The movie that ends with the panorama movie's last frame takes the sound to its end.
        const bool toTheEnd = *plan.frames.back().number + step >= reader.frames(plan.fps);
        movie.soundSpan.endSeconds =
            toTheEnd ? std::numeric_limits<double>::infinity()
                     : start + plan.fps.secondsOf(*plan.frames.back().number + step);
        movie.soundSpan.fromFirstPacket = plan.frames.front().number == 0;
        movie.soundStream = options.soundStream;
    }
    return movie;
}

// With --skip-existing, the frames whose file is finished are left out. A file that exists is a
// finished frame unless it is empty or its format's end is missing: then it is rendered again.
// A movie is one file for all its frames.
void LeaveOutFinishedFrames(RenderPlan *plan) {
    std::map<std::string, bool> finished;
    const auto isFinished = [&](const std::string &out) {
        const auto known = finished.find(out);
        if (known != finished.end()) {
            return known->second;
        }
        std::optional<std::string> why;
        if (IsRegularFile(out)) {
            why = UnfinishedBecause(out, plan->outputs.format);
            if (why) {
                ++plan->redone[*why];
            }
        }
        return finished[out] = IsRegularFile(out) && !why;
    };
    RenderPlan kept = *plan;
    kept.frames.clear();
    kept.inputs.frames.clear();
    kept.outputs.files.clear();
    for (size_t i = 0; i < plan->frames.size(); ++i) {
        if (!isFinished(plan->outputs.files[i])) {
            kept.frames.push_back(plan->frames[i]);
            kept.inputs.frames.push_back(plan->inputs.frames[i]);
            kept.outputs.files.push_back(plan->outputs.files[i]);
        }
    }
    kept.skipped = plan->frames.size() - kept.frames.size();
    kept.redone = plan->redone;
    *plan = std::move(kept);
    for (const auto &[why, count] : plan->redone) {
        Warn("--skip-existing: " +
             (count == 1 ? std::string("a file that exists is ")
                         : std::to_string(count) + " files that exist are ") +
             why + ", and rendered again");
    }
}

} // namespace

RenderPlan MakePlan(const RenderOptions &options, double sceneTime) {
    RenderPlan plan;
    plan.environment = options.environment;
    plan.input = KindOfInput(options.environment);
    RuleFacts facts;
    facts.input = plan.input;
    facts.standardOutput = common::IsStandardOutput(options.out);
    // A directory has no format to tell; opening it for writing refuses it, saying so.
    if (facts.standardOutput || !IsDirectory(options.out)) {
        try {
            facts.format = FormatFor(options.out);
        } catch (const ImageError &e) {
            throw UsageError(std::string("--out: ") + e.what());
        }
    }
    CheckOptionRules(options, &facts);

    // The output: its format, bits and compression.
    FrameOutputs &outputs = plan.outputs;
    if (facts.format) {
        outputs.format = *facts.format;
        outputs.bits = options.bits.value_or(outputs.format.bits.front());
        outputs.compressionGiven = !options.compression.empty();
        outputs.compression = outputs.compressionGiven
                                  ? ParseCompression(outputs.format, options.compression)
                                  : DefaultCompression(outputs.format);
    }
    outputs.colour = options.colour;
    plan.render = RenderSettings{options.width, options.height, options.samples, options.threads,
                                 options.mask.value_or(Mask::kNone)};
    plan.maskDomes = !options.mask;

    // The input: its form, and a movie opened to find its frames.
    FrameInputs &inputs = plan.inputs;
    inputs.form = options.form;
    inputs.colour = options.colour;
    inputs.filter = options.filter;
    inputs.shared = plan.input == InputKind::kSky || plan.input == InputKind::kStill;
    if (plan.input == InputKind::kMovie) {
        inputs.movie = std::make_shared<MovieFile>(options.environment, options.videoStream);
        for (const std::string &note : inputs.movie->reader().notes()) {
            Warn(note);
        }
    }
    plan.fps = RateOf(options, plan);
    if (inputs.movie && inputs.movie->reader().frames(plan.fps) == 0) {
        const MovieReader &movie = inputs.movie->reader();
        throw ImageError(plan.environment + ": at " + FrameRateText(plan.fps) +
                         " frames a second the movie, " + common::ShortNumber(movie.seconds()) +
                         " s long, holds no whole frame (a frame lasts " +
                         common::ShortNumber(plan.fps.secondsOf(1)) + " s)");
    }

    // The frames: a sequence's, every frame of what is read by time for a movie written, or a
    // still at --time or the scene's time.
    plan.range = options.frames;
    if (outputs.format.movie && !plan.range) {
        plan.range = FrameRange{};
        plan.range->all = true;
    }
    int step = 1;
    if (!plan.range) {
        plan.frames.push_back({options.time.value_or(sceneTime), std::nullopt});
    } else {
        const FrameRange range = ResolvedRange(*plan.range, plan);
        step = range.step;
        for (int frame = range.first; frame <= *range.last; frame += range.step) {
            plan.frames.push_back({plan.fps.secondsOf(frame), frame});
        }
    }
    const std::string timeWords = options.time ? "--time " : "the scene's time ";
    for (const PlannedFrame &frame : plan.frames) {
        inputs.frames.push_back(InputOf(plan, frame, timeWords));
        // Frames written to standard output or into a movie follow each other there.
        outputs.files.push_back(!frame.number || facts.standardOutput || outputs.format.movie
                                    ? options.out
                                    : FrameFileName(options.out, *frame.number));
    }
    CheckOutputsAreNotInputs(options, plan.input, plan.inputs, plan.outputs);
    CheckNumberedPanoramasExist(plan);
    SizeFromThePanorama(options, &plan);
    if (outputs.format.movie) {
        outputs.movie = MovieOf(options, plan, step);
        // A codec that keeps alpha takes the mask's, as an image format with alpha does.
        outputs.format.alpha = outputs.movie->alpha;
    }
    if (options.skipExisting) {
        LeaveOutFinishedFrames(&plan);
    }
    return plan;
}
