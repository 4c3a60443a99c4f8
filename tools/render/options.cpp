/*
 * Parses the renderer's command line into RenderOptions and builds its help text. Options() is one
 * table of every option: its names, help and a parser that turns its text into a value. Describe
 * registers that table with CLI11, so every value is kept as text. ParseOptions refuses empty
 * values first and lets CLI11 sort the arguments. It turns CLI11's errors and leftover words into
 * UsageError with hints, applies each given option in the table's order, and lets Validate check
 * the rules between options. HelpText describes the same table to a fresh CLI11 app.
 */
#include "options.h"

#include "camera/channel_names.h"
#include "common/plain_numbers.h"
#include "common/text.h"
#include "image_write.h"
#include "minihost/host.h"
#include "movie_read.h"
#include "plan.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

// Multiplies by pi/180: 90 degrees gives about 1.5708.
double Radians(double degrees) {
    return degrees * (3.14159265358979323846 / 180.0);
}

namespace {

// The names of movies the renderer reads, as the image library lists them.
std::string MovieNames() {
    std::string text;
    for (const std::string &name : MovieExtensions()) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// "FOV, HShift, ..." in the order of the camera's channels.
std::string ChannelNames() {
    std::string names;
    for (const CameraChannel &channel : kCameraChannels) {
        names += std::string(names.empty() ? "" : ", ") + channel.name;
    }
    return names;
}

// The channels the camera stores and animates without using them for its image.
std::vector<std::string> UnusedChannelNames() {
    std::vector<std::string> names;
    for (const CameraChannel &channel : kCameraChannels) {
        if (!channel.shapesImage) {
            names.push_back(channel.name);
        }
    }
    return names;
}

// Looks a channel up by its exact name; an unknown one is a UsageError listing every channel,
// worded for --key, the only option whose text names a channel.
const CameraChannel &Channel(const std::string &name) {
    for (const CameraChannel &channel : kCameraChannels) {
        if (name == channel.name) {
            return channel;
        }
    }
    throw UsageError("--key: the camera has no channel '" + name + "' (it has " + ChannelNames() +
                     ")");
}

// A value as the command line gives it for a channel (degrees for an angle, a fraction for a
// shift), in the camera's units.
double InCameraUnits(const CameraChannel &channel, double given) {
    // Only kRadians channels are converted: FOV=0:90 stores pi/2, while a shift of 0.25 stays
    // 0.25.
    return channel.unit == ChannelUnit::kRadians ? Radians(given) : given;
}

double Number(const std::string &option, const std::string &text) {
    // Text that is not a plain decimal becomes NaN so that one check refuses it; an out-of-range
    // value that strtod turns into infinity fails the same check.
    const double value = common::IsPlainDecimal(text) ? std::strtod(text.c_str(), nullptr) : NAN;
    if (!std::isfinite(value)) {
        throw UsageError(option + ": '" + text + "' is not a finite decimal number");
    }
    return value;
}

int Whole(const std::string &option, const std::string &text, int lowest, int highest) {
    // errno is cleared first because strtol only sets it on overflow, so an earlier ERANGE would
    // otherwise linger.
    errno = 0;
    const long value = common::IsPlainWhole(text) ? std::strtol(text.c_str(), nullptr, 10) : 0;
    if (!common::IsPlainWhole(text) || errno == ERANGE) {
        throw UsageError(option + ": '" + text + "' is not a whole number");
    }
    // Past this check the value lies between two ints, so the cast below is exact.
    if (value < lowest || value > highest) {
        throw UsageError(option + ": " + text + " is outside " + std::to_string(lowest) + " to " +
                         std::to_string(highest));
    }
    return static_cast<int>(value);
}

// One of the words a choice offers, by its position.
size_t Choice(const std::string &option, const std::string &text,
              const std::vector<std::string> &words) {
    // Returns the word's index, so callers map 0 to the first choice and anything else to the
    // second; matching is exact, case counting.
    const auto found = std::find(words.begin(), words.end(), text);
    if (found == words.end()) {
        throw UsageError(option + ": '" + text + "' is not " + common::JoinedList(words));
    }
    return static_cast<size_t>(found - words.begin());
}

void ParseSize(const std::string &text, RenderOptions *options) {
    const size_t x = text.find('x');
    // "2048" gives 2048x2048 and "1024x768" splits at its 'x'; non-digit text without an 'x', or a
    // second 'x' as in "1x2x3", is refused.
    if (x == std::string::npos && common::IsPlainWhole(text)) {
        // Dome masters are square: N is N x N.
        options->width = options->height = Whole("--size", text, 1, kMaxSide);
    } else if (x == std::string::npos || text.find('x', x + 1) != std::string::npos) {
        throw UsageError("--size: '" + text +
                         "' is not WIDTHxHEIGHT, e.g. 1024x1024, or N for N x N");
    } else {
        options->width = Whole("--size", text.substr(0, x), 1, kMaxSide);
        options->height = Whole("--size", text.substr(x + 1), 1, kMaxSide);
    }
    // The area is taken in double so that two large sides cannot overflow int before the
    // comparison with kMaxPixels.
    if (static_cast<double>(options->width) * options->height > kMaxPixels) {
        throw UsageError("--size: " + text + " is more than " +
                         std::to_string(static_cast<long>(kMaxPixels / 1024 / 1024)) +
                         " mega-pixels");
    }
}

// "FOV=0:90,2:180:smooth" gives two FOV keys: time 0, pi/2, linear, and time 2, pi, smooth. An
// empty name ("=0:1") is refused, and so is a key without a colon, such as the empty one after a
// trailing comma.
void ParseKeys(const std::string &text, RenderOptions *options) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw UsageError("--key: '" + text + "' is not NAME=TIME:VALUE,TIME:VALUE...");
    }
    const CameraChannel &channel = Channel(text.substr(0, equals));
    const std::string rest = text.substr(equals + 1);
    size_t start = 0;
    do {
        const size_t comma = rest.find(',', start);
        const std::string key = rest.substr(start, comma - start);
        const size_t colon = key.find(':');
        if (colon == std::string::npos) {
            throw UsageError("--key: '" + key + "' is not TIME:VALUE or TIME:VALUE:SHAPE");
        }
        // TIME:VALUE, then how the value leaves the key: linear (the default) or smooth.
        const size_t shapeColon = key.find(':', colon + 1);
        // With no shape, shapeColon is npos, the count is huge and substr stops at the key's end.
        const std::string value = key.substr(colon + 1, shapeColon - colon - 1);
        minihost::KeyShape shape = minihost::KeyShape::kLinear;
        if (shapeColon != std::string::npos) {
            shape = Choice("--key", key.substr(shapeColon + 1), {"linear", "smooth"}) == 0
                        ? minihost::KeyShape::kLinear
                        : minihost::KeyShape::kSmooth;
        }
        // The time is stored as given and only the value goes into camera units; the key time set
        // here is what later sorts keys after plain values.
        options->channels.push_back({channel.name, Number("--key", key.substr(0, colon)),
                                     InCameraUnits(channel, Number("--key", value)), shape});
        // The loop ends after the key with no comma after it.
        start = comma == std::string::npos ? std::string::npos : comma + 1;
    } while (start != std::string::npos);
}

