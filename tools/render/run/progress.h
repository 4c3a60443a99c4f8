#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// How a run shows its progress. On a terminal, once the run has taken a moment, a line on the
// message stream: a bar and the share of the whole run done, which never goes back though the
// next frame renders while the last is written, the frames written of all, the frame being
// rendered, and an estimate of the time left. Away from one (a log, a render farm's job), a
// sequence prints one line a frame as it is written: its number, its file (or, for a movie, how
// many of the movie's frames are in) and the seconds from its render's start. Safe from any
// thread.
class RunProgress {
  public:
    // frames: how many the run renders; sequence: whether they are numbered frames; movie:
    // whether they go into one movie; lines: where the lines a frame go.
    RunProgress(size_t frames, bool sequence, bool movie, std::FILE *lines);
    void rendering(size_t index, const std::string &out, double fraction);
    void writing(size_t index, const std::string &out, double fraction);
    void written(size_t index, int number, const std::string &out, double seconds);
    // Ends the line at 100 %, where it was drawn.
    void finish();

  private:
    // Frame index's share done moves up to done (a frame's render is its first four fifths,
    // its write the last fifth); called under the mutex.
    void advance(size_t index, double done);
    void draw();

    using Clock = std::chrono::steady_clock;
    const bool sequence_;
    const bool movie_;
    std::FILE *const lines_;
    const bool terminal_;
    const Clock::time_point start_;
    std::mutex mutex_;
    // Each frame's share done, 0 to 1, and their sum: only ever raised. Guarded by mutex_.
    std::vector<double> done_;
    double sum_ = 0.0;
    size_t written_ = 0;    // frames written whole
    std::string rendering_; // the file of the frame being rendered, as the line names it
    bool drawn_ = false;
};
