/*
 * Runs a count of frames through three steps: reading each frame's panorama, rendering it, and
 * writing the result. The render runs on the calling thread, and reading and writing each get a
 * thread of their own when one can be started. The threads meet in Pipeline through one mutex and
 * one condition variable. The reader fills one slot for the render to take, and the render fills
 * one slot for the writer. Any step's exception stops the rest, and the first one is rethrown once
 * both threads are joined.
 */
#include "sequence.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// What the three steps share. The reader stays one panorama ahead of the render; the render
// hands a frame over only when the writer is idle.
class Pipeline {
  public:
    Pipeline(size_t count, const FrameSteps &steps) : count_(count), steps_(steps) {}

    void run() {
        std::thread reader, writer;
        // Starting a std::thread throws std::system_error when no thread can be had; the step then
        // runs on the render thread, frame by frame, so the run still completes.
        try {
            reader = std::thread([this] { readAll(); });
        } catch (const std::system_error &) {
            readInline_ = true;
        }
        try {
            writer = std::thread([this] { writeAll(); });
        } catch (const std::system_error &) {
            writeInline_ = true;
        }
        renderAll();
        {
            // Setting finished_ under the lock and waking every waiter lets the reader stop
            // waiting for a turn that will not come and the writer leave; without it both joins
            // could block for ever.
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
    // Callers hold mutex_; only the first error is kept for run to rethrow, and failed_ stops the
    // other steps.
    void fail(std::exception_ptr error) {
        if (!firstError_) {
            firstError_ = error;
        }
        failed_ = true;
    }

    void readAll() {
        for (size_t i = 0; i < count_; ++i) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Frame i is read only once the render has taken frame i - 1 and the slot is
                // empty: for i = 1 the read waits until frame 0 is taken, then overlaps its
                // rendering.
                changed_.wait(lock,
                              [&] { return finished_ || failed_ || (taken_ >= i && !ready_); });
                if (finished_ || failed_) {
                    return;
                }
            }
            std::shared_ptr<const Environment> environment;
            try {
                environment = steps_.read(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                // A read error is held, not failed at once, so the frame already taken still
                // renders; it becomes the run's error only when the render asks for this frame.
                readError_ = std::current_exception();
                changed_.notify_all();
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ready_ = std::move(environment);
            changed_.notify_all();
        }
    }

    void writeAll() {
        while (true) {
            FrameToWrite frame;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Leaves only when no frame is pending and the render has finished, so a frame
                // handed over is written before the thread ends.
                changed_.wait(lock, [&] { return toWrite_.has_value() || finished_; });
                if (!toWrite_) {
                    return;
                }
                // Taking the frame and setting writing_ in one locked step means the render never
                // sees the writer idle while it still holds a frame.
                frame = std::move(*toWrite_);
                toWrite_.reset();
                writing_ = true;
            }
            try {
                steps_.write(frame);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                fail(std::current_exception());
                writing_ = false;
                changed_.notify_all();
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            writing_ = false;
            changed_.notify_all();
        }
    }

    // The frame's panorama, from the reader or read here; null once the run must stop.
    std::shared_ptr<const Environment> take(size_t i) {
        if (readInline_) {
            try {
                return steps_.read(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                fail(std::current_exception());
                return nullptr;
            }
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ready_ || readError_ || failed_; });
        if (failed_) {
            return nullptr;
        }
        if (!ready_) {
            fail(readError_);
            return nullptr;
        }
        std::shared_ptr<const Environment> environment = std::move(ready_);
        ready_.reset();
        // Marks frames 0 to i taken, which lets the reader start on frame i + 1.
        taken_ = i + 1;
        changed_.notify_all();
        return environment;
    }

    void renderAll() {
        for (size_t i = 0; i < count_; ++i) {
            std::shared_ptr<const Environment> environment = take(i);
            if (!environment) {
                break;
            }
            FrameToWrite frame;
            try {
                frame = steps_.render(i, *environment);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                fail(std::current_exception());
                break;
            }
            environment.reset();
            if (writeInline_) {
                try {
                    steps_.write(frame);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    fail(std::current_exception());
                    break;
                }
                continue;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            // Waits until the writer is idle and the slot empty, so at most one frame waits to be
            // written while the next one renders.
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
    bool readInline_ = false;
    bool writeInline_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    size_t taken_ = 0; // frames the render has taken from the reader
    std::shared_ptr<const Environment> ready_;
    std::exception_ptr readError_;
    std::optional<FrameToWrite> toWrite_;
    bool writing_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::exception_ptr firstError_;
};

} // namespace

void RunFrames(size_t count, const FrameSteps &steps) {
    Pipeline(count, steps).run();
}
