#include "base/movie_library.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// The collector of the thread the libraries are working on; null: their messages are dropped.
thread_local std::vector<std::string> *t_messages = nullptr;
// A message the libraries are still saying: they may say a line in several parts.
thread_local std::string t_partial;

extern "C" void CollectLibraryMessage(void *, int level, const char *format, va_list arguments) {
    if (level > AV_LOG_WARNING || !t_messages) {
        return;
    }
    char part[512];
    std::vsnprintf(part, sizeof part, format, arguments);
    t_partial += part;
    if (t_partial.empty() || t_partial.back() != '\n') {
        return;
    }
    std::string text;
    text.swap(t_partial);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    if (!text.empty()) {
        t_messages->push_back(text);
    }
}

} // namespace

std::string LibraryError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void RouteLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(CollectLibraryMessage); });
}

LibraryMessagesTo::LibraryMessagesTo(std::vector<std::string> *messages) {
    t_messages = messages;
}

LibraryMessagesTo::~LibraryMessagesTo() {
    if (!t_partial.empty() && t_messages) {
        t_messages->push_back(t_partial);
    }
    t_partial.clear();
    t_messages = nullptr;
}
