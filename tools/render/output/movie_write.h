#pragma once

// The write of a movie: each rendered frame encoded with FFmpeg's libraries into the container
// the output's name asks for, with the panorama movie's sound copied across.

#include "base/choice_words.h"
#include "base/frame_rate.h"
#include "common/output_file.h"
#include "output/movie_sound.h"
#include "output/stored_values.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A codec a movie can be written with, as --codec names it.
struct MovieCodec {
    const char *name;        // as --codec takes it: "h264"
    const char *title;       // as people name it: "H.264"
    const char *meaning;     // what --help says it writes, and what for
    const char *encoder;     // FFmpeg's encoder
    const char *pixelFormat; // what the encoder is given, as FFmpeg names it
    // The encoder's own options, as FFmpeg writes them: key=value:key=value.
    const char *options;
    bool takesCrf; // whether --compression crf:N sets its quality
    // The tag Apple's players need for it in MP4 and QuickTime; null: the container's own.
    const char *appleTag;
    // The most luma samples in a picture that the players most people have decode (a level's
    // limit), counted in whole blocks of levelBlock x levelBlock; 0 for no limit worth a note.
    double commonPlayerSamples;
    int levelBlock;
    const char *commonPlayerLimit; // that limit as people know it: "4096x2304, level 5.2"
    const char *biggerPictures;    // what to use past it
    // Whether it keeps alpha: --mask alpha's coverage goes into the movie.
    bool alpha = false;
    // What its width and height must be multiples of, past what its chroma asks (Hap's
    // texture blocks are 4x4).
    int sizeMultiple = 1;
};

// The codecs, the default first.
const std::vector<MovieCodec> &MovieCodecs();
// The codecs as --codec names them, from the table.
const ChoiceWords<const MovieCodec *> &MovieCodecWords();

// What a movie is written as: checked by CheckMovie before anything renders.
struct MovieSettings {
    const MovieCodec *codec = nullptr;
    int width = 0;
    int height = 0;
    FrameRate rate;        // the movie's frames a second
    int crf = 18;          // the quality of codecs that take one: lower is better, 0 lossless
    bool alpha = false;    // the frames carry alpha (RGBA), for a codec that keeps it
    std::string sound;     // the movie whose sound is copied across, readable; empty for none
    std::string soundName; // that movie as the user named it
    SoundSpan soundSpan;   // the sound's part that goes with the frames
    // The sound stream copied, among the sound movie's sound streams (--map a:N); unset for
    // the one ffmpeg's command line picks.
    std::optional<int> soundStream;
};

// Throws ImageError where the movie named path cannot be written as settings say: an encoder
// this FFmpeg lacks, a codec the container cannot hold, a size the codec's pixels cannot take.
// Returns the notes worth a warning: a picture larger than common players decode.
std::vector<std::string> CheckMovie(const std::string &path, const MovieSettings &settings);

// A movie being written to its file, whole or not at all: frames are added in order, and only
// finish makes the file. Used from one thread at a time.
class MovieWriter {
  public:
    // Opens the encoder and the container on the file (opened already, so its folder is known
    // to be writable) and the sound movie, if any. Throws ImageError naming the file.
    MovieWriter(std::unique_ptr<common::OutputFile> file, const MovieSettings &settings);
    ~MovieWriter();
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;

    // Encodes the next frame: 8-bit RGB values of the movie's size. Throws ImageError.
    void add(const StoredValues &values);
    // Encodes what the encoder holds, copies the rest of the sound, writes the container's
    // index and makes the file. Throws ImageError or common::FileError.
    void finish();
    // Notes on the sound: a sound the container cannot hold, re-encoded or left out. Known once
    // opened.
    const std::vector<std::string> &notes() const;
    // The sound stream written, as the summary names it; empty for none.
    std::string soundText() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};
