#pragma once

// The rules between options, each a row of one table: a rule is broken by some options given
// together, or by an option that cannot act on the input or the output the others name, and
// the row's refusal says which and what to give instead. The command line's own rules are
// checked as soon as it is read; those that need to know what the input and the output are,
// when the plan is made.

#include "cli/options.h"
#include "output/output_format.h"
#include "plan/input_kind.h"

#include <optional>

// What the options' files are, as the plan tells them.
struct RuleFacts {
    InputKind input = InputKind::kSky;
    std::optional<OutputFormat> format; // --out's; unset for a folder, which cannot be written
    bool standardOutput = false;
    bool movieOut() const { return format && format->movie; }
};

// Throws UsageError for the first rule the options break: with facts null, only the rules of the
// command line alone; with facts, every rule.
void CheckOptionRules(const RenderOptions &options, const RuleFacts *facts);
