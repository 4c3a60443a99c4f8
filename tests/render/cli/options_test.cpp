// The command line read in process: each option's value in the renderer's units, the defaults
// from the option table, and every usage error in the renderer's words.

#include "cli/option_rows.h"
#include "cli/options.h"
#include "plan/option_rules.h"
#include "usage_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Converts the degree values given on the command line into the radians the options hold.
const double kDegree = M_PI / 180.0;

// "module.p" is the module path used when none is given, so NothingGivenIsTheTablesDefaults can
// check it.
RenderOptions Parse(const std::vector<std::string> &args) {
    // The rules of the command line alone are checked as it is read.
    RenderOptions options = ParseOptions(args, "module.p");
    // With no plan, only rules about the command line by itself are applied; rules that need the
    // inputs are not checked here.
    CheckOptionRules(options, nullptr);
    return options;
}

// Parsing an empty command line gives the option table's defaults.
TEST(Options, NothingGivenIsTheTablesDefaults) {
    const RenderOptions o = Parse({});
    EXPECT_EQ(o.out, "fisheye.png");
    // Width and height of 0 mean unset.
    EXPECT_EQ(o.width, 0) << "the plan sizes the image from the panorama";
    EXPECT_EQ(o.height, 0);
    EXPECT_EQ(o.samples, 2);
    // The default thread count depends on the machine, so only its floor is checked.
    EXPECT_GE(o.threads, 1);
    EXPECT_EQ(o.fps, (FrameRate{30, 1}));
    EXPECT_EQ(o.colour, ColourMode::kManaged);
    EXPECT_EQ(o.filter, Filter::kBilinear);
    EXPECT_EQ(o.module, "module.p");
    EXPECT_TRUE(o.environment.empty());
    EXPECT_TRUE(o.channels.empty());
    // Every optional field is left empty when its option is absent.
    EXPECT_FALSE(o.frames || o.time || o.bits || o.pitchRadians || o.mask || o.panel);
}

