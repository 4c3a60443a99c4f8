#include "frame_source.h"

#include "common/text.h"
#include "messages.h"

#include <cmath>

FrameSource::FrameSource(const RenderPlan &plan, ColourMode colour, Filter filter)
    : kind_(plan.input), colour_(colour), filter_(filter) {
    for (const PlannedFrame &frame : plan.frames) {
        files_.push_back(frame.in);
    }
    if (kind_ != InputKind::kMovie) {
        return;
    }
    movie_ = std::make_unique<ImageFile>(plan.environment, ImageFile::Holds::kMovie);
    const double rate = movie_->framesPerSecond();
    const int count = movie_->frames();
    for (const PlannedFrame &frame : plan.frames) {
        const double picture = std::round(frame.time * rate);
        if (picture < 0 || picture >= count) {
            const std::string which = frame.number
                                          ? "frame " + std::to_string(*frame.number) + " (at " +
                                                common::ShortNumber(frame.time) + " s)"
                                          : "the time " + common::ShortNumber(frame.time) + " s";
            throw ImageError(plan.environment + ": " + which + " is " +
                             (picture < 0 ? "before the movie's start" : "past the movie's end") +
                             ": the movie has " + std::to_string(count) + " frames, " +
                             common::ShortNumber(count / rate) + " s at " +
                             common::ShortNumber(rate) + " frames a second");
        }
        pictures_.push_back(static_cast<int>(picture));
    }
}

FrameSource::~FrameSource() = default;

std::shared_ptr<const Environment> FrameSource::readTexels(const std::string &file, int picture) {
    ReadReport report;
    Texels texels = movie_ ? movie_->read(picture, colour_, &report)
                           : ImageFile(file).read(0, colour_, &report);
    for (const std::string &message : report.libraryMessages) {
        Warn(file + ": " + message);
    }
    if (report.nonFiniteTexels > 0) {
        Warn(file + ": " + std::to_string(report.nonFiniteTexels) +
             " texels are not finite numbers (NaN or infinite); they are rendered black");
    }
    return MakePanorama(std::move(texels), filter_, file);
}

std::shared_ptr<const Environment> FrameSource::read(size_t i) {
    switch (kind_) {
    case InputKind::kSky:
        if (!shared_) {
            shared_ = MakeGridSky(colour_);
        }
        return shared_;
    case InputKind::kStill:
        if (!shared_) {
            shared_ = readTexels(files_[i], 0);
        }
        return shared_;
    case InputKind::kNumbered:
        return readTexels(files_[i], 0);
    case InputKind::kMovie:
        break;
    }
    return readTexels(files_[i], pictures_[i]);
}
