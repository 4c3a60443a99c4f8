#pragma once

// A cube map in six files, named by a pattern with a place for the face: {face}, which stands
// for right, left, up, down, front and back, or {f}, for r, l, u, d, f and b.

#include "base/texels.h"

#include <string>
#include <vector>

bool HasFacePlace(const std::string &name);
// The file of face k (in kFaceLetters order) that the pattern names.
std::string FaceFileName(const std::string &pattern, int face);
// The files a pattern names, in kFaceLetters order; a name with no place for the face is its own
// one file.
std::vector<std::string> FilesOfName(const std::string &name);
// Six square faces of one size, in kFaceLetters order, as one 6x1 picture; faces of different
// kinds (grey and colour, 8 and 16 bits, codes and floats) are taken in the widest kind among
// them. pattern names them in errors. Throws ImageError.
Texels JoinFaces(std::vector<Texels> faces, const std::string &pattern);
