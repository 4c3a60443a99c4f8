#pragma once

// A movie's time stamps as ffmpeg's command line takes them before it decodes: counted from the
// movie's start, and, in the containers that declare their stamps may jump (MPEG transport and
// program streams, AVFMT_TS_DISCONT), with every jump of more than ten seconds closed, as when
// recorders' segments are joined with cat. The libraries hand the stamps as the file has them;
// these corrections are the command line's own (fftools), which no library function offers, so
// they are made here, where the reader and the sound copy both take them.

#include <cstdint>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

class StampFixer {
  public:
    // For the packets of one stream of the format, counted from startMicroseconds (in
    // AV_TIME_BASE units, as StartOfStreams gives it), so that two streams given one start keep
    // their places against each other.
    StampFixer(const AVFormatContext &format, const AVStream &stream,
               std::int64_t startMicroseconds);

    // Moves the packet's stamps: the start taken off, and a jump closed. Packets are fixed in the
    // order the file holds them, from where reading began.
    void fix(AVPacket *packet);
    // Reading begins again somewhere else (a seek): the stamps that come next are not measured
    // against the ones before.
    void restart();

    // Jumps closed so far.
    int jumpsClosed() const { return jumpsClosed_; }

  private:
    const AVStream &stream_;
    bool jumps_; // the container says its stamps may jump
    std::int64_t offsetMicroseconds_;
    std::int64_t nextDtsMicroseconds_; // where the next packet's decoding stamp is expected
    std::int64_t lastDtsMicroseconds_;
    std::int64_t frameMicroseconds_; // a packet's length when it does not say its own
    int jumpsClosed_ = 0;
};

// Where ffmpeg's command line starts counting a movie's time: the file's start, or in a
// container whose stamps may jump, the earliest start of the stream given, in AV_TIME_BASE
// units; 0 when the file says none.
std::int64_t StartOfStreams(const AVFormatContext &format, const AVStream &stream);
