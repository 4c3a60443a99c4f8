#pragma once

// The words a choice option takes, each bound to the value it means and written once, beside
// the value's type: the option's parsing, its value's name in --help, its help and the
// README's table of options are all made from them, as ffmpeg's AV_OPT_TYPE_CONST rows and
// libvips' enum arguments are.

#include <string>
#include <vector>

template <typename Value> struct ChoiceWord {
    const char *word;
    Value value;
    std::string meaning; // what the word means, as help says it in brackets; may be empty
};

template <typename Value> using ChoiceWords = std::vector<ChoiceWord<Value>>;