// "0-60:2" gives first 0, last 60 and step 2; text with no dash, or a colon before the dash as in
// "0:2-60", is refused.
FrameRange ParseFrames(const std::string &text) {
    const size_t dash = text.find('-');
    const size_t colon = text.find(':');
    const std::string wrong = "--frames: '" + text + "' is not FIRST-LAST or FIRST-LAST:STEP";
    if (dash == std::string::npos || (colon != std::string::npos && colon < dash)) {
        throw UsageError(wrong);
    }
    FrameRange range;
    range.first = Whole("--frames", text.substr(0, dash), 0, 9999999);
    const std::string last =
        text.substr(dash + 1, colon == std::string::npos ? std::string::npos : colon - dash - 1);
    range.last = Whole("--frames", last, 0, 9999999);
    if (colon != std::string::npos) {
        range.step = Whole("--frames", text.substr(colon + 1), 1, 9999999);
    }
    if (range.last < range.first) {
        throw UsageError("--frames: " + text + " ends before it begins");
    }
    // The quotient is one less than the frame count: "0-100000" is 100001 frames and refused,
    // while "0-99999" is 100000 and allowed.
    if ((range.last - range.first) / range.step >= 100000) {
        throw UsageError("--frames: " + text + " is more than 100000 frames");
    }
    return range;
}

constexpr const char *kOutputGroup = "Output";
constexpr const char *kSceneGroup = "What the camera looks at";
constexpr const char *kCameraGroup = "Camera settings, set through the host's parameters";
constexpr const char *kSequenceGroup = "Animation";
constexpr const char *kOtherGroup = "Other";