TEST(Options, ValuesInTheRenderersUnits) {
    // A single command line mixes separate-value and "=" forms.
    const RenderOptions o =
        Parse({"-o",          "x.exr",       "--size", "300x200",
               "--samples=4", "--threads",   "3",      "--fov",
               "90",          "--hshift",    "0.25",   "--yaw",
               "10",          "--dome-tilt", "30",     "--roll",
               "-5",          "--color",     "raw",    "--filter",
               "bicubic",     "--frames",    "2-10:4", "--fps",
               "24",          "--mask",      "--key",  "VShift=1:0.5:smooth,2:0",
               "--bits",      "16"});
    EXPECT_EQ(o.out, "x.exr");
    EXPECT_EQ(o.width, 300);
    EXPECT_EQ(o.height, 200);
    EXPECT_EQ(o.samples, 4);
    EXPECT_EQ(o.threads, 3);
    EXPECT_EQ(o.fps, (FrameRate{24, 1}));
    EXPECT_EQ(*o.bits, 16);
    EXPECT_EQ(o.colour, ColourMode::kRaw);
    EXPECT_EQ(o.filter, Filter::kBicubic);
    // Here --mask is followed by --key, which must not be taken as the mask's value.
    EXPECT_EQ(o.mask, Mask::kAlpha) << "--mask alone keeps meaning transparency";
    // The mask's words, and --mask alone wherever it stands.
    struct MaskCase {
        std::vector<std::string> args;
        Mask mask;
    };
    // A later --mask overrides an earlier one, and a bare --mask means alpha whether it comes
    // first, last or between options.
    for (const MaskCase &c :
         {MaskCase{{"--mask", "black"}, Mask::kBlack}, MaskCase{{"--mask=none"}, Mask::kNone},
          MaskCase{{"--mask", "alpha", "--out", "a.png"}, Mask::kAlpha},
          MaskCase{{"--out", "a.png", "--mask"}, Mask::kAlpha},
          MaskCase{{"--mask", "none", "--mask"}, Mask::kAlpha}}) {
        EXPECT_EQ(Parse(c.args).mask, c.mask) << c.args.front() << " " << c.args.back();
    }
    EXPECT_NEAR(*o.headingRadians, 10 * kDegree, 1e-12);
    // A dome tilt of 30 degrees becomes a pitch of -60 degrees.
    EXPECT_NEAR(*o.pitchRadians, -60 * kDegree, 1e-12) << "a dome tilted 30 degrees";
    EXPECT_NEAR(*o.bankRadians, -5 * kDegree, 1e-12);
    ASSERT_TRUE(o.frames);
    EXPECT_EQ(o.frames->first, 2);
    EXPECT_EQ(o.frames->last, 10);
    EXPECT_EQ(o.frames->step, 4);
    // Angles in radians, shifts as they are; the plain values before the keys.
    ASSERT_EQ(o.channels.size(), 4u);
    EXPECT_EQ(o.channels[0].channel, "FOV");
    EXPECT_NEAR(o.channels[0].value, M_PI / 2, 1e-12);
    EXPECT_FALSE(o.channels[0].keyTime);
    EXPECT_EQ(o.channels[1].channel, "HShift");
    EXPECT_EQ(o.channels[1].value, 0.25);
    EXPECT_EQ(o.channels[2].channel, "VShift");
    EXPECT_EQ(*o.channels[2].keyTime, 1.0);
    EXPECT_EQ(o.channels[2].keyShape, minihost::KeyShape::kSmooth);
    EXPECT_EQ(*o.channels[3].keyTime, 2.0);
    EXPECT_EQ(o.channels[3].keyShape, minihost::KeyShape::kLinear);
    // Rates as ffmpeg writes them, kept exact; ranges open at their end, or all of the input.
    struct Rate {
        const char *given;
        FrameRate rate;
    };
    // Fractions are reduced (48/2 to 24/1), decimals become exact fractions (29.96 to 749/25, 12.5
    // to 25/2), and ntsc, film and pal are names for rates; none of these produce a note.
    for (const Rate &r :
         {Rate{"30000/1001", {30000, 1001}}, Rate{"ntsc", {30000, 1001}}, Rate{"film", {24, 1}},
          Rate{"pal", {25, 1}}, Rate{"2997/100", {2997, 100}}, Rate{"48/2", {24, 1}},
          Rate{"29.9", {299, 10}}, Rate{"25.00", {25, 1}}, Rate{"29.96", {749, 25}},
          Rate{"12.5", {25, 2}}}) {
        const RenderOptions o = Parse({"--fps", r.given, "--frames", "0-1"});
        EXPECT_EQ(o.fps, r.rate) << r.given;
        EXPECT_TRUE(o.notes.empty()) << r.given;
    }
    // The NTSC rates as people type them are the exact rates, with a note saying how to ask
    // for the decimal itself.
    struct Ntsc {
        const char *given;
        FrameRate rate;
        const char *exactly;
    };
    // Each common NTSC decimal maps to N/1001; for example 23.976 gives 24000/1001, with a note
    // that 23976/1000 would request the decimal exactly.
    for (const Ntsc &r :
         {Ntsc{"23.976", {24000, 1001}, "23976/1000"}, Ntsc{"23.98", {24000, 1001}, "2398/100"},
          Ntsc{"29.97", {30000, 1001}, "2997/100"}, Ntsc{"29.970", {30000, 1001}, "29970/1000"},
          Ntsc{"47.952", {48000, 1001}, "47952/1000"}, Ntsc{"59.94", {60000, 1001}, "5994/100"},
          Ntsc{"119.88", {120000, 1001}, "11988/100"}}) {
        const RenderOptions o = Parse({"--fps", r.given, "--frames", "0-1"});
        EXPECT_EQ(o.fps, r.rate) << r.given;
        ASSERT_EQ(o.notes.size(), 1u) << r.given;
        EXPECT_EQ(o.notes[0], std::string("--fps ") + r.given + " is read as the NTSC rate " +
                                  std::to_string(r.rate.num) +
                                  "/1001, as cameras and editors mean it; --fps " + r.exactly +
                                  " would be exactly " + r.given);
    }
    // An open range such as "7-" has no last frame, and "all" selects the whole input.
    const RenderOptions open = Parse({"--frames", "7-:2"});
    EXPECT_EQ(open.frames->first, 7);
    EXPECT_FALSE(open.frames->last);
    EXPECT_EQ(open.frames->step, 2);
    EXPECT_TRUE(Parse({"--frames", "all"}).frames->all);
    // Streams as ffmpeg's -map names them, with or without the input's number.
    const RenderOptions mapped = Parse({"--map", "v:1", "--map", "0:a:2"});
    EXPECT_EQ(mapped.videoStream, 1);
    EXPECT_EQ(mapped.soundStream, 2);
    // The last of a value given twice counts; N is N x N.
    const RenderOptions twice = Parse({"--size", "8", "--size", "64", "--out=a.png"});
    EXPECT_EQ(twice.width, 64);
    EXPECT_EQ(twice.height, 64);
    EXPECT_EQ(twice.out, "a.png");
}

