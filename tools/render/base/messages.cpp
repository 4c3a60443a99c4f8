/*
 * Makes, on first use, an unbuffered duplicate of standard error for the renderer's messages,
 * falling back to stderr itself when dup or fdopen fails.
 */
#include "base/messages.h"

#include <unistd.h>

std::FILE *MessageStream() {
    static std::FILE *const stream = [] {
        const int copy = dup(STDERR_FILENO);
        std::FILE *opened = copy >= 0 ? fdopen(copy, "w") : nullptr;
        if (!opened) {
            return stderr;
        }
        std::setvbuf(opened, nullptr, _IONBF, 0);
        return opened;
    }();
    return stream;
}

void Warn(const std::string &text) {
    std::fprintf(MessageStream(), "orvalen-render: warning: %s\n", text.c_str());
}