enum class Kind {
    kValue,    // one value; the last given counts
    kRepeated, // one value each time it is given
    kFlag,     // no value
};

// One option of the command line: its name, what it takes, where --help lists it and what it
// says there, whether only a render can use it, and how its text becomes a value.
struct Option {
    const char *name;
    const char *type; // the value's name in --help; null for a flag
    Kind kind;
    const char *group;
    std::string help;
    // Giving such an option together with --panel is an error, since --panel renders nothing.
    bool renderOnly;
    // Gets the text as given (empty for a flag), stores into RenderOptions and throws UsageError
    // for text it cannot use.
    std::function<void(const std::string &text, RenderOptions *options)> apply;
    // Other tools' names for exactly the same, accepted and listed too.
    std::vector<const char *> aliases = {};
};

// The option's name and its aliases.
std::vector<const char *> NamesOf(const Option &option) {
    // The main name comes first; CLI11 gets all of them and --help lists them together.
    std::vector<const char *> names = {option.name};
    names.insert(names.end(), option.aliases.begin(), option.aliases.end());
    return names;
}

// Names other tools use for something close to one of ours but not the same, and what to use
// instead.
struct NearName {
    const char *name;
    const char *instead;
};
// Exact names only; Unknown checks these before looking for a near spelling, so "--width" points
// to --size instead of a guess.
const NearName kNearNames[] = {
    {"--interp", "did you mean --filter?"},
    {"--interpolation", "did you mean --filter?"},
    {"-i", "a panorama to look at is --env FILE"},
    {"--input", "a panorama to look at is --env FILE"},
    {"--alpha", "transparency outside the image circle is --mask"},
    {"--width", "the image's size is --size WxH, or --size N for N x N"},
    {"--height", "the image's size is --size WxH, or --size N for N x N"},
    {"--tilt", "a tilted dome is --dome-tilt DEG; the camera's TiltAngle channel does not change "
               "its image"},
};

