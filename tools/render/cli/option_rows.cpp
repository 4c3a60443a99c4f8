/*
 * Builds the renderer's option table, which the command-line code uses for parsing, help and the
 * Markdown table. Each Option row holds its names, value name, kind, help group, help text and a
 * parser that writes one value into RenderOptions. Rows come from plain literals or from the
 * channel, choice and angle factories, and are refined by builder methods that each return a
 * changed copy. The parsers accept only plain decimals and whole numbers and throw UsageError
 * naming the option. The table is built once, on the first call to Options(), and its order is
 * also the order in which values and defaults are applied.
 */
#include "cli/option_rows.h"

#include "base/angles.h"
#include "base/image_library.h"
#include "base/render_limits.h"
#include "camera/channel_names.h"
#include "common/plain_numbers.h"
#include "common/text.h"
#include "minihost/host.h"
#include "minihost/scene_file.h"
#include "output/movie_write.h"
#include "output/output_format.h"
#include "sphere/fisheye.h"
#include "sphere/projections.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

// Upper limit for --samples' N, so a pixel takes at most 16 x 16 = 256 samples.
constexpr int kMaxSamples = 16;
// Upper limit for --threads, and also the cap on its default taken from the core count.
constexpr int kMaxThreads = 256;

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
    // Channels whose shapesImage is false, in kCameraChannels order, named in --key's help.
    std::vector<std::string> names;
    for (const CameraChannel &channel : kCameraChannels) {
        if (!channel.shapesImage) {
            names.push_back(channel.name);
        }
    }
    return names;
}

// Exact, case-sensitive lookup. ParseKeys calls it only after the item's axis names have failed,
// which is why the error lists both the channels and the axes. ValueName and ChannelOption call it
// as well, so an unknown channel name given to a row throws while the table is built.
const CameraChannel &Channel(const std::string &name) {
    for (const CameraChannel &channel : kCameraChannels) {
        if (name == channel.name) {
            return channel;
        }
    }
    throw UsageError("--key: '" + name + "' is no channel of the camera (" + ChannelNames() +
                     ") nor an axis of its item (Heading, Pitch, Bank)");
}

// A value as the command line gives it for a channel (degrees for an angle, a fraction for a
// shift), in the camera's units.
double InCameraUnits(const CameraChannel &channel, double given) {
    // Only radian channels are converted: --fov 90 becomes Radians(90), while --hshift 0.1 stays
    // 0.1.
    return channel.unit == ChannelUnit::kRadians ? Radians(given) : given;
}

// How the command line gives a channel's values: "DEG" or "FRACTION".
const char *ValueName(const char *channel) {
    return Channel(channel).unit == ChannelUnit::kRadians ? "DEG" : "FRACTION";
}

} // namespace

