#include "input_kind.h"

#include "movie_read.h"
#include "numbered_names.h"

#include <sys/stat.h>

InputKind KindOfInput(const std::string &environment) {
    if (environment.empty()) {
        return InputKind::kSky;
    }
    // A name that is a file as given is read as given, # and all.
    struct stat info;
    if (IsNumberedName(environment) && stat(environment.c_str(), &info) != 0) {
        return InputKind::kNumbered;
    }
    return IsMovieName(environment) ? InputKind::kMovie : InputKind::kStill;
}