// Every option, in this order: --panel names the render-only options it refuses in it.
const std::vector<Option> &Options() {
    using O = RenderOptions;
    using S = const std::string &;
    // Builds the parser for a plain channel value: a setting with no key time, in radians when
    // degrees is set.
    auto channel = [](const char *name, bool degrees, const char *option) {
        return [=](S text, O *o) {
            const double value = Number(option, text);
            o->channels.push_back({name, std::nullopt, degrees ? Radians(value) : value});
        };
    };
    // Builds the parser for an orientation angle: the degrees given, in radians, stored in the
    // member the pointer names.
    auto angle = [](std::optional<double> O::*member, const char *option) {
        return [=](S text, O *o) { o->*member = Radians(Number(option, text)); };
    };
    // Built once on first call and reused by Describe, ParseOptions, Unknown and HelpText. Its
    // order is the order options are applied in and named in --panel's error, whatever order they
    // were given in.
    static const std::vector<Option> options = {
        {"--out",
         "FILE",
         Kind::kValue,
         kOutputGroup,
         "image to write (default fisheye.png); the format follows the name: " + KnownExtensions() +
             ". With --frames, #### or %04d in the name is the frame number",
         true,
         [](S text, O *o) { o->out = text; },
         {"-o"}},
        {"--env", "FILE", Kind::kValue, kSceneGroup,
         "an equirectangular (latitude-longitude) panorama, 2:1, in any format OpenImageIO reads "
         "(PNG, JPEG, TIFF, OpenEXR, HDR...), grey, RGB or palette, alpha ignored; its centre "
         "column is ahead, longitude growing to the right. With #### or %04d in the name, "
         "numbered panoramas: frame F of --frames reads the file numbered F. A movie (" +
             MovieNames() +
             "): frame F shows its picture at time F / FPS. Default: a built-in sky and ground "
             "with lines every 15 degrees",
         true, [](S text, O *o) { o->environment = text; }},
        {"--size", "WxH|N", Kind::kValue, kOutputGroup,
         "image size in pixels (default 512x512), or N for N x N, as dome masters are; the film "
         "is 1 unit high and W/H wide",
         true, [](S text, O *o) { ParseSize(text, o); }},
        {"--samples", "N", Kind::kValue, kOutputGroup,
         "N x N samples per pixel, 1 to 16 (default 2)", true,
         [](S text, O *o) { o->samples = Whole("--samples", text, 1, kMaxSamples); }},
        {"--threads", "N", Kind::kValue, kOutputGroup,
         "render threads (default: one per core); the image is the same for any N", true,
         [](S text, O *o) { o->threads = Whole("--threads", text, 1, kMaxThreads); }},
        {"--bits", "BITS", Kind::kValue, kOutputGroup,
         "bits per channel: PNG 8 or 16, JPEG 8, TIFF 8, 16 or 32 (float), EXR 16 (half) or 32 "
         "(float), HDR 32; default the first of these",
         true, [](S text, O *o) { o->bits = Whole("--bits", text, 1, 64); }},
        {"--save-scene", "FILE", Kind::kValue, kCameraGroup,
         "save the camera (settings, animation, orientation, time) to FILE", true,
         [](S text, O *o) { o->saveScene = text; }},
        {"--colour",
         "managed|raw",
         Kind::kValue,
         kOutputGroup,
         "managed (default): integer images hold sRGB values, float images linear ones, and "
         "samples are filtered and averaged in linear light; raw: values pass through untouched, "
         "for images of data",
         true,
         [](S text, O *o) {
             // Index 0 is "managed", so "raw" is the only text that gives kRaw.
             o->colour = Choice("--colour", text, {"managed", "raw"}) == 0 ? ColourMode::kManaged
                                                                           : ColourMode::kRaw;
         },
         {"--color"}},
        {"--compression", "NAME[:LEVEL]", Kind::kValue, kOutputGroup,
         "how the output is compressed, of what its format offers: " + CompressionHelp() +
             ". Default: PNG zip:1 (the fastest), JPEG 95, TIFF and EXR zip",
         true, [](S text, O *o) { o->compression = text; }},
        {"--filter", "bilinear|bicubic", Kind::kValue, kSceneGroup,
         "how the panorama is sampled between texels: bilinear (default), or bicubic "
         "(Catmull-Rom), sharper where the panorama is enlarged",
         true,
         [](S text, O *o) {
             o->filter = Choice("--filter", text, {"bilinear", "bicubic"}) == 0 ? Filter::kBilinear
                                                                                : Filter::kBicubic;
         }},
        {"--frames", "FIRST-LAST[:STEP]", Kind::kValue, kSequenceGroup,
         "render every STEP-th frame from FIRST to LAST, each at its time FRAME / FPS", true,
         [](S text, O *o) { o->frames = ParseFrames(text); }},
        {"--fps", "FPS", Kind::kValue, kSequenceGroup,
         "frames a second (default 30); a still at --time T reads numbered panorama round(T x "
         "FPS)",
         true,
         [](S text, O *o) {
             o->fps = Number("--fps", text);
             // 0 and negative rates are refused, since a frame's time is FRAME / FPS.
             if (!(*o->fps > 0.0)) {
                 throw UsageError("--fps: " + text + " is not more than 0");
             }
         }},
        {"--mask", nullptr, Kind::kFlag, kOutputGroup,
         "leave what lies outside the image circle (more than half the field of view off axis) "
         "transparent where the format has alpha, black elsewhere",
         true, [](S, O *o) { o->mask = true; }},
        {"--fov", "DEG", Kind::kValue, kCameraGroup,
         "vertical field of view in degrees (default 180)", false,
         channel(kFovChannel, true, "--fov")},
        {"--hshift", "FRACTION", Kind::kValue, kCameraGroup,
         "horizontal shift as a fraction of the film width (0.1 is 10 percent)", false,
         channel(kHShiftChannel, false, "--hshift")},
        {"--vshift", "FRACTION", Kind::kValue, kCameraGroup,
         "vertical shift as a fraction of the film height", false,
         channel(kVShiftChannel, false, "--vshift")},
        {"--heading",
         "DEG",
         Kind::kValue,
         kCameraGroup,
         "turn right (default 0)",
         false,
         angle(&O::headingRadians, "--heading"),
         {"--yaw"}},
        {"--pitch", "DEG", Kind::kValue, kCameraGroup,
         "positive looks down, negative up, as the host turns items: the opposite sign of "
         "ffmpeg v360's pitch (default -90: straight up, a dome master)",
         false, angle(&O::pitchRadians, "--pitch")},
        {"--dome-tilt", "DEG", Kind::kValue, kCameraGroup,
         "render for a dome tilted DEG forward: the content raised by DEG, the same as --pitch "
         "-(90 - DEG)",
         false,
         [](S text, O *o) { o->pitchRadians = Radians(-(90.0 - Number("--dome-tilt", text))); }},
        {"--bank",
         "DEG",
         Kind::kValue,
         kCameraGroup,
         "roll: positive turns the top of the view to the right, clockwise as seen through the "
         "camera (default 0)",
         false,
         angle(&O::bankRadians, "--bank"),
         {"--roll"}},
        {"--key", "NAME=T:V[:SHAPE],...", Kind::kRepeated, kCameraGroup,
         "keys on a channel: " + ChannelNames() + " (" +
             common::JoinedList(UnusedChannelNames(), "and") +
             " the camera stores and animates but does not use for its image). Angles in "
             "degrees, shifts as fractions. SHAPE is how the value leaves the key: linear "
             "(default) or smooth, easing out of it and into the next. Keyed channels win over "
             "--fov, --hshift and --vshift",
         false, [](S text, O *o) { ParseKeys(text, o); }},
        {"--scene", "FILE", Kind::kValue, kCameraGroup,
         "start from a camera saved by --save-scene (at most 16 MiB); options given change it",
         false, [](S text, O *o) { o->scene = text; }},
        {"--time", "T", Kind::kValue, kSequenceGroup, "render the frame at time T (seconds)", false,
         [](S text, O *o) { o->time = Number("--time", text); }},
        {"--panel", nullptr, Kind::kFlag, kOtherGroup,
         "print the camera's settings panel instead of rendering: a new camera's, changed by "
         "the camera settings given",
         false, [](S, O *o) { o->panel = true; }},
        {"--module", "FILE", Kind::kValue, kOtherGroup,
         "the module file to load (default: the one this build made)", false,
         [](S text, O *o) { o->module = text; }},
        {"--host-without", "NAME", Kind::kRepeated, kOtherGroup,
         "act as a host that lacks the named service, to see how the module copes", false,
         [](S text, O *o) {
             // Refuses a service the host does not offer, listing the ones it does in quotes; each
             // valid name is stored every time it is given.
             const std::vector<std::string> &known = minihost::HostServiceNames();
             if (std::find(known.begin(), known.end(), text) == known.end()) {
                 std::string names;
                 for (const std::string &name : known) {
                     names += (names.empty() ? "'" : ", '") + name + "'";
                 }
                 throw UsageError("--host-without: the host has no service '" + text +
                                  "' to leave out (it has " + names + ")");
             }
             o->hostWithout.push_back(text);
         }},
    };
    return options;
}