namespace {

// How a key's value leaves it, as --key names it.
const ChoiceWords<minihost::KeyShape> &KeyShapeWords() {
    // The static keeps the list alive for every call. ParseKeys starts from kLinear itself, so the
    // order here sets no default.
    static const ChoiceWords<minihost::KeyShape> words = {
        {"linear", minihost::KeyShape::kLinear, ""},
        {"smooth", minihost::KeyShape::kSmooth, "easing out of it and into the next"},
    };
    return words;
}

// The text as a finite plain decimal; throws UsageError naming the option.
double ReadNumber(const std::string &option, const std::string &text) {
    // Text that common::IsPlainDecimal refuses becomes NaN, so it fails the same finite test below
    // as a value that strtod overflows to infinity.
    const double value = common::IsPlainDecimal(text) ? std::strtod(text.c_str(), nullptr) : NAN;
    if (!std::isfinite(value)) {
        throw UsageError(option + ": '" + text + "' is not a finite decimal number");
    }
    return value;
}

// The text as a whole number from lowest to highest; throws UsageError naming the option.
int ReadWhole(const std::string &option, const std::string &text, int lowest, int highest) {
    // errno is cleared first, so an ERANGE below can only come from this strtol.
    errno = 0;
    const long value = common::IsPlainWhole(text) ? std::strtol(text.c_str(), nullptr, 10) : 0;
    // A text refused by IsPlainWhole, or too large for long, is reported as not whole, never as
    // out of range.
    if (!common::IsPlainWhole(text) || errno == ERANGE) {
        throw UsageError(option + ": '" + text + "' is not a whole number");
    }
    // Compared as a long before the cast, so a value beyond int's range is refused here and never
    // wraps; for example, 300 with highest 256 gives "300 is outside 1 to 256".
    if (value < lowest || value > highest) {
        throw UsageError(option + ": " + text + " is outside " + std::to_string(lowest) + " to " +
                         std::to_string(highest));
    }
    return static_cast<int>(value);
}

// "a|b|c": a choice's words, as the value's name in --help.
template <typename Value> std::string ChoiceType(const ChoiceWords<Value> &words) {
    // For the words linear and smooth this gives "linear|smooth"; an empty list gives an empty
    // string.
    std::string type;
    for (const ChoiceWord<Value> &word : words) {
        type += (type.empty() ? "" : "|") + std::string(word.word);
    }
    return type;
}

// "a, or b (what b means)": a choice's words and what they mean, for --help.
template <typename Value> std::string ChoiceMeanings(const ChoiceWords<Value> &words) {
    std::vector<std::string> said;
    for (const ChoiceWord<Value> &word : words) {
        // A word with an empty meaning is listed bare; common::JoinedList does the joining.
        said.push_back(word.word + (word.meaning.empty() ? "" : " (" + word.meaning + ")"));
    }
    return common::JoinedList(said);
}

// The value a choice's word means; throws UsageError listing the words.
template <typename Value>
Value ReadChoiceWord(const std::string &option, const std::string &text,
                     const ChoiceWords<Value> &words) {
    // Words are collected only until one matches, so the list is complete only on the path that
    // throws.
    std::vector<std::string> known;
    for (const ChoiceWord<Value> &word : words) {
        if (text == word.word) {
            return word.value;
        }
        known.push_back(word.word);
    }
    // Reached only when no word matched, so known then holds every word, in order.
    throw UsageError(option + ": '" + text + "' is not " + common::JoinedList(known));
}

// "2997/100" for "29.97": a decimal as the ratio that is exactly it.
std::string ExactRatio(const std::string &decimal) {
    // The digits without the point, over 1 followed by one zero for each digit after the point:
    // 23.976 gives 23976/1000.
    const size_t point = decimal.find('.');
    std::string digits = decimal.substr(0, point) + decimal.substr(point + 1);
    // Leading zeros are dropped but the last digit always stays, so 0.5 gives 5/10 and 0.00 gives
    // 0/100.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return digits + "/1" + std::string(decimal.size() - point - 1, '0');
}

// Takes WIDTHxHEIGHT or a bare N. Each side goes through the row's limits, set by between(1,
// kMaxSide), and the pixel count is checked afterwards.
void ParseSize(const Option &self, const std::string &text, RenderOptions *options) {
    const size_t x = text.find('x');
    if (x == std::string::npos && common::IsPlainWhole(text)) {
        // Dome masters are square: N is N x N.
        options->width = options->height = ReadWholeIn(self, text);
    } else if (x == std::string::npos || text.find('x', x + 1) != std::string::npos) {
        throw UsageError("--size: '" + text +
                         "' is not WIDTHxHEIGHT, e.g. 1024x1024, or N for N x N");
    } else {
        // Splits at the only x: 1920x1080 gives a width of 1920 and a height of 1080. Each part
        // must then be a whole number within the row's limits.
        options->width = ReadWholeIn(self, text.substr(0, x));
        options->height = ReadWholeIn(self, text.substr(x + 1));
    }
    // The product is taken in double, so two sides near kMaxSide cannot overflow int before they
    // are compared with kMaxPixels.
    if (static_cast<double>(options->width) * options->height > kMaxPixels) {
        throw UsageError("--size: " + text + " is more than " +
                         std::to_string(static_cast<long>(kMaxPixels / 1024 / 1024)) +
                         " mega-pixels");
    }
}

// Takes NAME=TIME:VALUE[:SHAPE] keys separated by commas. For example, FOV=0:90,2:180:smooth
// appends two channel settings at times 0 and 2, the second eased. Each call appends, so repeated
// --key options add up.
void ParseKeys(const std::string &text, RenderOptions *options) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw UsageError("--key: '" + text + "' is not NAME=TIME:VALUE,TIME:VALUE...");
    }
    const std::string name = text.substr(0, equals);
    // Index 0, 1 or 2, in the order of kRotationAxisNames; -1 means the name is no axis.
    int axis = -1;
    for (int a = 0; a < 3; ++a) {
        if (name == minihost::kRotationAxisNames[a]) {
            axis = a;
        }
    }
    // The item's axes are looked for first; any other name must be one of the camera's channels.
    const CameraChannel *channel = axis < 0 ? &Channel(name) : nullptr;
    const std::string rest = text.substr(equals + 1);
    size_t start = 0;
    do {
        const size_t comma = rest.find(',', start);
        // When no comma is left, comma - start wraps and substr takes the rest. An empty piece, as
        // after a trailing comma, has no colon and is refused below.
        const std::string key = rest.substr(start, comma - start);
        const size_t colon = key.find(':');
        if (colon == std::string::npos) {
            throw UsageError("--key: '" + key + "' is not TIME:VALUE or TIME:VALUE:SHAPE");
        }
        // TIME:VALUE, then how the value leaves the key: linear (the default) or smooth.
        const size_t shapeColon = key.find(':', colon + 1);
        // With no third field, shapeColon is npos and the length wraps to take everything after
        // the first colon; with one, "2:180:smooth" gives the value "180".
        const std::string value = key.substr(colon + 1, shapeColon - colon - 1);
        minihost::KeyShape shape = minihost::KeyShape::kLinear;
        if (shapeColon != std::string::npos) {
            shape = ReadChoiceWord("--key", key.substr(shapeColon + 1), KeyShapeWords());
        }
        // The time is read after the shape word, so a key with both a bad shape and a bad time
        // reports the shape.
        const double time = ReadNumber("--key", key.substr(0, colon));
        if (channel) {
            // Channel values go into the camera's units; axis values are always converted from
            // degrees to radians.
            options->channels.push_back(
                {channel->name, time, InCameraUnits(*channel, ReadNumber("--key", value)), shape});
        } else {
            options->rotationKeys.push_back(
                {axis, time, Radians(ReadNumber("--key", value)), shape});
        }
        // Stepping past each comma keeps the loop going until the piece that has none.
        start = comma == std::string::npos ? std::string::npos : comma + 1;
    } while (start != std::string::npos);
}

