#pragma once

// The renderer's command line: what it asks for, each value in the units the renderer works in
// and every default settled, so that no later step applies a default of its own.

#include "base/colour.h"
#include "base/filter.h"
#include "base/frame_rate.h"
#include "map/render_settings.h"
#include "minihost/envelope.h"
#include "sphere/projections.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct MovieCodec;

// A command line the renderer cannot act on; main answers it with exit status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A value for one of the camera's channels in the camera's own units (radians, fractions of the
// film), as the host's parameter service takes it: a plain value, or a key at a time.
struct ChannelSetting {
    std::string channel;
    std::optional<double> keyTime; // seconds; unset for the plain value
    double value;
    minihost::KeyShape keyShape = minihost::KeyShape::kLinear; // how the value leaves the key
};

// A key on one of the camera item's rotation axes (heading, pitch, bank, in the order of
// minihost::kRotationAxisNames), which the host animates and hands the camera as its axes.
struct RotationKey {
    int axis = 0;
    double time = 0.0; // seconds
    double radians = 0.0;
    minihost::KeyShape keyShape = minihost::KeyShape::kLinear;
};

// The frames of a sequence: FIRST-LAST[:STEP], at --fps frames a second of the host's time. An
// open range (FIRST-) runs to the input's last frame, "all" from its first to its last.
struct FrameRange {
    int first = 0;
    std::optional<int> last; // unset: the input's last
    int step = 1;
    bool all = false; // from the input's first frame: 0 of a movie, a sequence's first file
};

// "1-24", "3-7:2", "5-" or "all", as --frames gives a range.
std::string RangeText(const FrameRange &range);

// Throws UsageError for a range that ends before it begins or holds more frames than a run
// renders; text is how the range was given.
void CheckFrameCount(const std::string &text, const FrameRange &range);

// What the command line asks for. The members an option sets with a default hold that default
// when it is not given (see the option table); the optional ones are unset when not given.
struct RenderOptions {
    std::string out;
    std::string environment; // empty: the built-in grid sky
    PanoramaForm form;       // how --env's pictures cover the sphere
    std::string module;
    // The plain values first (--fov, --hshift, --vshift), then the keys in the order given.
    std::vector<ChannelSetting> channels;
    std::optional<double> headingRadians;
    std::optional<double> pitchRadians; // set by --pitch, or by --dome-tilt for its dome
    std::optional<double> bankRadians;
    std::vector<RotationKey> rotationKeys; // in the order given; they win over the plain angles
    int width = 0;
    int height = 0;
    std::optional<double> time;
    std::string scene;
    std::string saveScene;
    int samples = 0;
    int threads = 0;
    std::optional<int> bits; // unset: the output format's first choice
    std::string compression; // empty: the output format's default
    ColourMode colour = ColourMode::kManaged;
    Filter filter = Filter::kBilinear;
    std::optional<FrameRange> frames;
    FrameRate fps;
    // Unset: a frame of 180 degrees or less, a dome master, is masked black, a wider one not.
    std::optional<Mask> mask;
    bool skipExisting = false;         // frames whose output file exists are not rendered again
    const MovieCodec *codec = nullptr; // a movie output's, as --codec names it
    bool noAudio = false;              // a movie output leaves the panorama movie's sound out
    // The panorama movie's streams --map picks, by their place among the movie's streams of
    // their kind; unset: the ones ffmpeg's command line picks.
    std::optional<int> videoStream;
    std::optional<int> soundStream;
    bool panel = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> hostWithout;
    std::vector<std::string> given; // the options given, by their names in --help
    // What reading the command line has to tell (a rate read as NTSC's), said once before the
    // runs are planned.
    std::vector<std::string> notes;
    bool oneEye = false; // a run of EyeRuns, --out's {eye} place filled with its eye's name

    bool isGiven(const std::string &name) const;
};

// The place in --out's name that each eye of a stereo panorama fills with "left" or "right".
constexpr const char *kEyePlace = "{eye}";

// The runs a command line makes: itself, or for a stereo panorama one an eye, each reading its
// eye's half and writing the files --out names with the eye's name in its {eye} place.
std::vector<RenderOptions> EyeRuns(const RenderOptions &options);

// The camera's defaults for a render, applied through the host when neither the command line
// nor a scene sets them: a dome master.
constexpr double kDefaultFovDegrees = 180.0;
constexpr double kDefaultPitchDegrees = -90.0;

// Reads the command line and nothing else: no file is looked at, and the rules between options
// are the plan's (option_rules.h). Throws UsageError saying which argument is wrong and why.
RenderOptions ParseOptions(const std::vector<std::string> &args, const std::string &module);

std::string HelpText();
// What --version prints: the renderer's name and version.
std::string VersionText();

// The options as a Markdown table, for the README: each option, its value, what it does, its
// range and its default.
std::string OptionTable();
