#pragma once

// A panorama movie's sound, copied packet for packet into the movie the renderer writes, so
// that it is the very sound the panorama had; or, where the container cannot hold it as it is,
// re-encoded as AAC, with a note.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct AVFormatContext;

// The sound's span, on the sound movie's clock as its video reader counts it (MovieReader): from
// clockStartMicroseconds of the file's own stamps, with their jumps closed.
struct SoundSpan {
    std::int64_t clockStartMicroseconds = 0;
    double startSeconds = 0.0; // where the written movie's time 0 is
    double endSeconds = 0.0;   // where the written movie ends; infinite: at the sound's end
    // The movie starts at the sound movie's start: the packets before startSeconds, an
    // encoder's priming, are copied too where the container hides what comes before its start
    // (MP4's and QuickTime's edit lists; Matroska has none, so there they are left out).
    // Otherwise a packet is copied when it starts within the span, so that movies of
    // consecutive spans, joined, hold every packet once.
    bool fromFirstPacket = false;
};

class SoundCopy {
  public:
    // Opens the movie (readable; name for messages) and, if it has sound, adds a stream for it
    // to output, whose header is not written yet: the sound as it is where the container holds
    // it, else re-encoded as AAC. soundStream is the position of the sound stream to copy among
    // the movie's sound streams, as --map a:N says, unset for the one ffmpeg's command line
    // picks. Throws ImageError for a movie that cannot be opened, or no such stream.
    SoundCopy(const std::string &readable, const std::string &name, AVFormatContext *output,
              const SoundSpan &span, std::optional<int> soundStream = std::nullopt);
    ~SoundCopy();
    SoundCopy(const SoundCopy &) = delete;
    SoundCopy &operator=(const SoundCopy &) = delete;

    // Whether there is sound to write.
    bool copying() const;
    // What the run is told of the sound: re-encoded, or left out, and why; empty when it is
    // copied as it is or there is none.
    const std::string &note() const;
    // The sound stream written, as the summary names it; empty for none.
    const std::string &streamText() const;
    // Writes, interleaved, the packets that start before the written movie's time in seconds
    // (all within the span). Throws ImageError.
    void copyUntil(double seconds);
    // Writes what a re-encoding still holds, once every packet of the span is written.
    void finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};
