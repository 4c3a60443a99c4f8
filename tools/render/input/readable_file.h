#pragma once

// An input file made ready for the libraries that read it: checked that it can be opened and is
// not a directory or a device, and where it can be read only once (a pipe, a FIFO), copied
// first to a temporary file within the panorama memory limit, since the libraries open a file
// more than once.

#include "common/output_file.h"

#include <memory>
#include <string>

class ReadableFile {
  public:
    // Throws ImageError naming the file and the cause.
    explicit ReadableFile(const std::string &path);

    // The file as the user named it, for messages.
    const std::string &path() const { return path_; }
    // What the libraries open: the file, or a pipe's copy of it.
    const std::string &readable() const { return copy_ ? copy_->path() : path_; }

  private:
    std::string path_;
    std::unique_ptr<common::TemporaryFile> copy_;
};
