/*
 * The Windows side of OutputFile: every output, whatever its path, is written to a temporary
 * beside that path, named after the path, the process id and a tick count, and commit moves it
 * over the path. Any failure removes the temporary and throws FileError saying the previous file
 * is unchanged. Only "-" names standard output, and the descriptor, signal and note functions do
 * nothing.
 */
#include "common/output_file.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace common {

namespace {

[[noreturn]] void Fail(const std::string &path, const std::string &cause) {
    throw FileError(path + ": cannot write (" + cause + "); the previous file is unchanged");
}

} // namespace

bool IsStandardOutput(const std::string &path) {
    return path == "-";
}

OutputFile::OutputFile(const std::string &path) : path_(path), target_(path) {
    // "x" creates the file only if no file of that name exists, so a name another writer
    // holds is never shared.
    for (unsigned attempt = 0; attempt < 100 && !stream_; ++attempt) {
        // For example "out.exr.1234-56789.tmp"; adding the attempt to the tick count gives each
        // retry a different name even within one tick.
        temporary_ = path_ + "." + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(GetTickCount() + attempt) + ".tmp";
        stream_ = std::fopen(temporary_.c_str(), "wbx");
        // Only a taken name is retried; any other error fails at once.
        if (!stream_ && errno != EEXIST) {
            Fail(path_, std::strerror(errno));
        }
    }
    if (!stream_) {
        Fail(path_, "no free temporary name");
    }
}

OutputFile::~OutputFile() {
    if (!committed_) {
        discard();
    }
}

void OutputFile::write(const void *bytes, size_t size) {
    if (!stream_ || std::fwrite(bytes, 1, size, stream_) != size) {
        const int error = errno;
        discard();
        Fail(path_, std::strerror(error));
    }
}

void OutputFile::commit() {
    const bool written = std::fflush(stream_) == 0 && std::fclose(stream_) == 0;
    // Cleared even on failure, so discard never closes the stream a second time.
    stream_ = nullptr;
    if (!written) {
        std::remove(temporary_.c_str());
        Fail(path_, std::strerror(errno));
    }
    // Replaces a previous file of that name and returns only once the move has reached the disk.
    if (!MoveFileExA(temporary_.c_str(), path_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        std::remove(temporary_.c_str());
        // Reported as the Windows error number, since this failure sets no errno.
        Fail(path_, "error " + std::to_string(error));
    }
    committed_ = true;
}

void OutputFile::fail(int error) {
    discard();
    Fail(path_, std::strerror(error));
}

void OutputFile::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    // After commit the temporary has become the file, so it is left in place.
    if (!committed_) {
        std::remove(temporary_.c_str());
    }
}

// Console programs on Windows have no interrupt to clean up after here.
void TakeStandardDescriptors() {}
void RemoveTemporariesOnSignals() {}

void SetSignalNote(int, const std::string &) {}

} // namespace common
