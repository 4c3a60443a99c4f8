// A run's frames through their steps, with stand-in steps: each frame read, rendered and written
// in order, an error ending the run once the frames before it are written, and every step done
// on the calling thread when the system refuses threads.

#include "base/parallel.h"
#include "map/environment.h"
#include "run/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What stand-in steps did, and where: "read 0", "render 0", "write 0"...
class StepLog {
  public:
    void add(const std::string &what) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(what);
        threads_.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> entries() const { return entries_; }
    // The entries that start with the word, in order.
    std::vector<std::string> of(const std::string &word) const {
        std::vector<std::string> found;
        for (const std::string &entry : entries_) {
            if (entry.rfind(word + " ", 0) == 0) {
                found.push_back(entry);
            }
        }
        return found;
    }
    bool allOn(std::thread::id thread) const {
        for (const std::thread::id &id : threads_) {
            if (id != thread) {
                return false;
            }
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
    std::vector<std::thread::id> threads_;
};

// Steps that log what they do and fail where told: frame failAt of the step named failing.
FrameSteps LoggingSteps(StepLog *log, const std::string &failing = "", size_t failAt = 0) {
    const auto sky = std::shared_ptr<const Environment>(MakeGridSky(ColourMode::kRaw));
    auto fail = [=](const std::string &step, size_t i) {
        if (step == failing && i == failAt) {
            throw std::runtime_error(step + " failed at " + std::to_string(i));
        }
    };
    FrameSteps steps;
    steps.read = [=](size_t i) {
        log->add("read " + std::to_string(i));
        fail("read", i);
        return sky;
    };
    steps.render = [=](size_t i, const Environment &) {
        log->add("render " + std::to_string(i));
        fail("render", i);
        FrameToWrite frame;
        frame.index = i;
        return frame;
    };
    steps.write = [=](FrameToWrite &frame) {
        log->add("write " + std::to_string(frame.index));
        fail("write", frame.index);
    };
    return steps;
}

std::vector<std::string> Numbered(const std::string &word, size_t first, size_t end) {
    std::vector<std::string> names;
    for (size_t i = first; i < end; ++i) {
        names.push_back(word + " " + std::to_string(i));
    }
    return names;
}

TEST(RunFrames, EveryFrameIsReadRenderedAndWrittenInOrder) {
    StepLog log;
    RunFrames(5, LoggingSteps(&log));
    EXPECT_EQ(log.of("read"), Numbered("read", 0, 5));
    EXPECT_EQ(log.of("render"), Numbered("render", 0, 5));
    EXPECT_EQ(log.of("write"), Numbered("write", 0, 5));
    // No frame renders before it is read, nor is written before it renders.
    const std::vector<std::string> entries = log.entries();
    auto at = [&](const std::string &entry) {
        return std::find(entries.begin(), entries.end(), entry) - entries.begin();
    };
    for (size_t i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_LT(at("read " + n), at("render " + n));
        EXPECT_LT(at("render " + n), at("write " + n));
    }
}

TEST(RunFrames, AnErrorEndsTheRunOnceTheFramesBeforeItAreWritten) {
    struct Case {
        const char *step;
        size_t at;
        size_t written; // frames written: those before the error
    };
    const Case cases[] = {
        {"read", 0, 0},   {"read", 3, 3},  {"render", 0, 0},
        {"render", 2, 2}, {"write", 1, 1}, {"write", 4, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.step) + " at " + std::to_string(c.at));
        StepLog log;
        try {
            RunFrames(6, LoggingSteps(&log, c.step, c.at));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string(c.step) + " failed at " + std::to_string(c.at));
        }
        std::vector<std::string> written = log.of("write");
        // A failed write was tried; the frames after it were not.
        if (std::string(c.step) == "write") {
            ASSERT_FALSE(written.empty());
            written.pop_back();
        }
        EXPECT_EQ(written, Numbered("write", 0, c.written));
        // Nothing renders past the frame that failed, but for the one rendering while the
        // frame before it was written.
        const size_t last = c.at + (std::string(c.step) == "write" ? 1 : 0);
        for (const std::string &render : log.of("render")) {
            EXPECT_LE(std::stoul(render.substr(7)), last) << render;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers start threads of their own.
constexpr bool kThreadLimitsWork = false;
#else
constexpr bool kThreadLimitsWork = true;
#endif

// In a child of its own, as a user allowed no more processes than it has: the system refuses
// every thread. Exits 0 when the check holds.
void WithThreadsRefused(const std::function<bool()> &check) {
    // Root's own limit is not enforced: the child becomes nobody.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        std::_Exit(2);
    }
    const struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) {
        std::_Exit(2);
    }
    std::thread probe = TryThread([] {});
    if (probe.joinable()) {
        probe.join();
        std::fprintf(stderr, "a thread started despite the limit\n");
        std::_Exit(3);
    }
    std::_Exit(check() ? 0 : 1);
}

TEST(RunFramesDeathTest, RefusedThreadsAreDoneOnTheCallingThread) {
    if (!kThreadLimitsWork) {
        GTEST_SKIP() << "the sanitizers' own threads need the threads the test refuses";
    }
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(WithThreadsRefused([] {
                    StepLog log;
                    RunFrames(4, LoggingSteps(&log));
                    const std::vector<std::string> expected = {
                        "read 0", "render 0", "write 0", "read 1", "render 1", "write 1",
                        "read 2", "render 2", "write 2", "read 3", "render 3", "write 3"};
                    return log.entries() == expected && log.allOn(std::this_thread::get_id());
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(WithThreadsRefused([] {
                    StepLog log;
                    try {
                        RunFrames(4, LoggingSteps(&log, "read", 2));
                        return false;
                    } catch (const std::runtime_error &) {
                    }
                    return log.of("write") == Numbered("write", 0, 2);
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(WithThreadsRefused([] {
                    int runs = 0;
                    return RunOnThreads(8, [&] { ++runs; }) == 1 && runs == 1;
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST(RunOnThreads, EveryThreadRunsTheWorkOnce) {
    std::mutex mutex;
    std::vector<std::thread::id> ran;
    const int threads = RunOnThreads(4, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(std::this_thread::get_id());
    });
    EXPECT_EQ(threads, 4);
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_NE(std::find(ran.begin(), ran.end(), std::this_thread::get_id()), ran.end());
}

} // namespace
