#pragma once

// A panorama movie's sound, copied packet for packet into the movie the renderer writes, so
// that it is the very sound the panorama had.

#include <memory>
#include <string>

struct AVFormatContext;

// The sound's span, on the sound movie's own clock (its time stamps, in seconds).
struct SoundSpan {
    double startSeconds = 0.0; // where the written movie's time 0 is
    double endSeconds = 0.0;   // where the written movie ends
    // The movie starts at the sound movie's start: the packets before startSeconds, an
    // encoder's priming, are copied too. Otherwise a packet is copied when it starts within
    // the span, so that movies of consecutive spans, joined, hold every packet once.
    bool fromFirstPacket = false;
};

class SoundCopy {
  public:
    // Opens the movie (readable; name for messages) and, if it has sound the output's container
    // can hold, adds a stream for it to output, whose header is not written yet. Throws
    // ImageError for a movie that cannot be opened.
    SoundCopy(const std::string &readable, const std::string &name, AVFormatContext *output,
              const SoundSpan &span);
    ~SoundCopy();
    SoundCopy(const SoundCopy &) = delete;
    SoundCopy &operator=(const SoundCopy &) = delete;

    // Whether there is sound to copy.
    bool copying() const;
    // Why the movie's sound is left out, for a note; empty when it is copied or there is none.
    const std::string &leftOut() const;
    // Writes, interleaved, the packets that start before the written movie's time in seconds
    // (all within the span). Throws ImageError.
    void copyUntil(double seconds);

  private:
    struct State;
    std::unique_ptr<State> state_;
};
