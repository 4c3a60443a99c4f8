/*
 * Checks an input path with stat and turns away directories and devices. Any other non-regular
 * file, such as a FIFO, is copied to a temporary file whose size stops at the panorama memory
 * limit. Then whatever the libraries will open is opened once as a test.
 */
#include "input/readable_file.h"

#include "base/image_error.h"
#include "base/image_library.h"
#include "base/texels.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Copies a stream into the temporary file, within the size limit.
void CopyStream(const std::string &path, common::TemporaryFile &copy) {
    // A failed open puts its errno in error, so the loop never runs and the throw below reports
    // the reason.
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = in < 0 ? errno : 0;
    double copied = 0.0;
    std::vector<char> buffer(1 << 20);
    while (!error) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        // A read of 0 bytes is the end of the stream, not an error.
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        copied += static_cast<double>(got);
        // The limit is checked before each block is written, so the copy never grows past the
        // limit by more than one block.
        if (copied > kPanoramaMemoryLimitBytes) {
            close(in);
            throw ImageError(path + ": the stream is larger than the renderer's limit of " +
                             MemorySize(kPanoramaMemoryLimitBytes) + " for a panorama");
        }
        // A short write may leave errno at 0, so EIO stands in for it.
        if (write(copy.fd(), buffer.data(), static_cast<size_t>(got)) != got) {
            error = errno ? errno : EIO;
        }
    }
    if (in >= 0) {
        close(in);
    }
    // The copy is closed whether or not copying failed.
    copy.closeFile();
    if (error) {
        throw ImageError(path + ": cannot read (" + std::strerror(error) + ")");
    }
}

} // namespace

ReadableFile::ReadableFile(const std::string &path) : path_(path) {
    struct stat info;
    // stat follows symbolic links, so a link to a FIFO is copied like the FIFO itself.
    if (stat(path.c_str(), &info) != 0) {
        throw ImageError(path + ": cannot open (" + std::strerror(errno) + ")");
    }
    if (S_ISDIR(info.st_mode)) {
        throw ImageError(path + ": is a directory, not an image");
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        throw ImageError(path + ": is a device, not an image");
    }
    if (!S_ISREG(info.st_mode)) {
        copy_ = std::make_unique<common::TemporaryFile>(path, "");
        CopyStream(path, *copy_);
    }
    // Opened here first, so that a file that cannot be read gets the system's reason.
    const int probe = open(readable().c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        throw ImageError(path + ": cannot open (" + std::strerror(errno) + ")");
    }
    close(probe);
}
