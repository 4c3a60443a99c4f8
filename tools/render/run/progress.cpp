/*
 * Each frame's share runs from 0 to 1: its render fills the first 0.8 and its write the rest, and
 * the shares only rise, so their sum over the frame count gives the bar's fraction. On a terminal,
 * each call redraws one line over itself, once half a second has passed. Elsewhere, written prints
 * one line a frame for a sequence or a movie. finish brings a drawn line to 100 % and ends it.
 */
#include "run/progress.h"

#include "base/messages.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace {

// Of each frame's share of the run, its render takes the first four fifths.
constexpr double kRenderShare = 0.8;

// Seconds as a person reads a wait: "40 s", "3 min 5 s", "1 h 20 min".
std::string Wait(double seconds) {
    // Rounds to the nearest second, so 59.6 s becomes 60 and reads "1 min 0 s".
    const long whole = std::lround(seconds);
    if (whole < 60) {
        return std::to_string(whole) + " s";
    }
    if (whole < 3600) {
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    }
    // Seconds are dropped past an hour: 3725 s reads "1 h 2 min".
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

} // namespace

RunProgress::RunProgress(size_t frames, bool sequence, bool movie, std::FILE *lines)
    : sequence_(sequence), movie_(movie), lines_(lines), terminal_(isatty(STDERR_FILENO) != 0),
      start_(Clock::now()), done_(frames, 0.0) {}

void RunProgress::rendering(size_t index, const std::string &out, double fraction) {
    std::lock_guard<std::mutex> lock(mutex_);
    rendering_ = out;
    // A render half done gives its frame 0.8 × 0.5 = 0.4.
    advance(index, kRenderShare * fraction);
    draw();
}

void RunProgress::writing(size_t index, const std::string &, double fraction) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A write half done gives 0.8 + 0.2 × 0.5 = 0.9.
    advance(index, kRenderShare + (1 - kRenderShare) * fraction);
    draw();
}

void RunProgress::written(size_t index, int number, const std::string &out, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    advance(index, 1.0);
    ++written_;
    if (terminal_) {
        draw();
        return;
    }
    if (movie_) {
        // One file holds them all, named once in the summary.
        std::fprintf(lines_, "frame %d: %zu of the movie's %zu, %.2f s\n", number, written_,
                     done_.size(), seconds);
    } else if (sequence_) {
        std::fprintf(lines_, "frame %d: %s, %.2f s\n", number, out.c_str(), seconds);
    }
    std::fflush(lines_);
}

void RunProgress::advance(size_t index, double done) {
    // A call for an index past the frames, or a lower share, changes nothing.
    if (index < done_.size() && done > done_[index]) {
        sum_ += done - done_[index];
        done_[index] = done;
    }
}

void RunProgress::draw() {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    if (!terminal_ || seconds < 0.5 || done_.empty()) {
        return;
    }
    const double fraction = std::min(1.0, sum_ / static_cast<double>(done_.size()));
    constexpr int kWidth = 24;
    const int filled = static_cast<int>(fraction * kWidth);
    std::string line = "[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] " +
                       std::to_string(static_cast<int>(fraction * 100 + 1e-6)) + "%";
    if (done_.size() > 1) {
        line += ", " + std::to_string(written_) + " of " + std::to_string(done_.size()) + " frames";
    }
    if (!rendering_.empty() && written_ < done_.size()) {
        const size_t slash = rendering_.rfind('/');
        line += ", " + (slash == std::string::npos ? rendering_ : rendering_.substr(slash + 1));
    }
    // The rate so far, once there is enough of it to go by.
    if (fraction > 0.02 && fraction < 1.0 && seconds > 1.0) {
        // 30 s elapsed at a fraction of 0.25 gives 30 × 0.75 / 0.25 = 90 s, "1 min 30 s".
        line += ", about " + Wait(seconds * (1 - fraction) / fraction) + " left";
    }
    // The carriage return and a padded, cut width of 79 let a shorter line fully cover a longer
    // one drawn before.
    std::fprintf(MessageStream(), "\r%-79.79s", line.c_str());
    std::fflush(MessageStream());
    drawn_ = true;
}

void RunProgress::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) {
        // Every share is whole now, whatever the sum's rounding; the line is left at 100 %.
        sum_ = static_cast<double>(done_.size());
        rendering_.clear();
        draw();
        std::fprintf(MessageStream(), "\n");
        drawn_ = false;
    }
}
