#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace common {

// A file that cannot be written, naming it and the cause.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file written whole or not at all. Output for a regular file (or a name not taken yet) goes
// to a temporary file beside it, which replaces it only when commit succeeds; until then, and
// if anything fails, the previous file stays as it was. A symbolic link is followed: the file
// it points to is replaced and the link stays. Anything else that can be written (a device, a
// FIFO, a terminal) is written directly. A directory is refused. Errors are FileError naming
// the path and the cause.
class OutputFile {
  public:
    explicit OutputFile(const std::string &path);
    // Discards what was written unless commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    const std::string &path() const { return path_; }
    // Where the bytes go until commit: the temporary beside the file, or the file itself when it
    // is written directly. For a library that writes a file by its name, as a movie's muxer
    // does to go back and rewrite its index; commit then makes what it wrote the file's.
    const std::string &writtenPath() const { return temporary_.empty() ? target_ : temporary_; }
    // Writes the bytes; throws FileError on failure.
    void write(const void *bytes, size_t size);
    void write(const std::string &bytes) { write(bytes.data(), bytes.size()); }
    // Makes the written bytes the file's contents; a write error, such as a full device, is a
    // failure here at the latest.
    void commit();
    void discard();

  private:
    [[noreturn]] void fail(int error);

    std::string path_;
    std::string target_;    // the file path names, once links are followed
    std::string temporary_; // empty when writing directly
    // The target's folder, held open, and the temporary's and the target's names in it: the
    // temporary is renamed and removed through the folder, wherever the folder is moved.
    int folder_ = -1;
    std::string temporaryName_;
    std::string targetName_;
    bool replaces_ = false; // whether a previous file stays if this one fails
    std::FILE *stream_ = nullptr;
    bool committed_ = false;
};

// A file of the process's own in the system's temporary folder ($TMPDIR, else /tmp), named
// orvalen-XXXXXX and the suffix, removed when it goes or by a signal the handler below catches.
// Throws FileError "WHAT: cannot make a temporary file (cause)".
class TemporaryFile {
  public:
    TemporaryFile(const std::string &what, const std::string &suffix);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const std::string &path() const { return path_; }
    // Open for writing until closed.
    int fd() const { return fd_; }
    void closeFile();
    // What the file holds now; false, with errno set, when it cannot be read.
    bool readBack(std::vector<unsigned char> *bytes) const;

  private:
    std::string path_;
    int fd_ = -1;
    int folder_ = -1; // the temporary folder, held open: the file is removed through it
};

// True for the names that mean standard output: "-", or a format's name and ":-" ("exr:-").
// An output of that name is written to what standard output is, after what came before.
bool IsStandardOutput(const std::string &path);

// Makes sure standard input, output and error are open, on /dev/null where they were closed,
// so that no descriptor the process opens later takes their place by accident: a copy of
// standard error made then would otherwise be standard output. An output to standard output
// that was closed fails to write. Call first thing in main.
void TakeStandardDescriptors();

// From now on, an interrupt, termination, hangup or other terminating signal removes the temporary
// files of outputs not yet committed before the process ends of that signal, so the shell sees the
// usual status (130 for an interrupt, 143 for termination) and no half-written file stays behind.
void RemoveTemporariesOnSignals();

// What such a signal makes the process say before it ends, written to the descriptor as it
// stands then, a line of its own: what the run leaves behind and how to go on. Replaced as the
// run goes on (from one thread at a time); empty says nothing. At most a kilobyte is kept.
void SetSignalNote(int fd, const std::string &text);

} // namespace common