// Accepts all, FIRST-LAST, FIRST-LAST:STEP and FIRST-. For example, 10-20:5 gives first 10, last
// 20 and step 5, while 10- reads no last frame. The split is at the first dash, so FIRST cannot be
// negative.
FrameRange ParseFrames(const Option &self, const std::string &text) {
    FrameRange range;
    if (text == "all") {
        range.all = true;
        return range;
    }
    const size_t dash = text.find('-');
    const size_t colon = text.find(':');
    const std::string wrong =
        "--frames: '" + text + "' is not FIRST-LAST, FIRST-LAST:STEP, FIRST- or all";
    // A colon before the dash, as in 1:5-9, is refused rather than read as a step.
    if (dash == std::string::npos || (colon != std::string::npos && colon < dash)) {
        throw UsageError(wrong);
    }
    range.first = ReadWholeIn(self, text.substr(0, dash));
    const std::string last =
        text.substr(dash + 1, colon == std::string::npos ? std::string::npos : colon - dash - 1);
    if (!last.empty()) {
        range.last = ReadWholeIn(self, last);
    }
    if (colon != std::string::npos) {
        const std::string step = text.substr(colon + 1);
        // The step shares the row's upper limit, but its lowest is 1 rather than the row's 0; any
        // failure is reworded to name the step.
        try {
            range.step = ReadWhole(self.name, step, 1, self.limits->highest);
        } catch (const UsageError &) {
            throw UsageError("--frames: the step '" + step + "' of " + text +
                             " is not a whole number from 1 to " +
                             std::to_string(self.limits->highest));
        }
    }
    // The count is checked only when a last frame was given; an open range has nothing to count
    // yet.
    if (range.last) {
        CheckFrameCount(text, range);
    }
    return range;
}

// A stream specifier as ffmpeg's -map writes it for the one input: [0:]v:N or [0:]a:N.
void ParseMap(const Option &, const std::string &text, RenderOptions *options) {
    // rfind from 0 tests for a prefix, so 0:v:1 and v:1 both leave v:1. The stream index after the
    // letter may run from 0 to 999.
    const std::string given = text.rfind("0:", 0) == 0 ? text.substr(2) : text;
    const bool video = given.rfind("v:", 0) == 0, sound = given.rfind("a:", 0) == 0;
    if (!video && !sound) {
        throw UsageError("--map: '" + text +
                         "' is not v:N (the Nth video stream) or a:N (the "
                         "Nth sound stream)");
    }
    (video ? options->videoStream : options->soundStream) =
        ReadWhole("--map", given.substr(2), 0, 999);
}

// These titles are the headings --help prints and the values that rows are grouped by;
// OptionGroups fixes their order.
constexpr const char *kOutputGroup = "Output";
constexpr const char *kSceneGroup = "What the camera looks at";
constexpr const char *kCameraGroup = "Camera settings, set through the host's parameters";
constexpr const char *kSequenceGroup = "Animation";
constexpr const char *kDeveloperGroup = "For the module's developers";

