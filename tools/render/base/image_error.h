#pragma once

#include <stdexcept>

// An image that cannot be read or written; the text names the file and the cause.
class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
