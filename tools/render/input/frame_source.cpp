#include "input/frame_source.h"

#include "base/messages.h"
#include "sphere/cube_files.h"

FrameSource::FrameSource(const FrameInputs &inputs) : inputs_(inputs), opened_(inputs.opened) {}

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

Texels FrameSource::readFile(const std::string &file, const RowsToRead *only) {
    std::shared_ptr<ImageFile> opened = std::move(opened_);
    if (!opened || opened->path() != file) {
        opened = std::make_shared<ImageFile>(file);
    }
    ReadReport report;
    Texels texels = opened->read(inputs_.colour, &report, only);
    Report(file, report);
    return texels;
}

std::shared_ptr<const Environment> FrameSource::read(size_t i, const RowsToRead *only) {
    if (shared_) {
        return shared_;
    }
    const FrameInput &input = inputs_.frames[i];
    // The rows of an equirect picture are the rows the records read; other projections' pictures
    // are formed into other texels first.
    if (inputs_.form.projection != EnvProjection::kEquirect) {
        only = nullptr;
    }
    std::shared_ptr<const Environment> environment;
    std::string note;
    if (inputs_.movie) {
        ReadReport report;
        Texels texels = inputs_.movie->reader().read(input.picture, inputs_.colour,
                                                     &report.libraryMessages, only);
        Report(inputs_.movie->path(), report);
        environment = MakePanorama(std::move(texels), inputs_.filter, inputs_.movie->path(),
                                   inputs_.form, &note);
    } else if (input.files.empty()) {
        environment = MakeGridSky(inputs_.colour);
    } else if (input.files.size() == 6) {
        // A cube map's six faces, each a file of its own, as one picture of them side by side.
        std::vector<Texels> faces;
        for (const std::string &face : input.files) {
            faces.push_back(readFile(face));
        }
        PanoramaForm sideBySide = inputs_.form;
        sideBySide.faces = kFaceLetters;
        environment = MakePanorama(JoinFaces(std::move(faces), input.name), inputs_.filter,
                                   input.name, sideBySide);
    } else {
        const std::string &file = input.files.front();
        environment = MakePanorama(readFile(file, only), inputs_.filter, file, inputs_.form, &note);
    }
    // Said for the first picture only: the frames of a run share their shape.
    if (!note.empty() && !noted_) {
        Warn(note);
    }
    noted_ = true;
    if (inputs_.shared) {
        shared_ = environment;
    }
    return environment;
}