// Names other tools use for something close to one of ours but not the same.
struct NearName {
    // The exact argument text, compared after anything from an = onward has been cut off.
    const char *name;
    // The advice InsteadOf returns; when it is found, no edit-distance guess is made.
    const char *instead;
};
// Searched in order with exact matches only, so -s and -ss need entries of their own.
const NearName kNearNames[] = {
    {"--interp", "did you mean --filter?"},
    {"--interpolation", "did you mean --filter?"},
    {"-i", "a panorama to look at is --env FILE"},
    {"--input", "a panorama to look at is --env FILE"},
    {"--alpha", "transparency outside the image circle is --mask alpha"},
    {"--width", "the image's size is --size WxH, or --size N for N x N"},
    {"--height", "the image's size is --size WxH, or --size N for N x N"},
    {"--tilt", "a tilted dome is --dome-tilt DEG; the camera's TiltAngle channel does not change "
               "its image"},
    // ffmpeg's and make's habits.
    {"-s", "the image's size is --size WxH, or --size N for N x N"},
    {"-y", "outputs are always replaced, each written whole once its render worked; "
           "--skip-existing (-n) leaves the files that exist"},
    {"--quality", "JPEG's quality is --compression jpeg:Q, such as jpeg:90"},
    {"-j", "render threads are --threads N"},
    {"-r", "frames a second are --fps FPS"},
    {"-t", "a time is --time T (seconds); a sequence is --frames FIRST-LAST"},
    {"-ss", "a time is --time T (seconds); a sequence is --frames FIRST-LAST"},
    {"-f", "the output's format follows its name, as --help says under --out"},
    {"-an", "a movie written leaves the panorama's sound out with --no-audio"},
    {"-vcodec", "a movie's codec is --codec NAME: h264, h265, prores or ffv1"},
};

using O = RenderOptions;
using S = const std::string &;

// An option that sets one of the camera's channels, in the channel's own unit.
Option ChannelOption(const char *name, const char *channel, const char *group, std::string help) {
    // Each use appends a setting with no key time, which marks it as a plain value; ParseOptions
    // later moves such values ahead of the keys. forThePanelToo lets --panel use it as well.
    return Option{name,
                  ValueName(channel),
                  OptionKind::kValue,
                  group,
                  std::move(help),
                  [channel](const Option &self, S text, O *o) {
                      o->channels.push_back(
                          {channel, std::nullopt,
                           InCameraUnits(Channel(channel), ReadNumber(self.name, text))});
                  }}
        .forThePanelToo();
}

// An option that takes one of a choice's words, the first by default, and sets the value it
// means.
template <typename Value>
Option ChoiceOption(const char *name, const char *group, const std::string &what,
                    const ChoiceWords<Value> &words, void (*set)(O *, Value)) {
    // The value name is null because typed supplies the words as the value's name. The first word
    // becomes the default, which is parsed when the option is absent. The lambda keeps a reference
    // to words, so the list must outlive the table.
    return Option{name,
                  nullptr,
                  OptionKind::kValue,
                  group,
                  what + ": " + ChoiceMeanings(words),
                  [&words, set](const Option &self, S text, O *o) {
                      set(o, ReadChoiceWord(self.name, text, words));
                  }}
        .typed(ChoiceType(words))
        .byDefault(words.front().word);
}

// An option that sets one of the item's angles, given in degrees.
Option AngleOption(const char *name, std::optional<double> O::*member, std::string help) {
    // The member pointer lets one factory serve heading, pitch and bank. The value is stored in
    // radians, and the row is marked for the panel as well.
    return Option{name,
                  "DEG",
                  OptionKind::kValue,
                  kCameraGroup,
                  std::move(help),
                  [member](const Option &self, S text, O *o) {
                      o->*member = Radians(ReadNumber(self.name, text));
                  }}
        .forThePanelToo();
}

} // namespace

// Each builder copies the row and changes one field, so calls chain on temporaries and leave the
// row they were called on as it was.
Option Option::alsoNamed(std::vector<const char *> names) const {
    Option option = *this;
    // Replaces any earlier aliases rather than adding to them.
    option.aliases = std::move(names);
    return option;
}

Option Option::typed(std::string words) const {
    Option option = *this;
    option.typeText = std::move(words);
    return option;
}

Option Option::between(int lowest, int highest) const {
    Option option = *this;
    // ReadWholeIn reads limits without a check, so any row whose parser calls it needs this.
    option.limits = OptionLimits{lowest, highest};
    return option;
}

Option Option::byDefault(std::string value) const {
    Option option = *this;
    // When the option is absent, ParseOptions passes this text to the row's own parser, so it must
    // be text that parser accepts.
    option.defaultValue = std::move(value);
    return option;
}

Option Option::showingDefault(std::string text) const {
    Option option = *this;
    // Used only by OptionHelp, where it replaces the default in the help text; it is never parsed.
    option.shownDefault = std::move(text);
    return option;
}

Option Option::forThePanelToo() const {
    Option option = *this;
    // Clears renderOnly on the copy; the factories and several rows below call it.
    option.renderOnly = false;
    return option;
}

std::vector<const char *> Option::names() const {
    // The main name comes first, then the aliases in the order given; the command line joins them
    // in this order for CLI11.
    std::vector<const char *> all = {name};
    all.insert(all.end(), aliases.begin(), aliases.end());
    return all;
}

