#include "run/pipeline.h"

#include "base/parallel.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// What the three steps share. The reader stays one panorama ahead of the render; the render
// hands a frame over only when the writer is idle. Every field below the mutex is read and
// written under it, and every change is announced on changed_.
class Pipeline {
  public:
    Pipeline(size_t count, const FrameSteps &steps) : count_(count), steps_(steps) {}

    void run() {
        std::thread reader = TryThread([this] { readAll(); });
        std::thread writer = TryThread([this] { writeAll(); });
        readInline_ = !reader.joinable();
        writeInline_ = !writer.joinable();
        renderAll();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
        if (reader.joinable()) {
            reader.join();
        }
        if (writer.joinable()) {
            writer.join();
        }
        if (firstError_) {
            std::rethrow_exception(firstError_);
        }
    }

  private:
    // A panorama read ahead, or the error that reading it ended in.
    struct Read {
        std::shared_ptr<const Environment> environment;
        std::exception_ptr error;
    };

    // Runs a step; an error it throws ends the run, the first one kept to be thrown again.
    // False when it threw.
    template <typename Step> bool attempt(Step &&step) {
        try {
            step();
            return true;
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            fail(std::current_exception());
            return false;
        }
    }

    // Called under the mutex.
    void fail(std::exception_ptr error) {
        if (!firstError_) {
            firstError_ = error;
        }
        failed_ = true;
        changed_.notify_all();
    }

    void readAll() {
        for (size_t i = 0; i < count_; ++i) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock,
                              [&] { return finished_ || failed_ || (taken_ >= i && !ready_); });
                if (finished_ || failed_) {
                    return;
                }
            }
            Read read;
            // An error waits for the render to reach its frame: the frames before it are
            // rendered and written first.
            try {
                read.environment = steps_.read(i);
            } catch (...) {
                read.error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            const bool stop = read.error != nullptr;
            ready_ = std::move(read);
            changed_.notify_all();
            if (stop) {
                return;
            }
        }
    }

    void writeAll() {
        while (true) {
            FrameToWrite frame;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return toWrite_.has_value() || finished_; });
                if (!toWrite_) {
                    return;
                }
                frame = std::move(*toWrite_);
                toWrite_.reset();
                writing_ = true;
            }
            const bool written = attempt([&] { steps_.write(frame); });
            std::lock_guard<std::mutex> lock(mutex_);
            writing_ = false;
            changed_.notify_all();
            if (!written) {
                return;
            }
        }
    }

    // The frame's panorama, from the reader or read here; null once the run must stop.
    std::shared_ptr<const Environment> take(size_t i) {
        if (readInline_) {
            std::shared_ptr<const Environment> environment;
            attempt([&] { environment = steps_.read(i); });
            return environment;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ready_ || failed_; });
        if (failed_) {
            return nullptr;
        }
        Read read = std::move(*ready_);
        ready_.reset();
        if (read.error) {
            fail(read.error);
            return nullptr;
        }
        taken_ = i + 1;
        changed_.notify_all();
        return read.environment;
    }

    void renderAll() {
        for (size_t i = 0; i < count_; ++i) {
            std::shared_ptr<const Environment> environment = take(i);
            if (!environment) {
                break;
            }
            FrameToWrite frame;
            if (!attempt([&] { frame = steps_.render(i, *environment); })) {
                break;
            }
            environment.reset();
            if (writeInline_) {
                if (!attempt([&] { steps_.write(frame); })) {
                    break;
                }
                continue;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return (!writing_ && !toWrite_) || failed_; });
            if (failed_) {
                break;
            }
            toWrite_ = std::move(frame);
            changed_.notify_all();
        }
        // The frames handed over are written before the run ends, even after an error.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return writeInline_ || (!writing_ && !toWrite_) || failed_; });
    }

    const size_t count_;
    const FrameSteps &steps_;
    // Set before the steps start, and only read after: whether the system refused the reader's
    // or the writer's thread, so that the render does that step itself in turn.
    bool readInline_ = false;
    bool writeInline_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Frames the render has taken from the reader: the reader reads frame i once taken_ >= i
    // and ready_ is empty, so it is never more than one frame ahead.
    size_t taken_ = 0;
    // The next frame's read, set by the reader, emptied by the render.
    std::optional<Read> ready_;
    // The frame handed to the writer, set by the render only while the writer is idle.
    std::optional<FrameToWrite> toWrite_;
    // Whether the writer is writing a frame it took from toWrite_.
    bool writing_ = false;
    // Set once the render has rendered its last frame or stopped: the other threads end.
    bool finished_ = false;
    // Set by the first error of any step: no step starts another frame.
    bool failed_ = false;
    // That first error, thrown again once every thread has ended.
    std::exception_ptr firstError_;
};

} // namespace

void RunFrames(size_t count, const FrameSteps &steps) {
    Pipeline(count, steps).run();
}
