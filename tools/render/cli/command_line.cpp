// The command line read through the option table: CLI11 splits it and formats --help; the
// table's own parsers turn each value into the options, by the renderer's rules (plain decimals)
// and in its words.

#include "cli/option_rows.h"

#include "base/image_library.h"
#include "common/text.h"
#include "module/version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace {

// Help text broken into lines that fit beside the options' column.
std::string Wrapped(const std::string &text) {
    constexpr size_t kWidth = 62;
    std::string out;
    size_t lineStart = 0;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (out.size() > lineStart && out.size() - lineStart + 1 + word.size() > kWidth) {
            out += "\n";
            lineStart = out.size();
        } else if (out.size() > lineStart) {
            out += " ";
        }
        out += word;
    }
    return out;
}

std::string Footer() {
    return "Options take their value as --option VALUE or --option=VALUE; numbers are plain "
           "decimals.\n"
           "Outputs are written only when everything worked: a file is written to a temporary "
           "file beside\n"
           "it and renamed into place (a link keeps pointing at it; a device or a pipe is "
           "written\n"
           "directly). An interrupt or termination removes the temporary files; a sequence keeps "
           "the\n"
           "frames already finished. A panorama may take at most " +
           MemorySize(kPanoramaMemoryLimitBytes) +
           " to read.\n\n"
           "Examples\n"
           "  orvalen-render --out dome.png\n"
           "  orvalen-render --env pano.exr --fov 220 --size 2048x2048 --out dome220.exr\n"
           "  orvalen-render --pitch 0 --fov 120 --hshift 0.25 --size 800x400 --out shifted.png\n"
           "  orvalen-render --key FOV=0:90,2:180 --frames 0-60 --mask --out dome.####.png\n\n"
           "Exit status: 0 done, 1 the work failed (a file, the module), 2 the command line is "
           "wrong;\n"
           "130 or 143 when interrupted or terminated.";
}

// The command line as CLI11 reads it: every value kept as text, for the table's parsers.
struct CommandLine {
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> repeated;
};

// Declares an option of the table to the library, in its group.
void Add(CLI::App &app, CommandLine &line, const Option &option) {
    const std::string help = Wrapped(OptionHelp(option));
    std::string names;
    for (const char *name : option.names()) {
        names += std::string(names.empty() ? "" : ",") + name;
    }
    CLI::Option *added = nullptr;
    switch (option.kind) {
    case OptionKind::kValue:
        added = app.add_option(names, line.values[option.name], help)->take_last();
        break;
    case OptionKind::kRepeated:
        added = app.add_option(names, line.repeated[option.name], help)
                    ->expected(1)
                    ->take_all()
                    ->allow_extra_args(false);
        break;
    case OptionKind::kFlag:
        added = app.add_flag(names, help)->disable_flag_override();
        break;
    case OptionKind::kMaybe:
        added = app.add_option(names, line.values[option.name], help)->expected(0, 1)->take_last();
        break;
    }
    added->group(option.group);
    if (option.typeName()) {
        added->type_name(option.typeName());
    }
}

void Describe(CLI::App &app, CommandLine &line) {
    app.name("orvalen-render");
    app.description(
        "orvalen-render: render what an Orvalen fisheye camera sees\n\n"
        "Loads the Orvalen module through its descriptor, activates its camera handler as the "
        "host would,\nand asks the camera for one ray per film sample.");
    app.get_formatter()->column_width(34);
    app.allow_extras();
    // The library lists the groups in the order their first options were added.
    for (const char *group : OptionGroups()) {
        if (std::string(group) == kHelpGroup) {
            app.set_help_flag("--help,-h", "this text")->group(kHelpGroup);
            app.set_version_flag("--version", VersionText(), "the renderer's version")
                ->group(kHelpGroup);
            continue;
        }
        for (const Option &option : Options()) {
            if (std::string(option.group) == group) {
                Add(app, line, option);
            }
        }
    }
    app.footer(Footer());
}

// The option an argument names, as --name or --name=VALUE; null for none.
const Option *Named(const std::string &arg) {
    const std::string name = arg.substr(0, arg.find('='));
    for (const Option &option : Options()) {
        for (const char *known : option.names()) {
            if (name == known) {
                return &option;
            }
        }
    }
    return nullptr;
}

