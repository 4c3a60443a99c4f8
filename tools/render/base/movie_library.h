#pragma once

// What the movie reader and writer share of FFmpeg's libraries: their error texts and where
// their messages go.

#include <string>
#include <vector>

// The text of one of the libraries' error codes.
std::string LibraryError(int code);

// Sends the libraries' warnings and errors to the collector of the thread that caused them
// (see LibraryMessagesTo), and drops them where there is none, instead of printing them on
// standard error. Called before the libraries are used; later calls do nothing.
void RouteLibraryMessages();

// While it lives, the libraries' warnings and errors on this thread are added to messages.
class LibraryMessagesTo {
  public:
    explicit LibraryMessagesTo(std::vector<std::string> *messages);
    ~LibraryMessagesTo();
    LibraryMessagesTo(const LibraryMessagesTo &) = delete;
    LibraryMessagesTo &operator=(const LibraryMessagesTo &) = delete;
};
