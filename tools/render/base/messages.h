#pragma once

#include <cstdio>
#include <string>

// The renderer's own messages go to a copy of standard error made when it starts, so that they
// reach the user while a format library's messages are being caught from standard error on
// another thread. Safe from any thread.
std::FILE *MessageStream();

// "orvalen-render: warning: TEXT" on the message stream.
void Warn(const std::string &text);