// Help text broken into lines that fit beside the options' column.
std::string Wrapped(const std::string &text) {
    // Greedy wrapping: a word starts a new line when the line, a space and the word would pass 62
    // characters. Reading words with >> collapses runs of spaces, and a word longer than 62 sits
    // alone on its line, unbroken.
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

// CLI11 prints this after the option list in --help.
constexpr const char *kFooter =
    R"(Options take their value as --option VALUE or --option=VALUE; numbers are plain decimals.
Outputs are written only when everything worked: a file is written to a temporary file beside
it and renamed into place (a link keeps pointing at it; a device or a pipe is written
directly). An interrupt or termination removes the temporary files; a sequence keeps the
frames already finished. A panorama may take at most 2 GiB to read.

Examples
  orvalen-render --out dome.png
  orvalen-render --env pano.exr --fov 220 --size 2048x2048 --out dome220.exr
  orvalen-render --pitch 0 --fov 120 --hshift 0.25 --size 800x400 --out shifted.png
  orvalen-render --key FOV=0:90,2:180 --frames 0-60 --mask --out dome.####.png

Exit status: 0 done, 1 the work failed (a file, the module), 2 the command line is wrong;
130 or 143 when interrupted or terminated.)";

// The command line as CLI11 reads it: every value kept as text, so that the options' own
// parsers read it by the renderer's rules (plain decimals) and say what is wrong in its words.
struct CommandLine {
    // Keyed by each option's main name, so an alias fills the same entry; CLI11 writes into these
    // maps during the parse, so they must outlive it.
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> repeated;
};

