/*
 * Gives each frame an equal share of one bar and splits that share four fifths to its render and
 * one fifth to its writing. For example, frame 2 of 4 half rendered sits at (2 + 0.8 × 0.5) / 4 =
 * 0.6. The mutex keeps the bar and the frame lines from interleaving across threads.
 */
#include "progress.h"

#include "messages.h"

#include <unistd.h>

RunProgress::RunProgress(size_t frames, bool sequence, std::FILE *lines)
    : frames_(static_cast<double>(frames)), sequence_(sequence), lines_(lines),
      terminal_(isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}

void RunProgress::rendering(size_t index, const std::string &out, double fraction) {
    // Of each frame's share of the bar, the render takes the first four fifths.
    bar("rendering " + out, (index + 0.8 * fraction) / frames_);
}

void RunProgress::writing(size_t index, const std::string &out, double fraction) {
    // At fraction 1 the bar reaches (index + 1) / frames_, which is where the next frame's render
    // starts.
    bar("writing " + out, (index + 0.8 + 0.2 * fraction) / frames_);
}

void RunProgress::written(size_t, int number, const std::string &out, double seconds) {
    if (terminal_ || !sequence_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(lines_, "frame %d: %s, %.2f s\n", number, out.c_str(), seconds);
    std::fflush(lines_);
}

void RunProgress::bar(const std::string &what, double fraction) {
    // No bar is drawn in the first half second, so a quick run leaves nothing to clear.
    if (!terminal_ || Clock::now() - start_ < std::chrono::milliseconds(500)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const int width = 40;
    const int filled = static_cast<int>(fraction * width);
    std::fprintf(MessageStream(), "\r[%s%s] %3d%% %-30.30s", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), static_cast<int>(fraction * 100),
                 what.c_str());
    drawn_ = true;
}

void RunProgress::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) {
        // The 80 spaces cover the drawn line: 42 for the bar and brackets, 5 for the percentage
        // and 31 for the text.
        std::fprintf(MessageStream(), "\r%80s\r", "");
        drawn_ = false;
    }
}