// What a value or its absence says before CLI11 reads the line: an empty value ("--out=" or
// "--out ''": an empty name or number means nothing), a value for a flag, an option with no
// value after it.
void CheckValues(const std::vector<std::string> &args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const Option *option = Named(args[i]);
        if (!option) {
            continue;
        }
        const size_t equals = args[i].find('=');
        const bool file = option->typeName() && std::string(option->typeName()) == "FILE";
        const std::string empty =
            std::string(option->name) + (file ? " needs a file name" : " needs a value");
        if (option->kind == OptionKind::kFlag) {
            if (equals != std::string::npos && equals + 1 < args[i].size()) {
                throw UsageError(std::string(option->name) + " takes no value");
            }
            continue;
        }
        if (equals != std::string::npos) {
            if (equals + 1 == args[i].size()) {
                throw UsageError(empty);
            }
            continue;
        }
        const bool bare = i + 1 == args.size() || Named(args[i + 1]);
        if (bare && option->kind == OptionKind::kMaybe) {
            continue;
        }
        if (bare) {
            throw UsageError(std::string(option->name) + " needs a value");
        }
        if (args[i + 1].empty()) {
            throw UsageError(empty);
        }
        ++i;
    }
}

// Edits that turn one name into the other: letters put in, taken out or changed.
size_t EditDistance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// An option the renderer does not know: what to use instead where another tool's name means
// something close, or the known name a typing slip is nearest to.
[[noreturn]] void RefuseUnknown(const std::string &name) {
    const std::string unknown = "unknown option '" + name + "'";
    const std::string instead = InsteadOf(name);
    if (!instead.empty()) {
        throw UsageError(unknown + "; " + instead);
    }
    std::string nearest;
    size_t distance = name.size();
    for (const Option &option : Options()) {
        for (const char *known : option.names()) {
            const size_t d = EditDistance(name, known);
            if (d < distance) {
                distance = d;
                nearest = option.name;
            }
        }
    }
    // One letter is too little to be like another name.
    if (name.size() > 2 && distance <= std::max<size_t>(1, name.size() / 4)) {
        throw UsageError(unknown + "; did you mean " + nearest + "?");
    }
    throw UsageError(unknown + " (see --help)");
}

} // namespace

RenderOptions ParseOptions(const std::vector<std::string> &args, const std::string &module) {
    CLI::App app;
    CommandLine line;
    Describe(app, line);
    CheckValues(args);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    RenderOptions options;
    options.module = module;
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp &) {
        options.help = true;
        return options;
    } catch (const CLI::CallForVersion &) {
        options.version = true;
        return options;
    } catch (const CLI::ParseError &e) {
        throw UsageError(e.what());
    }
    for (const std::string &extra : app.remaining()) {
        if (extra.size() > 1 && extra[0] == '-') {
            RefuseUnknown(extra.substr(0, extra.find('=')));
        }
        throw UsageError("orvalen-render takes no arguments other than options, and '" + extra +
                         "' is none (for a panorama to look at, --env " + extra + "; see --help)");
    }
    for (const Option &option : Options()) {
        if (app.count(option.name) == 0) {
            if (!option.defaultValue.empty()) {
                option.apply(option, option.defaultValue, &options);
            }
            continue;
        }
        options.given.push_back(option.name);
        switch (option.kind) {
        case OptionKind::kValue:
        case OptionKind::kMaybe:
            option.apply(option, line.values[option.name], &options);
            break;
        case OptionKind::kRepeated:
            for (const std::string &text : line.repeated[option.name]) {
                option.apply(option, text, &options);
            }
            break;
        case OptionKind::kFlag:
            option.apply(option, "", &options);
            break;
        }
    }
    // The plain values come before the keys, whatever the order they were given in.
    std::stable_partition(options.channels.begin(), options.channels.end(),
                          [](const ChannelSetting &setting) { return !setting.keyTime; });
    return options;
}

std::string HelpText() {
    CLI::App app;
    CommandLine line;
    Describe(app, line);
    // One blank line between groups, where the formatter leaves two.
    std::string text = app.help();
    for (size_t at; (at = text.find("\n\n\n")) != std::string::npos;) {
        text.erase(at, 1);
    }
    return text;
}

std::string VersionText() {
    return std::string("orvalen-render ") + ORVALEN_VERSION;
}

std::string OptionTable() {
    std::string table = "| option | value | what it does |\n|---|---|---|\n";
    for (const char *group : OptionGroups()) {
        for (const Option &option : Options()) {
            if (option.group != group) {
                continue;
            }
            std::string names;
            for (const char *name : option.names()) {
                names += std::string(names.empty() ? "" : ", ") + "`" + name + "`";
            }
            std::string help = OptionHelp(option);
            // A bar would end the table's cell.
            for (size_t at = 0; (at = help.find('|', at)) != std::string::npos; at += 2) {
                help.replace(at, 1, "\\|");
            }
            std::string type = option.typeName() ? std::string("`") + option.typeName() + "`" : "";
            for (size_t at = 0; (at = type.find('|', at)) != std::string::npos; at += 2) {
                type.replace(at, 1, "\\|");
            }
            table += "| " + names + " | " + type + " | " + help + " |\n";
        }
    }
    return table;
}
