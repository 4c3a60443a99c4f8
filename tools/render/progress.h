#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

// How a run shows its progress. On a terminal, a bar on the message stream once the run has
// taken a moment: each frame's render, then its writing. Away from one (a log, a render farm's
// job), a sequence prints one line a frame as it is written: its number, its file and the
// seconds from its render's start. Safe from any thread.
class RunProgress {
  public:
    // frames: how many the run renders; sequence: whether they are numbered frames; lines:
    // where the lines a frame go.
    RunProgress(size_t frames, bool sequence, std::FILE *lines);
    void rendering(size_t index, const std::string &out, double fraction);
    void writing(size_t index, const std::string &out, double fraction);
    void written(size_t index, int number, const std::string &out, double seconds);
    // Clears the bar.
    void finish();

  private:
    void bar(const std::string &what, double fraction);

    using Clock = std::chrono::steady_clock;
    const double frames_;
    const bool sequence_;
    std::FILE *const lines_;
    const bool terminal_;
    const Clock::time_point start_;
    std::mutex mutex_;
    bool drawn_ = false;
};
