#pragma once

// The table of the renderer's options: each declared once, with its value's name, its group in
// --help, what it does, its range and its default. Parsing, --help, the README's table and the
// suggestions for unknown names are all made from it.

#include "cli/options.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class OptionKind {
    kValue,    // one value; the last given counts
    kRepeated, // one value each time it is given
    kFlag,     // no value
    kMaybe,    // a value or none, applied as "" when given bare; the last given counts
};

// The range of a whole-number option, checked as it is read and said in --help.
struct OptionLimits {
    int lowest;
    int highest;
};

struct Option;
// Turns an option's text into its value in the options; throws UsageError.
using ApplyOption =
    std::function<void(const Option &self, const std::string &text, RenderOptions *options)>;

struct Option {
    const char *name;
    const char *type; // the value's name in --help; null for a flag
    OptionKind kind;
    const char *group;
    std::string help;
    ApplyOption apply;
    // Other tools' names for exactly the same, accepted and listed too.
    std::vector<const char *> aliases = {};
    std::optional<OptionLimits> limits = std::nullopt;
    // Applied as if given when the option is not, and said in --help.
    std::string defaultValue = "";
    // Said in --help where the default is the camera's or another step's, not applied here.
    std::string shownDefault = "";
    // Whether only a render can use it: --panel refuses it.
    bool renderOnly = true;

    // The value's name kept here, where it is made from a choice's words.
    std::string typeText = "";

    // The value's name in --help; null for a flag.
    const char *typeName() const { return typeText.empty() ? type : typeText.c_str(); }

    Option typed(std::string words) const;
    Option alsoNamed(std::vector<const char *> names) const;
    Option between(int lowest, int highest) const;
    Option byDefault(std::string value) const;
    Option showingDefault(std::string text) const;
    Option forThePanelToo() const;
    // The option's name and its aliases.
    std::vector<const char *> names() const;
};

// Every option, in the order --help lists them within their groups.
const std::vector<Option> &Options();
// The groups, in the order --help lists them.
const std::vector<const char *> &OptionGroups();
// The group of --help and --version, which the command line's library declares itself.
constexpr const char *kHelpGroup = "Help";

// What --help says of an option: its help, range and default.
std::string OptionHelp(const Option &option);

// Names other tools use for something close to one of ours but not the same, and what to use
// instead; empty when the name is none of them.
std::string InsteadOf(const std::string &name);

// The option's text as a whole number within its range; throws UsageError.
int ReadWholeIn(const Option &option, const std::string &text);
