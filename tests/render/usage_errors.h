#pragma once

// Command lines a step of the renderer refuses, and the words it refuses them in.

#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct UsageErrorCase {
    std::vector<std::string> args;
    const char *error; // how the message starts
};

// The usage error a step throws for the arguments; empty when it throws none.
template <typename Step>
std::string UsageErrorOf(const Step &step, const std::vector<std::string> &args) {
    try {
        step(args);
    } catch (const UsageError &e) {
        return e.what();
    }
    return "";
}

// Each case's arguments get a usage error from the step that starts with the case's words.
template <typename Step>
void ExpectUsageErrors(const Step &step, const std::vector<UsageErrorCase> &cases) {
    for (const UsageErrorCase &c : cases) {
        std::string line;
        for (const std::string &arg : c.args) {
            line += arg + " ";
        }
        const std::string error = UsageErrorOf(step, c.args);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << line << "\n  got: " << error;
    }
}