// Precondition: the row was given limits with between, since they are dereferenced here.
int ReadWholeIn(const Option &option, const std::string &text) {
    return ReadWhole(option.name, text, option.limits->lowest, option.limits->highest);
}

const std::vector<const char *> &OptionGroups() {
    // What is read, then what is written, then how; what only a developer uses comes last.
    static const std::vector<const char *> groups = {kSceneGroup,    kOutputGroup, kCameraGroup,
                                                     kSequenceGroup, kHelpGroup,   kDeveloperGroup};
    return groups;
}

// Built on the first call and kept. ParseOptions walks the rows in this order, applying the given
// value or default of each, so where two rows write the same field the later row wins.
const std::vector<Option> &Options() {
    // The --threads default takes hardware_concurrency, raised to at least 1 because it may report
    // 0, and capped at kMaxThreads: a report of 0 gives 1 and one of 512 gives 256.
    static const std::vector<Option> options = {
        Option{"--out", "FILE", OptionKind::kValue, kOutputGroup,
               "image or movie to write; the format follows the name: " + KnownExtensions() +
                   ". With --frames, an image's frame number goes in the file's own name, where "
                   "its last run of # (or its %04d) is; a # in a folder's name is a #. A movie "
                   "holds every frame (all the panorama's frames when --frames is not given)",
               [](const Option &, S text, O *o) { o->out = text; }}
            .alsoNamed({"-o"})
            .byDefault("fisheye.png"),
        Option{"--env", "FILE", OptionKind::kValue, kSceneGroup,
               "a panorama, equirectangular (latitude-longitude, 2:1) unless --env-projection says "
               "otherwise, in any format OpenImageIO "
               "reads (PNG, JPEG, TIFF, OpenEXR, HDR...), grey, RGB or palette, its colour as "
               "stored (alpha ignored), turned as its orientation says; its "
               "centre column is ahead, longitude growing to the right. With #### or %04d in the "
               "file's own name, numbered panoramas: frame F of --frames reads the file numbered F "
               "(a file of that very name is read as it is). A movie (mp4, mov, mkv, webm or any "
               "other container FFmpeg's libraries open): its frames are its pictures at its own "
               "rate, as ffmpeg shows them; with --fps, frame F is ffmpeg's fps filter's frame F",
               [](const Option &, S text, O *o) { o->environment = text; }}
            .showingDefault("a built-in sky and ground with lines every 15 degrees"),
        ChoiceOption(
            "--env-projection", kSceneGroup, "how --env's pictures hold the sphere",
            ProjectionWords(),
            +[](O *o, EnvProjection projection) { o->form.projection = projection; }),
        Option{"--env-faces", "LETTERS", OptionKind::kValue, kSceneGroup,
               "the faces of a 3x2, 6x1 or 1x6 cube map in the order they are laid out, row by "
               "row, as ffmpeg's v360 in_forder: r(ight), l(eft), u(p), d(own), f(ront), b(ack), "
               "each once; each face as seen from inside the cube, as v360 lays it",
               [](const Option &, S text, O *o) {
                   // Sorting both and comparing tests for a permutation: the text must hold the
                   // same letters as kFaceLetters, each as often, in any order.
                   std::string sorted = text, letters = kFaceLetters;
                   std::sort(sorted.begin(), sorted.end());
                   std::sort(letters.begin(), letters.end());
                   if (sorted != letters) {
                       throw UsageError("--env-faces: '" + text +
                                        "' is not the six letters r, l, u, d, f and b, each once");
                   }
                   // The unsorted text is kept, since the order of the letters gives the layout.
                   o->form.faces = text;
               }}
            .byDefault(kFaceLetters),
        Option{"--env-fov", "DEG", OptionKind::kValue, kSceneGroup,
               "a fisheye panorama's field of view across its picture's height, more than 0 and "
               "at most 360",
               [](const Option &, S text, O *o) {
                   // The label is given literally because the lambda ignores the row passed in.
                   const double degrees = ReadNumber("--env-fov", text);
                   // The negated test keeps the range exact: 0 is refused and 360 is accepted.
                   if (!(degrees > 0.0 && degrees <= 360.0)) {
                       throw UsageError("--env-fov: " + text +
                                        " is not more than 0 and at most 360 degrees");
                   }
                   o->form.fovRadians = Radians(degrees);
               }}
            .byDefault("180"),
        ChoiceOption(
            "--env-axis", kSceneGroup, "where a fisheye panorama's centre looks",
            FisheyeAxisWords(), +[](O *o, bool up) { o->form.axisUp = up; }),
        Option{"--env-extent", "TOP:BOTTOM", OptionKind::kValue, kSceneGroup,
               "the latitudes in degrees (90 the zenith, 0 the horizon, -90 the nadir) of an "
               "equirect panorama's top and bottom edges, for a band of the sphere such as a "
               "360x90 sky plate (90:0); directions outside it are black, or left out by "
               "--mask. Without it a 2:1 panorama is the whole sphere and a wider one the sky "
               "from the zenith down, its texels spaced as in 2:1",
               [](const Option &, S text, O *o) {
                   // Only the first colon splits; 90:0 gives a top of 90 and a bottom of 0.
                   const size_t colon = text.find(':');
                   const std::string wrong = "--env-extent: '" + text +
                                             "' is not TOP:BOTTOM, two latitudes from 90 to -90, "
                                             "the top above the bottom, such as 90:0";
                   if (colon == std::string::npos) {
                       throw UsageError(wrong);
                   }
                   const double top = ReadNumber("--env-extent", text.substr(0, colon));
                   const double bottom = ReadNumber("--env-extent", text.substr(colon + 1));
                   // Both ends may touch the poles, but the top must be strictly above the bottom,
                   // so 0:0 and 0:90 are refused.
                   if (!(top <= 90 && bottom >= -90 && top > bottom)) {
                       throw UsageError(wrong);
                   }
                   // The flag records that a band was given, separately from the two latitudes.
                   o->form.extentGiven = true;
                   o->form.topRadians = Radians(top);
                   o->form.bottomRadians = Radians(bottom);
               }}
            .showingDefault("90:-90 for 2:1"),
        ChoiceOption(
            "--env-stereo", kSceneGroup,
            "both eyes' pictures in each panorama, as ffmpeg's v360 in_stereo takes them: each "
            "eye is rendered into its own file, named by an {eye} place in --out (left, right)",
            StereoWords(), +[](O *o, Stereo stereo) { o->form.stereo = stereo; }),
        Option{"--size", "WxH|N", OptionKind::kValue, kOutputGroup,
               "image size in pixels, or N for N x N, as dome masters are; the film is 1 unit high "
               "and W/H wide; at most " +
                   std::to_string(static_cast<long>(kMaxPixels / 1024 / 1024)) +
                   " mega-pixels, each side",
               ParseSize}
            .between(1, kMaxSide)
            .showingDefault("a square as detailed as the panorama: as many pixels across the "
                            "dome's radius as the panorama has over a quarter turn (4096x2048 "
                            "gives 2048x2048), at most " +
                            std::to_string(kLargestSizedSide) + "; 512x512 for the built-in sky"),
        Option{"--samples", "N", OptionKind::kValue, kOutputGroup, "N x N samples per pixel",
               [](const Option &self, S text, O *o) { o->samples = ReadWholeIn(self, text); }}
            .between(1, kMaxSamples)
            .byDefault("2"),
        Option{"--threads", "N", OptionKind::kValue, kOutputGroup,
               "render threads; the image is the same for any N",
               [](const Option &self, S text, O *o) { o->threads = ReadWholeIn(self, text); }}
            .between(1, kMaxThreads)
            .byDefault(std::to_string(std::min(
                kMaxThreads, std::max(1, static_cast<int>(std::thread::hardware_concurrency())))))
            .showingDefault("one per core"),
        Option{"--bits", "BITS", OptionKind::kValue, kOutputGroup,
               "bits per channel: " + BitsHelp(),
               // Whether the format offers them is the plan's to check.
               [](const Option &, S text, O *o) { o->bits = ReadWhole("--bits", text, 1, 64); }}
            .showingDefault("the first the format offers"),
        Option{"--save-scene", "FILE", OptionKind::kValue, kDeveloperGroup,
               "save the camera (settings, animation, orientation, time) to FILE",
               [](const Option &, S text, O *o) { o->saveScene = text; }},
        ChoiceOption(
            "--colour", kOutputGroup, "how values relate to light", ColourWords(),
            +[](O *o, ColourMode colour) { o->colour = colour; })
            .alsoNamed({"--color"}),
        Option{"--compression", "NAME[:LEVEL]", OptionKind::kValue, kOutputGroup,
               "how the output is compressed, of what its format offers: " + CompressionHelp(),
               [](const Option &, S text, O *o) { o->compression = text; }},
        ChoiceOption(
            "--filter", kSceneGroup, "how the panorama is sampled between texels", FilterWords(),
            +[](O *o, Filter filter) { o->filter = filter; }),
        Option{
            "--frames", "FIRST-LAST[:STEP]", OptionKind::kValue, kSequenceGroup,
            "render every STEP-th frame from FIRST to LAST, each at its time FRAME / FPS; frames "
            "numbered",
            [](const Option &self, S text, O *o) { o->frames = ParseFrames(self, text); }}
            .between(0, kMaxFrameNumber),
        Option{"--skip-existing", nullptr, OptionKind::kFlag, kSequenceGroup,
               "leave out the frames whose output file exists, to resume a run that was "
               "interrupted: outputs are written whole or not at all, so an existing file is a "
               "finished frame",
               [](const Option &, S, O *o) { o->skipExisting = true; }}
            .alsoNamed({"-n"}),
        Option{
            "--fps", "FPS", OptionKind::kValue, kSequenceGroup,
            "frames a second, as ffmpeg writes them: 30000/1001, 24000/1001, ntsc, pal, film "
            "or a plain number, where 23.976, 29.97, 59.94 and the like are the exact NTSC "
            "rates (24000/1001...); a still at --time T reads numbered panorama round(T x FPS). A "
            "movie's frames are its own pictures at its own rate unless FPS is given. A movie "
            "written plays at FPS (divided by --frames' STEP)",
            [](const Option &, S text, O *o) {
                // An NTSC reading is tried first, so a text NtscRateOf knows never reaches
                // ParseFrameRate.
                const std::optional<FrameRate> ntsc = NtscRateOf(text);
                const std::optional<FrameRate> rate = ntsc ? ntsc : ParseFrameRate(text);
                if (ntsc) {
                    // The note names the exact ratio for the same text, so --fps 29.97 suggests
                    // --fps 2997/100.
                    o->notes.push_back("--fps " + text + " is read as the NTSC rate " +
                                       std::to_string(ntsc->num) + "/" + std::to_string(ntsc->den) +
                                       ", as cameras and editors mean it; --fps " +
                                       ExactRatio(text) + " would be exactly " + text);
                }
                // The note above is pushed only when ntsc is set, and then rate is set too, so a
                // refused text leaves no note.
                if (!rate) {
                    throw UsageError("--fps: '" + text +
                                     "' is not a rate more than 0, such as 25, 29.97, "
                                     "30000/1001 or ntsc");
                }
                // Once this row's byDefault text has been parsed, fps always holds a rate.
                o->fps = *rate;
            }}
            .byDefault(FrameRateText(FrameRate{})),
        ChoiceOption(
            "--codec", kOutputGroup, "a movie's codec", MovieCodecWords(),
            +[](O *o, const MovieCodec *codec) { o->codec = codec; }),
        Option{"--map", "v:N|a:N", OptionKind::kRepeated, kSceneGroup,
               "which of a panorama movie's streams to read, as ffmpeg's -map writes them: v:N "
               "its Nth video stream, a:N its Nth sound stream (copied into a movie written), "
               "counted from 0",
               ParseMap}
            .showingDefault("as ffmpeg picks them: the largest picture, the sound with the most "
                            "channels"),
        Option{"--no-audio", nullptr, OptionKind::kFlag, kOutputGroup,
               "leave a panorama movie's sound out of the movie written; without it the sound is "
               "copied across as it is, for the frames' span of time",
               [](const Option &, S, O *o) { o->noAudio = true; }},
        Option{"--mask", nullptr, OptionKind::kMaybe, kOutputGroup,
               "what becomes of what lies outside the image circle (more than half the field of "
               "view off axis): " +
                   ChoiceMeanings(MaskWords()) + ". --mask alone is --mask alpha",
               [](const Option &self, S text, O *o) {
                   // --mask given with no value reaches here as empty text, which means alpha. The
                   // row has no byDefault, so when --mask is absent this never runs.
                   o->mask =
                       text.empty() ? Mask::kAlpha : ReadChoiceWord(self.name, text, MaskWords());
               }}
            .typed("[" + ChoiceType(MaskWords()) + "]")
            .showingDefault("black for a dome master (180 degrees or less), none for a wider "
                            "view"),
        ChannelOption("--fov", kFovChannel, kCameraGroup, "vertical field of view")
            .showingDefault(common::ShortNumber(kDefaultFovDegrees)),
        ChannelOption("--hshift", kHShiftChannel, kCameraGroup,
                      "horizontal shift as a fraction of the film width (0.1 is 10 percent)"),
        ChannelOption("--vshift", kVShiftChannel, kCameraGroup,
                      "vertical shift as a fraction of the film height"),
        AngleOption("--heading", &O::headingRadians, "turn right")
            .alsoNamed({"--yaw"})
            .showingDefault("0"),
        AngleOption("--pitch", &O::pitchRadians,
                    "positive looks down, negative up, as the host turns items: the opposite sign "
                    "of ffmpeg v360's pitch")
            .showingDefault(common::ShortNumber(kDefaultPitchDegrees) +
                            ": straight up, a dome master"),
        Option{"--dome-tilt", "DEG", OptionKind::kValue, kCameraGroup,
               "render for a dome tilted DEG forward: the content raised by DEG, the same as "
               "--pitch -(90 - DEG)",
               [](const Option &, S text, O *o) {
                   // The same formula as the help: --dome-tilt 30 gives a pitch of -(90 - 30) =
                   // -60 degrees. This row follows --pitch in the table, so when both are given
                   // this value is kept.
                   o->pitchRadians = Radians(-(90.0 - ReadNumber("--dome-tilt", text)));
               }}
            .forThePanelToo(),
        AngleOption("--bank", &O::bankRadians,
                    "roll: positive turns the top of the view to the right, clockwise as seen "
                    "through the camera")
            .alsoNamed({"--roll"})
            .showingDefault("0"),
        Option{"--key", "NAME=T:V[:SHAPE],...", OptionKind::kRepeated, kCameraGroup,
               "keys on a channel: " + ChannelNames() + " (" +
                   common::JoinedList(UnusedChannelNames(), "and") +
                   " the camera stores and animates but does not use for its image), or on the "
                   "camera item's Heading, Pitch or Bank, to turn the sky. T is a time in "
                   "seconds, not a frame number (frame F is at F / FPS). Angles in degrees, "
                   "shifts as fractions. SHAPE is how the value leaves the key: linear (default) "
                   "or smooth, easing out of it and into the next. Keys win over --fov, "
                   "--hshift, --vshift, --heading, --pitch, --dome-tilt and --bank",
               [](const Option &, S text, O *o) { ParseKeys(text, o); }}
            .forThePanelToo(),
        Option{"--scene", "FILE", OptionKind::kValue, kDeveloperGroup,
               "start from a camera saved by --save-scene (at most " +
                   MemorySize(static_cast<double>(minihost::kMaxSceneFileBytes)) +
                   "); options given change it",
               [](const Option &, S text, O *o) { o->scene = text; }}
            .forThePanelToo(),
        Option{"--time", "T", OptionKind::kValue, kSequenceGroup,
               "render the frame at time T (seconds)",
               [](const Option &, S text, O *o) { o->time = ReadNumber("--time", text); }}
            .forThePanelToo(),
        Option{"--panel", nullptr, OptionKind::kFlag, kDeveloperGroup,
               "print the camera's settings panel instead of rendering: a new camera's, changed "
               "by the camera settings given",
               [](const Option &, S, O *o) { o->panel = true; }}
            .forThePanelToo(),
        Option{"--module", "FILE", OptionKind::kValue, kDeveloperGroup, "the module file to load",
               [](const Option &, S text, O *o) { o->module = text; }}
            .showingDefault("the one installed beside the renderer, else the one this build made")
            .forThePanelToo(),
        Option{"--host-without", "NAME", OptionKind::kRepeated, kDeveloperGroup,
               "act as a host that lacks the named service, to see how the module copes",
               [](const Option &, S text, O *o) {
                   // Each name must be one of the host's services; repeated names are all kept.
                   const std::vector<std::string> &known = minihost::HostServiceNames();
                   if (std::find(known.begin(), known.end(), text) == known.end()) {
                       std::string names;
                       for (const std::string &name : known) {
                           // Builds the quoted, comma-separated list of known service names for
                           // the error.
                           names += (names.empty() ? "'" : ", '") + name + "'";
                       }
                       throw UsageError("--host-without: the host has no service '" + text +
                                        "' to leave out (it has " + names + ")");
                   }
                   // Appended in the order given, one entry for each --host-without.
                   o->hostWithout.push_back(text);
               }}
            .forThePanelToo(),
    };
    // A reference to the static vector; callers must not keep copies of rows expecting them to
    // share state with it.
    return options;
}

// Appends the range, then the default, in one parenthesis: --samples' help becomes "N x N samples
// per pixel (1 to 16; default 2)".
std::string OptionHelp(const Option &option) {
    std::vector<std::string> notes;
    if (option.limits) {
        notes.push_back(std::to_string(option.limits->lowest) + " to " +
                        std::to_string(option.limits->highest));
    }
    // A shown default takes the place of the parsed one; a row with neither shows no default.
    const std::string &shown =
        option.shownDefault.empty() ? option.defaultValue : option.shownDefault;
    if (!shown.empty()) {
        notes.push_back("default " + shown);
    }
    std::string text = option.help;
    for (size_t i = 0; i < notes.size(); ++i) {
        // The first note opens the parenthesis and the last closes it; a single note gets both.
        text += (i == 0 ? " (" : "; ") + notes[i] + (i + 1 == notes.size() ? ")" : "");
    }
    return text;
}

// An empty result means there is no advice, and RefuseUnknown then looks for the nearest known
// name.
std::string InsteadOf(const std::string &name) {
    for (const NearName &near : kNearNames) {
        if (name == near.name) {
            return near.instead;
        }
    }
    return "";
}