void Describe(CLI::App &app, CommandLine &line) {
    app.name("orvalen-render");
    app.description(
        "orvalen-render: render what an Orvalen fisheye camera sees\n\n"
        "Loads the Orvalen module through its descriptor, activates its camera handler as the "
        "host would,\nand asks the camera for one ray per film sample.");
    app.get_formatter()->column_width(34);
    // Unknown words are left in remaining() and do not fail the parse, so ParseOptions can answer
    // them with a hint.
    app.allow_extras();
    for (const Option &option : Options()) {
        const std::string help = Wrapped(option.help);
        std::string names;
        for (const char *name : NamesOf(option)) {
            names += std::string(names.empty() ? "" : ",") + name;
        }
        CLI::Option *added = nullptr;
        switch (option.kind) {
        case Kind::kValue:
            // take_last keeps the last of several values given for one option.
            added = app.add_option(names, line.values[option.name], help)->take_last();
            break;
        case Kind::kRepeated:
            // Each occurrence takes exactly one word without swallowing the next as a further
            // value, and all occurrences are kept in order.
            added = app.add_option(names, line.repeated[option.name], help)
                        ->expected(1)
                        ->take_all()
                        ->allow_extra_args(false);
            break;
        case Kind::kFlag:
            // With overrides disabled, "--mask=yes" becomes an ArgumentMismatch, which Mismatch
            // words as taking no value.
            added = app.add_flag(names, help)->disable_flag_override();
            break;
        }
        added->group(option.group);
        if (option.type) {
            added->type_name(option.type);
        }
    }
    app.set_help_flag("--help,-h", "this text")->group(kOtherGroup);
    app.footer(kFooter);
}

// CLI11's words for a missing or unwanted value, in the renderer's.
[[noreturn]] void Mismatch(const std::string &what) {
    // Works on the text of CLI11's message: "mask was given a disallowed flag override" becomes
    // "--mask takes no value", and one starting "--name:" becomes "--name needs a value". Any
    // other text is passed on as it is.
    const size_t flag = what.find(" was given a disallowed flag override");
    if (flag != std::string::npos) {
        throw UsageError("--" + what.substr(0, flag) + " takes no value");
    }
    const size_t colon = what.find(':');
    if (what.rfind("--", 0) == 0 && colon != std::string::npos) {
        throw UsageError(what.substr(0, colon) + " needs a value");
    }
    throw UsageError(what);
}

// An option given an empty value: "--out=" or "--out ''". CLI11 would take the word after
// "--out=" as its value, and an empty name or number means nothing.
[[noreturn]] void Empty(const Option &option) {
    // Called only for options that take a value, whose type is never null; FILE options get a
    // message about a file name.
    throw UsageError(std::string(option.name) + (std::string(option.type) == "FILE"
                                                     ? " needs a file name"
                                                     : " needs a value"));
}

// Edits that turn one name into the other: letters put in, taken out or changed.
size_t EditDistance(const std::string &a, const std::string &b) {
    // Levenshtein distance kept in one row, with diagonal holding the previous row's value at j-1:
    // "--sise" and "--size" are 1 apart, while the swapped letters of "--fvo" against "--fov"
    // count 2.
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
[[noreturn]] void Unknown(const std::string &name) {
    const std::string unknown = "unknown option '" + name + "'";
    for (const NearName &near : kNearNames) {
        if (name == near.name) {
            throw UsageError(unknown + "; " + near.instead);
        }
    }
    std::string nearest;
    // Starting at the name's length, only a closer name is taken, and ties keep the first in the
    // table; aliases are compared, but the main name is suggested.
    size_t distance = name.size();
    for (const Option &option : Options()) {
        for (const char *known : NamesOf(option)) {
            const size_t d = EditDistance(name, known);
            if (d < distance) {
                distance = d;
                nearest = option.name;
            }
        }
    }
    // Allows a quarter of the name's length, at least 1. "--sise" (allowance 1) gets --size and
    // "--sampels" (9 letters, allowance 2, distance 2) gets --samples. "--fvo" (allowance 1,
    // distance 2) is only sent to --help.
    if (distance <= std::max<size_t>(1, name.size() / 4)) {
        throw UsageError(unknown + "; did you mean " + nearest + "?");
    }
    throw UsageError(unknown + " (see --help)");
}

// The rules between options, once each has its value.
void Validate(const RenderOptions &options, const std::vector<std::string> &given,
              const std::vector<std::string> &renderOnlyGiven) {
    auto isGiven = [&](const char *name) {
        return std::find(given.begin(), given.end(), name) != given.end();
    };
    // Judged by what was given, not by values: both write pitchRadians, and applied in table order
    // --dome-tilt would silently replace --pitch.
    if (isGiven("--pitch") && isGiven("--dome-tilt")) {
        throw UsageError("--pitch and --dome-tilt both set where the camera looks: give one of "
                         "them");
    }
    // Checked before --panel's early return, so it holds for a panel too.
    if (options.out.empty()) {
        throw UsageError("--out needs a file name");
    }
    // Every render-only option given is named in table order; the remaining checks concern a
    // render and are skipped.
    if (options.panel) {
        if (!renderOnlyGiven.empty()) {
            std::string useless;
            for (const std::string &name : renderOnlyGiven) {
                useless += (useless.empty() ? "" : ", ") + name;
            }
            throw UsageError("--panel prints the settings panel and renders nothing, so " +
                             useless + " would have no effect");
        }
        return;
    }
    if (options.frames && options.time) {
        throw UsageError("--time and --frames both set the time: give one of them");
    }
    // --fps matters only for --frames, or for picking which numbered panorama a still reads.
    if (options.fps && !options.frames && !IsNumberedName(options.environment)) {
        throw UsageError("--fps sets the time of --frames, which is not given, or which numbered "
                         "panorama a still reads, and --env names none");
    }
}

} // namespace

