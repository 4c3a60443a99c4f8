#pragma once

// A sound re-encoded for a container that cannot hold it as it is (FLAC or PCM in MP4, Opus in
// QuickTime): its packets decoded, its samples put in the encoder's format and cut into the
// encoder's frames by FFmpeg's filters (aformat, then the sink's frame size), and encoded as
// AAC, the sound every movie container holds.

#include <memory>
#include <string>

struct AVCodecParameters;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

class SoundRecode {
  public:
    // Sets up the decoder for the sound's parameters and the AAC encoder, and adds the encoded
    // stream to output, whose header is not written yet. Throws ImageError naming name.
    SoundRecode(const AVStream &sound, AVFormatContext *output, const std::string &name);
    ~SoundRecode();
    SoundRecode(const SoundRecode &) = delete;
    SoundRecode &operator=(const SoundRecode &) = delete;

    // "AAC at 192 kb/s": what the sound becomes, for the note.
    std::string what() const;
    // Decodes a packet whose stamps are on the written movie's clock (in the sound's time
    // base), and writes what the encoder has ready, interleaved. Throws ImageError.
    void add(AVPacket *packet);
    // Encodes and writes what the decoder, the filters and the encoder still hold.
    void finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the container can hold a stream of these parameters as they are: asked of the muxer
// itself, by writing a header into memory, so that what it refuses (a codec it calls
// experimental there, one it has no tag for) is known before anything renders.
bool ContainerHolds(const AVFormatContext &output, const AVCodecParameters &parameters);
