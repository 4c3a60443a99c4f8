#pragma once

// The panoramas most sequences are made of, 8-bit PNG, read by the renderer itself: libdeflate
// inflates the rows in a fraction of the time zlib takes through libpng. Other PNG files go
// through the image library.

#include "base/colour.h"
#include "base/row_span.h"
#include "base/texels.h"

#include <string>

// Reads an 8-bit PNG of grey or RGB, with or without alpha (left out, as ImageFile::read leaves
// it out), not interlaced, into texels as ImageFile::read would read it: grey one channel, RGB
// three, the codes decoded as the colour says. The file is read as a stream up to its IEND
// chunk, so bytes after it cost nothing. False, having changed nothing, for any other file, or
// one whose chunks or data are damaged: the image library then reads it, or says what is wrong
// with it. With only, the rows after the last one only names are left black, not inflated, when
// the picture has only's size. Throws std::bad_alloc.
bool ReadPlainPng(const std::string &path, ColourMode colour, Texels *texels,
                  const RowsToRead *only = nullptr);
