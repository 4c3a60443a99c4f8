#include "plan/input_kind.h"

#include "base/image_library.h"
#include "input/movie_read.h"
#include "plan/numbered_names.h"

#include <sys/stat.h>

InputKind KindOfInput(const std::string &environment) {
    if (environment.empty()) {
        return InputKind::kSky;
    }
    // A name that is a file as given is read as given, # and all.
    struct stat info;
    const bool exists = stat(environment.c_str(), &info) == 0;
    if (IsNumberedName(environment) && !exists) {
        return InputKind::kNumbered;
    }
    if (IsMovieName(environment)) {
        return InputKind::kMovie;
    }
    // Any other file that is no image the library knows by name, and that FFmpeg's libraries
    // open as a movie, is one, whatever its name: .mkv, .webm, .ts, .mxf...
    const bool file = exists && S_ISREG(info.st_mode);
    return file && !IsImageName(environment) && IsMovieFile(environment) ? InputKind::kMovie
                                                                         : InputKind::kStill;
}
