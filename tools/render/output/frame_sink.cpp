/*
 * Picks a sink for a run's frames and feeds them to it. The image sink keeps, under a mutex, the
 * files opened by the render step and not yet written; write(i) takes frame i's file out, encodes
 * outside the lock, then writes and commits it. The movie sink passes every frame to one
 * MovieWriter and makes the file in finish. Each open(i) must come before write(i).
 */
#include "output/frame_sink.h"

#include "common/output_file.h"
#include "output/image_write.h"

#include <map>
#include <mutex>

namespace {

// Image files, one a frame, each written whole.
class ImageSink : public FrameSink {
  public:
    explicit ImageSink(const FrameOutputs &outputs) : outputs_(outputs) {
        if (!outputs.files.empty()) {
            open(0);
        }
    }

    void open(size_t i) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second open of the same frame keeps the file already opened.
        if (!files_.count(i)) {
            files_[i] = std::make_unique<common::OutputFile>(outputs_.files[i]);
        }
    }

    void write(size_t i, StoredValues values,
               const std::function<void(double)> &progress) override {
        std::unique_ptr<common::OutputFile> file;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Removing the file under the lock lets encoding run while the render step opens later
            // frames; at throws if frame i was never opened.
            file = std::move(files_.at(i));
            files_.erase(i);
        }
        const std::vector<unsigned char> bytes =
            EncodeImage(file->path(), std::move(values), outputs_.format, outputs_.colour,
                        outputs_.compression, outputs_.compressionGiven, progress);
        file->write(bytes.data(), bytes.size());
        file->commit();
    }

    void finish() override {}

  private:
    // Held by reference, so the FrameOutputs must outlive the sink.
    const FrameOutputs &outputs_;
    std::mutex mutex_;
    // The files opened and not yet written: the render step opens them, the write step writes.
    std::map<size_t, std::unique_ptr<common::OutputFile>> files_;
};

// One movie for every frame.
class MovieSink : public FrameSink {
  public:
    explicit MovieSink(const FrameOutputs &outputs)
        : writer_(std::make_unique<common::OutputFile>(outputs.files.front()), *outputs.movie) {}

    void open(size_t) override {}
    void write(size_t, StoredValues values, const std::function<void(double)> &) override {
        writer_.add(values);
    }
    void finish() override { writer_.finish(); }
    std::vector<std::string> notes() const override { return writer_.notes(); }
    std::string soundText() const override { return writer_.soundText(); }

  private:
    MovieWriter writer_;
};

} // namespace

std::unique_ptr<FrameSink> OpenFrameSink(const FrameOutputs &outputs) {
    // Movie settings with no file name fall through to image files.
    if (outputs.movie && !outputs.files.empty()) {
        return std::make_unique<MovieSink>(outputs);
    }
    return std::make_unique<ImageSink>(outputs);
}
