/*
 * Turns a render plan's frames into environments to look at. The constructor only copies each
 * frame's file and movie picture. read(i) chooses by input kind: the sky and a still panorama are
 * made once into shared_ and handed to every later call, while numbered files and movie pictures
 * are read anew each call. readTexels reads one image, a movie picture, or six face files joined
 * side by side, passes on the read's warnings, and wraps the texels as a panorama.
 */
#include "frame_source.h"

#include "cube_files.h"
#include "messages.h"

FrameSource::FrameSource(const RenderPlan &plan, ColourMode colour, Filter filter)
    : kind_(plan.input), form_(plan.form), colour_(colour), filter_(filter), movie_(plan.movie) {
    for (const PlannedFrame &frame : plan.frames) {
        files_.push_back(frame.in);
        pictures_.push_back(frame.picture);
    }
}

FrameSource::~FrameSource() = default;

namespace {

// Says what a read has to tell.
void Report(const std::string &file, const ReadReport &report) {
    for (const std::string &message : report.libraryMessages) {
        Warn(file + ": " + message);
    }
    if (report.nonFiniteTexels > 0) {
        Warn(file + ": " + std::to_string(report.nonFiniteTexels) +
             " texels are not finite numbers (NaN or infinite); they are rendered black");
    }
}

} // namespace

std::shared_ptr<const Environment> FrameSource::readTexels(const std::string &file, int picture) {
    if (HasFacePlace(file)) {
        // A cube map's six faces, each a file of its own, as one picture of them side by side.
        std::vector<Texels> faces;
        for (int face = 0; face < 6; ++face) {
            const std::string name = FaceFileName(file, face);
            ReadReport report;
            faces.push_back(ImageFile(name).read(0, colour_, &report));
            Report(name, report);
        }
        // A copy, so the joined faces get kFaceLetters without changing form_ for other reads.
        PanoramaForm sideBySide = form_;
        sideBySide.faces = kFaceLetters;
        return MakePanorama(JoinFaces(std::move(faces), file), filter_, file, sideBySide);
    }
    ReadReport report;
    Texels texels = movie_ ? movie_->read(picture, colour_, &report)
                           : ImageFile(file).read(0, colour_, &report);
    Report(file, report);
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
        // Whichever frame asks first supplies the file; later frames reuse it whatever their i.
        if (!shared_) {
            shared_ = readTexels(files_[i], 0);
        }
        return shared_;
    case InputKind::kNumbered:
        return readTexels(files_[i], 0);
    case InputKind::kMovie:
        // Movies fall through to the read below, which uses the frame's picture.
        break;
    }
    return readTexels(files_[i], pictures_[i]);
}
