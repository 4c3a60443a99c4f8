/*
 * Wraps the OpenImageIO calls the renderer shares: a one-time setting of the library's OpenEXR
 * thread count, error text tidied onto one line, memory sizes in binary units, and a path's
 * lower-case extension. IsImageName and IsMovieName each parse the library's extension_list once,
 * on their first call. They keep either the ffmpeg reader's extensions or those of every other
 * reader, and test a path's extension against that list.
 */
#include "base/image_library.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

void KeepLibraryThreadsOff() {
    // A function-local static runs its initialiser once, on the first call, even when threads race
    // to it; later calls only read it.
    static const bool set = [] {
        OIIO::attribute("exr_threads", -1);
        return true;
    }();
    (void)set;
}

std::string LibraryWhy(const std::string &own, const std::string &fallback) {
    std::string why = own.empty() ? OIIO::geterror() : own;
    // Any text mentioning an early end of file is replaced whole by the plain wording.
    if (why.find("end of file") != std::string::npos) {
        return "the file ends early: it is cut short";
    }
    std::replace(why.begin(), why.end(), '\n', ' ');
    while (!why.empty() && why.back() == ' ') {
        why.pop_back();
    }
    return why.empty() ? fallback : why;
}

std::string MemorySize(double bytes) {
    char text[32];
    // From 1 GiB up, one decimal is shown (2147483648 bytes gives "2.0 GiB"); below that, whole
    // MiB are shown (26214400 gives "25 MiB").
    if (bytes >= 1024.0 * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024 * 1024));
    } else {
        std::snprintf(text, sizeof text, "%.0f MiB", bytes / (1024.0 * 1024));
    }
    return text;
}

std::string Extension(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/a.b/c" has no extension, "shot.JPG"
    // gives "jpg", and "name." gives empty.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string extension = path.substr(dot + 1);
    for (char &c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

namespace {

// The extensions the library's readers list, "png:png;ffmpeg:avi,mov,...": those of its movie
// reader (ffmpeg), or those of all the others.
std::vector<std::string> ReaderExtensions(bool movieReader) {
    std::vector<std::string> found;
    std::istringstream formats(OIIO::get_string_attribute("extension_list"));
    for (std::string format; std::getline(formats, format, ';');) {
        const size_t colon = format.find(':');
        // Entries without a colon are skipped, and the name before the colon decides which list an
        // entry falls in.
        if (colon == std::string::npos ||
            (format.compare(0, colon, "ffmpeg") == 0) != movieReader) {
            continue;
        }
        std::istringstream list(format.substr(colon + 1));
        for (std::string name; std::getline(list, name, ',');) {
            found.push_back(name);
        }
    }
    return found;
}

bool Lists(const std::vector<std::string> &names, const std::string &path) {
    const std::string extension = Extension(path);
    return !extension.empty() && std::find(names.begin(), names.end(), extension) != names.end();
}

} // namespace

bool IsImageName(const std::string &path) {
    static const std::vector<std::string> names = ReaderExtensions(false);
    return Lists(names, path);
}

bool IsMovieName(const std::string &path) {
    static const std::vector<std::string> names = ReaderExtensions(true);
    return Lists(names, path);
}