// Each case pairs an argument list with the exact usage error it must produce. A following option
// is never taken as a value, an empty height in "4x" is reported as not a whole number, hex and
// overflowing numbers are refused, duplicate key times are refused for channels and item axes
// alike, and unknown options get a close option name or a pointer to the option that does the job.
TEST(Options, EveryUsageErrorSaysWhatIsWrong) {
    ExpectUsageErrors(
        Parse,
        {
            {{"--out"}, "--out needs a value"},
            {{"--out", "--size", "4"}, "--out needs a value"},
            {{"--out="}, "--out needs a file name"},
            {{"--env", ""}, "--env needs a file name"},
            {{"--fov="}, "--fov needs a value"},
            {{"--mask=1"}, "--mask: '1' is not black, alpha or none"},
            {{"--mask", "white"}, "--mask: 'white' is not black, alpha or none"},
            {{"--mask="}, "--mask needs a value"},
            {{"--mask", ""}, "--mask needs a value"},
            {{"--samples", "0"}, "--samples: 0 is outside 1 to 16"},
            {{"--samples", "2.5"}, "--samples: '2.5' is not a whole number"},
            {{"--threads", "257"}, "--threads: 257 is outside 1 to 256"},
            {{"--size", "0"}, "--size: 0 is outside 1 to 16384"},
            {{"--size", "4x"}, "--size: '' is not a whole number"},
            {{"--size", "4y4"},
             "--size: '4y4' is not WIDTHxHEIGHT, e.g. 1024x1024, or N for N x N"},
            {{"--size", "10000x10000"}, "--size: 10000x10000 is more than 64 mega-pixels"},
            {{"--fov", "0x10"}, "--fov: '0x10' is not a finite decimal number"},
            {{"--time", "1e400"}, "--time: '1e400' is not a finite decimal number"},
            {{"--fps", "0", "--frames", "0-1"},
             "--fps: '0' is not a rate more than 0, such as 25, 29.97, 30000/1001 or ntsc"},
            {{"--fps", "30000/0"}, "--fps: '30000/0' is not a rate more than 0"},
            {{"--fps", "fast"}, "--fps: 'fast' is not a rate more than 0"},
            {{"--frames", "5-2"}, "--frames: 5-2 ends before it begins"},
            {{"--frames", "0-200000"}, "--frames: 0-200000 is more than 100000 frames"},
            {{"--map", "s:0"}, "--map: 's:0' is not v:N (the Nth video stream) or a:N"},
            {{"--map", "v:x"}, "--map: 'x' is not a whole number"},
            {{"--frames", "0-10:0"}, "--frames: the step '0' of 0-10:0 is not a whole number"},
            {{"--frames", "3"}, "--frames: '3' is not FIRST-LAST, FIRST-LAST:STEP, FIRST- or all"},
            {{"--colour", "wrong"}, "--colour: 'wrong' is not managed or raw"},
            {{"--filter", "nearest"}, "--filter: 'nearest' is not bilinear or bicubic"},
            {{"--key", "Foo=0:1"},
             "--key: 'Foo' is no channel of the camera (FOV, HShift, VShift, TiltDirection, "
             "TiltAngle) nor an axis of its item (Heading, Pitch, Bank)"},
            {{"--key", "Heading=0"}, "--key: '0' is not TIME:VALUE or TIME:VALUE:SHAPE"},
            {{"--key", "Bank=0:1:wobble"}, "--key: 'wobble' is not linear or smooth"},
            {{"--key", "FOV=0:1:wobble"}, "--key: 'wobble' is not linear or smooth"},
            {{"--key", "FOV"}, "--key: 'FOV' is not NAME=TIME:VALUE,TIME:VALUE..."},
            {{"--pitch", "1", "--dome-tilt", "3"},
             "--pitch and --dome-tilt both set where the camera looks: give one of them"},
            {{"--time", "1", "--frames", "0-2"},
             "--time and --frames both set the time: give one of them"},
            {{"--panel", "--out", "x.png", "--size", "4"},
             "--panel prints the settings panel and renders nothing, so --out, --size would have "
             "no effect"},
            {{"--sampels", "4"}, "unknown option '--sampels'; did you mean --samples?"},
            {{"--interp", "linear"}, "unknown option '--interp'; did you mean --filter?"},
            {{"-i", "x"}, "unknown option '-i'; a panorama to look at is --env FILE"},
            {{"--nothing-like-it"}, "unknown option '--nothing-like-it' (see --help)"},
            {{"stray"},
             "orvalen-render takes no arguments other than options, and 'stray' is none (for a "
             "panorama to look at, --env stray; see --help)"},
            {{"--host-without", "nope"}, "--host-without: the host has no service 'nope'"},
            {{"--key", "FOV=0:90,0:180"},
             "--key: FOV has two keys at 0 s; give one value for each time"},
            {{"--key", "HShift=1:0", "--key", "HShift=1:0.5"}, "--key: HShift has two keys at 1 s"},
            // One rule for every keyed value: the item's axes too.
            {{"--key", "Heading=0:0,0:90"}, "--key: Heading has two keys at 0 s"},
            {{"--key", "Pitch=2:0", "--key", "Pitch=2:-90"}, "--key: Pitch has two keys at 2 s"},
            {{"--key", "Bank=1:5:smooth,1:5"}, "--key: Bank has two keys at 1 s"},
            // One letter is no likeness: ffmpeg's and make's habits get the option that does
            // the job, or nothing.
            {{"-v"}, "unknown option '-v' (see --help)"},
            {{"-s", "64"}, "unknown option '-s'; the image's size is --size WxH"},
            {{"-y"}, "unknown option '-y'; outputs are always replaced"},
            {{"-j", "2"}, "unknown option '-j'; render threads are --threads N"},
            {{"-t", "2"}, "unknown option '-t'; a time is --time T"},
            {{"-f", "png"}, "unknown option '-f'; the output's format follows its name"},
            {{"-q"}, "unknown option '-q' (see --help)"},
            {{"--quality", "90"},
             "unknown option '--quality'; JPEG's quality is --compression jpeg:Q, such as jpeg:90"},
        });
    // UsageErrorOf returns an empty string when parsing succeeds, so this combination of --fps and
    // a numbered panorama is accepted.
    EXPECT_EQ(UsageErrorOf(Parse, {"--fps", "24", "--env", "p_####.png"}), "")
        << "a still of numbered panoramas reads by --fps";
    EXPECT_TRUE(Parse({"--help"}).help);
}

// The help says each option's range and default as its row holds them.
// The README's table of options is the one the option table makes.
TEST(Options, TheReadmesTableIsTheOptionTable) {
    // Reads the whole README and requires the table generated by OptionTable to appear in it
    // verbatim; on failure, the message prints the table the README should contain.
    std::ifstream readme(ORVALEN_README_PATH);
    std::stringstream text;
    text << readme.rdbuf();
    EXPECT_NE(text.str().find(OptionTable()), std::string::npos)
        << "the README's option table is not the table's; it should read:\n"
        << OptionTable();
}

} // namespace