RenderOptions ParseOptions(const std::vector<std::string> &args, const std::string &module) {
    CLI::App app;
    CommandLine line;
    Describe(app, line);
    for (const std::string &arg : args) {
        const size_t equals = arg.find('=');
        for (const Option &option : Options()) {
            for (const char *name : NamesOf(option)) {
                // Before CLI11 sees them, "--name=" with nothing after '=' is refused for every
                // name and alias of an option taking a value. The length test finds the empty
                // value, and the compare requires the text before '=' to be exactly the name.
                if (option.kind != Kind::kFlag && equals + 1 == arg.size() &&
                    arg.compare(0, equals, name) == 0) {
                    Empty(option);
                }
            }
        }
    }
    // CLI11's vector form of parse takes the arguments last first and consumes them, so it gets a
    // reversed copy.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    RenderOptions options;
    options.module = module;
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp &) {
        // --help ends the parse: the options come back with help set and nothing validated.
        options.help = true;
        return options;
    } catch (const CLI::ArgumentMismatch &e) {
        Mismatch(e.what());
    } catch (const CLI::ParseError &e) {
        throw UsageError(e.what());
    }
    // Only the first leftover is reported. A word starting with '-' (a lone "-" excepted) is an
    // unknown option with its "=value" dropped; any other word is a stray argument.
    for (const std::string &extra : app.remaining()) {
        if (extra.size() > 1 && extra[0] == '-') {
            Unknown(extra.substr(0, extra.find('=')));
        }
        throw UsageError("orvalen-render takes no arguments other than options, and '" + extra +
                         "' is none (for a panorama to look at, --env " + extra + "; see --help)");
    }
    std::vector<std::string> given, renderOnlyGiven;
    for (const Option &option : Options()) {
        // app.count finds an option by its main name whichever of its names was used.
        if (app.count(option.name) == 0) {
            continue;
        }
        given.push_back(option.name);
        if (option.renderOnly) {
            renderOnlyGiven.push_back(option.name);
        }
        switch (option.kind) {
        case Kind::kValue:
            // Catches "--out ''", which the earlier scan misses because there is no '='.
            if (line.values[option.name].empty()) {
                Empty(option);
            }
            option.apply(line.values[option.name], &options);
            break;
        case Kind::kRepeated:
            for (const std::string &text : line.repeated[option.name]) {
                if (text.empty()) {
                    Empty(option);
                }
                option.apply(text, &options);
            }
            break;
        case Kind::kFlag:
            // Flags are applied with empty text, which their parsers ignore.
            option.apply("", &options);
            break;
        }
    }
    // The plain values come before the keys, whatever the order they were given in.
    std::stable_partition(options.channels.begin(), options.channels.end(),
                          [](const ChannelSetting &setting) { return !setting.keyTime; });
    Validate(options, given, renderOnlyGiven);
    return options;
}

std::string HelpText() {
    // Describe binds the options to this throwaway CommandLine, which the help text never reads.
    CLI::App app;
    CommandLine line;
    Describe(app, line);
    return app.help();
}
