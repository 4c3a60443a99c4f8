#pragma once

#include "colour.h"
#include "frame_rate.h"
#include "texels.h"

#include <cstdint>

#include <memory>
#include <string>
#include <vector>

// Whether a file is a movie FFmpeg's libraries open: a container of video or sound, not a single
// picture. One with no video is refused by the reader, which says so.
bool IsMovieFile(const std::string &path);

// A movie's video, decoded a picture at a time with the system's FFmpeg libraries, on the
// calling thread only. Its pictures are the ones ffmpeg shows, counted from 0 in the order they
// are shown: those the container's edit list leaves, each known by its presentation time stamp,
// which the demuxer works out where the file leaves it out. Reading pictures in order decodes
// each packet once; a picture behind or far ahead of the last one read is reached by seeking to
// the key frame before its time stamp and decoding to it. The image library's own movie reader
// is not used: it answers frames past its decoder's delay, at the end of a movie, with a stale
// picture and no error.
class MovieReader {
  public:
    // readable is the file to open, name the one to name in errors. Reads the movie's index of
    // pictures (its packets, not their pictures). Throws ImageError.
    MovieReader(const std::string &readable, const std::string &name);
    ~MovieReader();
    MovieReader(const MovieReader &) = delete;
    MovieReader &operator=(const MovieReader &) = delete;

    int pictures() const;
    // The rate ffmpeg gives the movie's frames when none is asked for.
    FrameRate rate() const;
    // The movie's length: from its first picture to the end of its last one's duration.
    double seconds() const;
    // The first picture's time stamp in seconds, on the container's clock, which its sound
    // shares.
    double startSeconds() const;
    // How many frames at the rate the movie lasts: its length in frames, rounded as ffmpeg's
    // fps filter rounds time stamps.
    std::int64_t frames(const FrameRate &rate) const;
    // The picture frame F at the rate shows, as ffmpeg's fps filter picks it: the last picture
    // whose time, counted from the first picture and rounded to the frames, is not after F; -1
    // for a frame before 0 or past the movie's length.
    int pictureOfFrame(std::int64_t frame, const FrameRate &rate) const;
    // The picture on screen at a time in seconds from the first picture; -1 before it or past
    // the movie's length.
    int pictureAt(double seconds) const;

    // The picture as sRGB codes, RGB, turned as the stream's display matrix says; the decoder's
    // warnings are added to messages. Throws ImageError naming the movie and the picture.
    Texels read(int picture, ColourMode colour, std::vector<std::string> *messages);

  private:
    struct State;
    std::unique_ptr<State> state_;
};
