#include "frame_source.h"

#include "common/text.h"
#include "movie_read.h"

#include <cmath>

bool ReadsByTime(const std::string &environment) {
    return IsNumberedName(environment) || IsMovieName(environment);
}

FrameSource::FrameSource(const RenderOptions &options, const std::vector<PlannedFrame> &frames,
                         std::function<void(const std::string &)> warn)
    : colour_(options.colour), filter_(options.filter), environment_(options.environment),
      warn_(std::move(warn)) {
    if (environment_.empty()) {
        kind_ = Kind::kSky;
        return;
    }
    if (IsNumberedName(environment_)) {
        kind_ = Kind::kNumbered;
        // A frame of a sequence reads the file of its number; a still, the file of the frame
        // at its time.
        const double fps = options.fps.value_or(kDefaultFps);
        for (const PlannedFrame &frame : frames) {
            pictures_.push_back(frame.number
                                    ? *frame.number
                                    : static_cast<int>(std::lround(frame.time.value_or(0) * fps)));
        }
        return;
    }
    if (!IsMovieName(environment_)) {
        kind_ = Kind::kStill;
        return;
    }
    kind_ = Kind::kMovie;
    movie_ = std::make_unique<ImageFile>(environment_);
    const double rate = movie_->framesPerSecond();
    const int count = movie_->frames();
    for (const PlannedFrame &frame : frames) {
        const double time = frame.time.value_or(0);
        const double picture = std::round(time * rate);
        if (picture < 0 || picture >= count) {
            const std::string which = frame.number ? "frame " + std::to_string(*frame.number) +
                                                         " (at " + common::ShortNumber(time) + " s)"
                                                   : "the time " + common::ShortNumber(time) + " s";
            throw ImageError(environment_ + ": " + which + " is " +
                             (picture < 0 ? "before the movie's start" : "past the movie's end") +
                             ": the movie has " + std::to_string(count) + " frames, " +
                             common::ShortNumber(count / rate) + " s at " +
                             common::ShortNumber(rate) + " frames a second");
        }
        pictures_.push_back(static_cast<int>(picture));
    }
}

FrameSource::~FrameSource() = default;

std::string FrameSource::fileOf(size_t i) const {
    return kind_ == Kind::kNumbered ? FrameFileName(environment_, pictures_[i]) : environment_;
}

std::shared_ptr<const Environment> FrameSource::readTexels(const std::string &file, int frame) {
    ReadReport report;
    Texels texels =
        movie_ ? movie_->read(frame, colour_, &report) : ImageFile(file).read(0, colour_, &report);
    for (const std::string &message : report.libraryMessages) {
        warn_(file + ": " + message);
    }
    if (report.nonFiniteTexels > 0) {
        warn_(file + ": " + std::to_string(report.nonFiniteTexels) +
              " texels are not finite numbers (NaN or infinite); they are rendered black");
    }
    return MakePanorama(std::move(texels), filter_, file);
}

std::shared_ptr<const Environment> FrameSource::read(size_t i) {
    switch (kind_) {
    case Kind::kSky:
        if (!shared_) {
            shared_ = MakeGridSky(colour_);
        }
        return shared_;
    case Kind::kStill:
        if (!shared_) {
            shared_ = readTexels(environment_, 0);
        }
        return shared_;
    case Kind::kNumbered:
        return readTexels(fileOf(i), 0);
    case Kind::kMovie:
        break;
    }
    return readTexels(environment_, pictures_[i]);
}
