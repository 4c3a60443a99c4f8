#include "input_kind.h"

#include "movie_read.h"
#include "numbered_names.h"

InputKind KindOfInput(const std::string &environment) {
    if (environment.empty()) {
        return InputKind::kSky;
    }
    if (IsNumberedName(environment)) {
        return InputKind::kNumbered;
    }
    return IsMovieName(environment) ? InputKind::kMovie : InputKind::kStill;
}
