#pragma once

// What kind of thing a run's frames look at, told once from --env's name: numbered panoramas by
// the frame number's place in the file's name, unless a file of that very name exists.

#include <string>

enum class InputKind {
    kSky,      // no --env: the built-in sky
    kStill,    // one panorama, for every frame
    kNumbered, // numbered panoramas: a file a frame
    kMovie,    // a movie: a picture a frame
};

InputKind KindOfInput(const std::string &environment);

// Whether what a frame reads depends on its time: numbered panoramas and movies.
inline bool ReadsByTime(InputKind kind) {
    return kind == InputKind::kNumbered || kind == InputKind::kMovie;
}
