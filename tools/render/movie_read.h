#pragma once

#include "colour.h"
#include "texels.h"

#include <memory>
#include <string>
#include <vector>

// The names OpenImageIO's movie reader lists (avi, mov, mp4 and the others), as it lists them.
const std::vector<std::string> &MovieExtensions();

// Whether a name ends in one of them.
bool IsMovieName(const std::string &path);

// A movie's video, decoded a frame at a time with the system's FFmpeg libraries, on the calling
// thread only. Frames are counted from 0 in the order they are shown, each known by its time
// stamp; reading them in order decodes each packet once, and a frame behind or far ahead of the
// last one read is reached by seeking to the key frame before it. The image library's own movie
// reader is not used: it answers frames past its decoder's delay, at the end of a movie, with a
// stale picture and no error.
class MovieReader {
  public:
    // readable is the file to open, name the one to name in errors. Throws ImageError.
    MovieReader(const std::string &readable, const std::string &name);
    ~MovieReader();
    MovieReader(const MovieReader &) = delete;
    MovieReader &operator=(const MovieReader &) = delete;

    int frames() const;
    double framesPerSecond() const;

    // The frame as sRGB codes, RGB; the decoder's warnings are added to messages. Throws
    // ImageError naming the movie and the frame.
    Texels read(int frame, ColourMode colour, std::vector<std::string> *messages);

  private:
    struct State;
    std::unique_ptr<State> state_;
};
