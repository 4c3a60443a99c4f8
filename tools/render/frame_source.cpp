#include "frame_source.h"

#include "messages.h"

FrameSource::FrameSource(const RenderPlan &plan, ColourMode colour, Filter filter)
    : kind_(plan.input), form_(plan.form), colour_(colour), filter_(filter), movie_(plan.movie) {
    for (const PlannedFrame &frame : plan.frames) {
        files_.push_back(frame.in);
        pictures_.push_back(frame.picture);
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
    return MakePanorama(std::move(texels), filter_, file, form_);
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
