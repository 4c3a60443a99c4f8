#pragma once

#include "base/colour.h"
#include "base/frame_rate.h"
#include "base/row_span.h"
#include "base/texels.h"
#include "input/readable_file.h"

#include <cstdint>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Whether a file is a movie FFmpeg's libraries open: a container of video or sound, not a single
// picture. One with no video is refused by the reader, which says so.
bool IsMovieFile(const std::string &path);

// A movie's video, decoded a picture at a time with the system's FFmpeg libraries, on the
// calling thread only. Its pictures are the ones ffmpeg shows, counted from 0 in the order they
// are shown, each known by its time stamp as ffmpeg's command line takes it (StampFixer): those
// the container's edit list leaves, from the first key frame on. Its frames at a rate are the
// frames ffmpeg's fps filter makes of those stamps (PicturesOfFrames). Reading pictures in
// order decodes each packet once, from the movie's first packet; a picture far ahead is reached
// by seeking to a key frame before it, and one behind by seeking back, or where stamps cannot
// name a place in the file (they jump, or only decoding tells them), by decoding from the start
// again. The image library's own movie reader is not used: it answers frames past its decoder's
// delay, at the end of a movie, with a stale picture and no error.
class MovieReader {
  public:
    // readable is the file to open, name the one to name in errors; videoStream the position of
    // the video stream to read among the movie's video streams, as --map v:N says, unset for
    // the one ffmpeg's command line picks. Reads the movie's index of pictures (its packets, or
    // where they leave their stamps out, its decoded pictures). Throws ImageError.
    MovieReader(const std::string &readable, const std::string &name,
                std::optional<int> videoStream = std::nullopt);
    ~MovieReader();
    MovieReader(const MovieReader &) = delete;
    MovieReader &operator=(const MovieReader &) = delete;

    int pictures() const;
    // The pictures' size as they are shown, turned as the display matrix says.
    int width() const;
    int height() const;
    // The rate ffmpeg gives the movie's frames when none is asked for.
    FrameRate rate() const;
    // The movie's length: from its first picture to the end of its last one's duration.
    double seconds() const;
    // The first picture's time in seconds on the movie's clock, which starts at
    // clockStartMicroseconds of the file's own stamps (in AV_TIME_BASE units), as ffmpeg's
    // command line counts a movie's time; its sound shares the clock.
    double startSeconds() const;
    std::int64_t clockStartMicroseconds() const;
    // How many frames at the rate the movie lasts, as ffmpeg's fps filter makes them.
    std::int64_t frames(const FrameRate &rate) const;
    // The picture ffmpeg's fps filter gives as frame F at the rate; -1 for a frame before 0 or
    // past the movie's frames.
    int pictureOfFrame(std::int64_t frame, const FrameRate &rate) const;
    // The picture on screen at a time in seconds from the first picture; -1 before it or past
    // the movie's length.
    int pictureAt(double seconds) const;
    // The video stream read, as the summary names it.
    std::string streamText() const;
    // What the run should be told of the movie: a file cut short, stamps that jump.
    const std::vector<std::string> &notes() const;

    // The picture as sRGB codes, RGB, turned as the stream's display matrix says; the decoder's
    // warnings are added to messages. With only, the rows of a picture of only's size that
    // only leaves out may be left black, not converted. Throws ImageError naming the movie and
    // the picture.
    Texels read(int picture, ColourMode colour, std::vector<std::string> *messages,
                const RowsToRead *only = nullptr);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A movie opened for reading, through its readable file (a pipe's copy of it): the reader of its
// video stream.
class MovieFile {
  public:
    // videoStream as MovieReader takes it. Throws ImageError naming the file.
    MovieFile(const std::string &path, std::optional<int> videoStream);

    const std::string &path() const { return file_.path(); }
    const std::string &readable() const { return file_.readable(); }
    MovieReader &reader() { return reader_; }
    const MovieReader &reader() const { return reader_; }

  private:
    ReadableFile file_;
    MovieReader reader_;
};
