#pragma once

// What reading and writing share about the image library (OpenImageIO) and its words.

#include <string>

// The renderer makes its own threads, and carries on with fewer when the system refuses some.
// The image library's thread pools would end the process instead, and its pool shrinks by
// detaching threads that race with the caller, so none of them may start: OpenEXR's pool is
// sized to nothing, every reader and writer is told to use the calling thread, and images are
// read and written one scanline or tile per call in the type the file holds, because the
// library's calls for many at once, and its conversions, fan out onto its own pool.
void KeepLibraryThreadsOff();

// What the library said went wrong (a reader's or writer's own error, else the library's last),
// on one line, saying so plainly when the file is cut short; fallback when it said nothing.
std::string LibraryWhy(const std::string &own, const std::string &fallback);

// A size in memory as people read it: "25 MiB", "1.9 GiB".
std::string MemorySize(double bytes);

// The file name's extension in lower case, without the dot; empty when it has none.
std::string Extension(const std::string &path);

// Whether a name ends in an extension one of the library's image readers (not its movie
// reader) lists.
bool IsImageName(const std::string &path);

// Whether a name ends in one its movie reader lists (avi, mov, mp4 and the others).
bool IsMovieName(const std::string &path);
