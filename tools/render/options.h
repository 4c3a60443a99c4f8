#pragma once

#include "colour.h"
#include "footprint.h"
#include "minihost/envelope.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

// The frames of a sequence: FIRST-LAST[:STEP], at --fps frames a second of the host's time.
struct FrameRange {
    int first = 0;
    int last = 0;
    int step = 1;
};

// What the command line asks for, every value already in the units the renderer works in.
struct RenderOptions {
    std::string out = "fisheye.png";
    std::string environment; // empty: the built-in grid sky
    std::string module;
    // The plain values first (--fov, --hshift, --vshift), then the keys in the order given.
    std::vector<ChannelSetting> channels;
    std::optional<double> headingRadians;
    std::optional<double> pitchRadians; // set by --pitch, or by --dome-tilt for its dome
    std::optional<double> bankRadians;
    int width = 512;
    int height = 512;
    std::optional<double> time;
    std::string scene;
    std::string saveScene;
    int samples = 2;
    int threads = 0;         // 0: one per core
    std::optional<int> bits; // unset: the output format's first choice
    std::string compression; // empty: the output format's default
    ColourMode colour = ColourMode::kManaged;
    Filter filter = Filter::kBilinear;
    std::optional<FrameRange> frames;
    std::optional<double> fps; // set only by --fps; sequences default to kDefaultFps
    bool mask = false;
    bool panel = false;
    bool help = false;
    std::vector<std::string> hostWithout;
};

// Defaults used when neither the command line nor a scene sets them: a dome master.
constexpr double kDefaultFovDegrees = 180.0;
constexpr double kDefaultPitchDegrees = -90.0;
constexpr double kDefaultFps = 30.0;
constexpr int kMaxSide = 16384;
constexpr double kMaxPixels = 64.0 * 1024 * 1024;
constexpr int kMaxSamples = 16;
constexpr int kMaxThreads = 256;

// Degrees as the camera and the host take angles.
double Radians(double degrees);

// Reads the command line and nothing else: no file is looked at. Throws UsageError saying
// which argument is wrong and why.
RenderOptions ParseOptions(const std::vector<std::string> &args, const std::string &module);

std::string HelpText();
