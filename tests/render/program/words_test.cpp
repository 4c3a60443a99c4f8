// The renderer in a fulldome artist's words: settings that change nothing say so, domes are
// set as domes, other tools' names work or point to ours, outputs trade time for size, and keys
// ease.

#include "render_fixture.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sys/stat.h>

namespace {

using RenderWordsTest = RenderTest;

// Help as one line, as a person reads it across its wrapped lines.
std::string Flattened(const std::string &text) {
    // Collapses each run of whitespace into one space and drops any leading whitespace, so that
    // "wraps\n    here" reads "wraps here"; trailing whitespace still leaves a single space at the
    // end.
    std::string flat;
    for (char c : text) {
        // The cast keeps std::isspace away from negative char values, which it is not defined for.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!flat.empty() && flat.back() != ' ') {
                flat += ' ';
            }
        } else {
            flat += c;
        }
    }
    return flat;
}

// Gives -1 when stat fails, so two missing files have equal sizes and the EXPECT_NE on sizes below
// catches a run that wrote nothing.
off_t SizeOf(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Each run must exit 0 and print exactly its case's warnings, in order, on stderr: warnings never
// stop the render, and an empty list means stderr must be empty.
TEST_F(RenderWordsTest, SettingsThatChangeNothingSaySo) {
    // Two numbered panoramas of different grey, so "p_####.png" names a sequence whose frames
    // differ; the last two cases use it.
    WriteImageFile(Path("p_0001.png"), Uniform(64, 32, 0.2f), 8);
    WriteImageFile(Path("p_0002.png"), Uniform(64, 32, 0.4f), 8);
    const std::string tilt =
        "TiltAngle is stored and animated by the camera but does not change its image";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> warnings;
    };
    // The two past-the-run messages imply 30 frames a second when no --fps is given: frame 300 is
    // at 300 / 30 = 10 s, and frame 48 at 48 / 30 = 1.6 s.
    const Case cases[] = {
        {{"--key", "TiltAngle=0:0,1:30"}, {tilt}},
        {{"--key", "TiltAngle=0:30", "--key", "TiltDirection=0:10", "--key", "TiltAngle=2:0"},
         {"TiltAngle and TiltDirection are stored and animated by the camera but do not change "
          "its image"}},
        {{"--frames", "1-3", "--out", "f_#.png"},
         {"--frames 1-3 renders frames that are all the same: no channel of the camera is keyed, "
          "nor its rotation, and the panorama is one picture"}},
        {{"--frames", "1-2", "--key", "TiltAngle=0:0,1:30", "--out", "f_#.png"},
         {tilt, "--frames 1-2 renders frames that are all the same: no channel of the camera "
                "that changes its image is keyed, nor its rotation, and the panorama is one "
                "picture"}},
        {{"--time", "1", "--key", "TiltAngle=0:0,1:30"},
         {tilt, "--time 1 changes nothing: no channel of the camera that changes its image is "
                "keyed, nor its rotation"}},
        {{"--frames", "1-3", "--key", "Heading=0:0,1:30", "--out", "f_#.png"}, {}},
        // A key time past the run that is a whole number reads like a frame number.
        {{"--frames", "0-30", "--key", "Heading=0:0,300:30", "--out", "f_#.png"},
         {"--key: a key at 300 s is past the run's last frame, at 1 s: key times are seconds, "
          "and frame 300 is at 10 s"}},
        {{"--time", "2", "--key", "Bank=0:0,48:10,49.5:0"},
         {"--key: a key at 48 s is past the run's last frame, at 2 s: key times are seconds, "
          "and frame 48 is at 1.6 s"}},
        // A keyed image, a single frame, numbered panoramas and movies change from frame to frame.
        {{"--frames", "1-3", "--key", "FOV=0:90,1:180", "--out", "f_#.png"}, {}},
        {{"--frames", "1-1", "--out", "f_#.png"}, {}},
        {{"--frames", "1-2", "--env", "p_####.png", "--out", "f_#.png"}, {}},
        {{"--time", "0.04", "--env", "p_####.png"}, {}},
    };
    for (const Case &c : cases) {
        // The case's words follow these, so a case's own --out f_#.png comes after o.png; Shell
        // runs in the scratch folder, so every relative name lands there.
        std::vector<std::string> args = {"--size", "8x8", "--out", "o.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Shell(Command(args));
        EXPECT_EQ(r.status, 0) << r.err;
        std::string expected;
        for (const std::string &warning : c.warnings) {
            // Every line carries the program's prefix, and the comparison is exact, so one extra
            // or reordered warning fails the case.
            expected += "orvalen-render: warning: " + warning + "\n";
        }
        // Each case has at least two words, so c.args[1] is always in range; the two words name
        // the failing case.
        EXPECT_EQ(r.err, expected) << c.args.front() << " " << c.args[1];
    }
    // Help is flattened so that a phrase wrapped across lines of the help text is still found as
    // one string.
    const std::string help = Flattened(Render({"--help"}).out);
    EXPECT_NE(help.find("TiltDirection and TiltAngle the camera stores and animates but does "
                        "not use for its image"),
              std::string::npos)
        << help;
}

// Each case renders twice, once with its own words and once with the words it should equal, and
// the two files must match byte for byte.
TEST_F(RenderWordsTest, DomesInTheirOwnWords) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> same;
    };
    // An empty `same` renders with the base words alone, so the level-dome case compares against
    // the default.
    const Case cases[] = {
        {{"--dome-tilt", "30"}, {"--pitch", "-60"}},
        {{"--dome-tilt", "0"}, {}}, // a level dome is the default dome master
        {{"--size", "48"}, {"--size", "48x48"}},
        {{"-o", "OUT"}, {"--out", "OUT"}},
        {{"--color", "raw"}, {"--colour", "raw"}},
        {{"--yaw", "20", "--pitch", "0"}, {"--heading", "20", "--pitch", "0"}},
        {{"--roll", "15"}, {"--bank", "15"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.front());
        // A case's words come last, so they win; OUT among them is where the image goes.
        auto run = [&](std::vector<std::string> words, const std::string &out) {
            // A base of 48x40 at 200 degrees; the "--size 48" case overrides it to 48 x 48 by
            // coming later.
            std::vector<std::string> args = {"--size", "48x40", "--fov", "200"};
            // Only the -o case contains OUT; it gets no --out here, so its own spelling is the one
            // that names the file.
            if (std::find(words.begin(), words.end(), "OUT") == words.end()) {
                args.insert(args.end(), {"--out", out});
            }
            std::replace(words.begin(), words.end(), std::string("OUT"), out);
            args.insert(args.end(), words.begin(), words.end());
            const Result r = Shell(Command(args));
            EXPECT_EQ(r.status, 0) << r.err;
            // Slurp gives an empty string when the file was not written, which the check below
            // turns into a failure.
            return Slurp(Path(out));
        };
        const std::string a = run(c.args, "a.png");
        const std::string b = run(c.same, "b.png");
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, b);
    }
    // The first case shows these two settings mean the same view, yet given together they are
    // refused with status 2 rather than one winning.
    const Result both = Render({"--dome-tilt", "30", "--pitch", "-60", "--out", Path("o.png")});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "orvalen-render: --pitch and --dome-tilt both set where the camera "
                        "looks: give one of them\n");
    const std::string help = Flattened(Render({"--help"}).out);
    // Help must name each other tool's spelling and state the pitch sign and which column is
    // ahead.
    for (const char *said :
         {"-o,", "--color", "--yaw", "--roll", "--dome-tilt",
          "the opposite sign of ffmpeg v360's pitch", "centre column is ahead"}) {
        EXPECT_NE(help.find(said), std::string::npos) << said;
    }
}

TEST_F(RenderWordsTest, OtherToolsNamesPointToOurs) {
    struct Case {
        std::string option;
        std::string message;
    };
    const Case cases[] = {
        {"--interp", "unknown option '--interp'; did you mean --filter?"},
        {"-i", "unknown option '-i'; a panorama to look at is --env FILE"},
        {"--input", "unknown option '--input'; a panorama to look at is --env FILE"},
        {"--alpha",
         "unknown option '--alpha'; transparency outside the image circle is --mask alpha"},
        {"--width", "unknown option '--width'; the image's size is --size WxH, or --size N for N x "
                    "N"},
        {"--sampels", "unknown option '--sampels'; did you mean --samples?"},
        {"--heding", "unknown option '--heding'; did you mean --heading?"},
        {"--zoom", "unknown option '--zoom' (see --help)"},
    };
    for (const Case &c : cases) {
        // A "1" follows each option, as if it took a value, so the refusal comes from the name
        // alone.
        const Result r = Render({c.option, "1", "--out", Path("o.png")});
        EXPECT_EQ(r.status, 2) << c.option;
        EXPECT_EQ(r.err, "orvalen-render: " + c.message + "\n");
    }
    // No refused run may leave a file behind, o.png included; Shell removes its own .stdout and
    // .stderr, so those do not count.
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

TEST_F(RenderWordsTest, CompressionTradesTimeForSize) {
    // A picture with detail, so that the compression has something to do.
    const std::string coded = DirectionCodedPanorama();
    struct Case {
        const char *out;
        const char *compression; // against the format's default
        bool smaller;
        bool lossless;
    };
    const Case cases[] = {
        {"c.png", "zip:9", true, true},  {"c.exr", "piz", false, true},
        {"c.exr", "none", false, true},  {"c.tif", "lzw", false, true},
        {"c.tif", "none", false, true},  {"c.jpg", "jpeg:40", true, false},
        {"c.png", "zip:0", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.out) + " " + c.compression);
        const std::vector<std::string> common = {"--env", coded, "--size", "96x96", "--pitch", "0"};
        std::vector<std::string> plain = common, chosen = common;
        // The baseline is the same render in the same format without --compression, named with a
        // leading "d", e.g. "dc.png".
        plain.insert(plain.end(), {"--out", Path(std::string("d") + c.out)});
        chosen.insert(chosen.end(), {"--compression", c.compression, "--out", Path(c.out)});
        ASSERT_EQ(Render(plain).status, 0);
        const Result r = Render(chosen);
        ASSERT_EQ(r.status, 0) << r.err;
        const off_t before = SizeOf(Path(std::string("d") + c.out)), after = SizeOf(Path(c.out));
        // Every chosen compression must change the file's size from the format's default; only
        // cases marked smaller must also shrink it.
        EXPECT_NE(before, after);
        if (c.smaller) {
            EXPECT_LT(after, before);
        }
        const Image a = ReadImageFile(Path(std::string("d") + c.out));
        const Image b = ReadImageFile(Path(c.out));
        // Lossless settings must read back to the default's pixels; jpeg:40 must read back
        // different ones.
        if (c.lossless) {
            EXPECT_EQ(a.pixels, b.pixels);
        } else {
            EXPECT_NE(a.pixels, b.pixels);
        }
    }
    struct Refused {
        const char *out;
        const char *compression;
        const char *message;
    };
    const Refused refused[] = {
        {"r.hdr", "zip", "--compression: .hdr offers no choice of compression"},
        {"r.png", "lzw", "--compression: .png offers zip[:0-9], not 'lzw'"},
        {"r.exr", "zip:10", "--compression: 'zip:10' is not zip[:1-9] for .exr"},
        {"r.tif", "lzw:3", "--compression: 'lzw:3' is not lzw for .tif"},
        {"r.exr", "dwaa:fast", "--compression: 'dwaa:fast' is not dwaa[:1-1000] for .exr"},
    };
    for (const Refused &c : refused) {
        // Each refusal exits 2 with one exact message naming the format and what it accepts.
        const Result r = Render({"--compression", c.compression, "--out", Path(c.out)});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("orvalen-render: ") + c.message + "\n");
    }
}

TEST_F(RenderWordsTest, ASmoothKeyEasesAndItsSceneKeepsIt) {
    // FOV from 90 to 180 degrees over two seconds: a quarter of the way, linear is at 112.5,
    // smooth at 90 + 90 (3/16 - 2/64) = 104.0625.
    struct Case {
        const char *key;
        const char *shown;
    };
    // Two seconds at a time of 0.5 s is t = 0.25; smoothstep 3t² − 2t³ gives 0.15625, and 90 + 90
    // × 0.15625 = 104.0625, which the panel prints as 104.062.
    const Case cases[] = {
        {"FOV=0:90,2:180", "Vertical FOV:       112.5 degrees"},
        {"FOV=0:90:linear,2:180", "Vertical FOV:       112.5 degrees"},
        {"FOV=0:90:smooth,2:180", "Vertical FOV:       104.062 degrees"},
    };
    for (const Case &c : cases) {
        // With --panel and no --out the run prints the camera's values at 0.5 s; the unmarked key
        // must ease as linear does.
        const Result r = Render({"--panel", "--key", c.key, "--time", "0.5"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.key << "\n" << r.out;
    }
    // An ease that is neither linear nor smooth is refused with status 2.
    const Result wrong = Render({"--key", "FOV=0:90:eased", "--out", Path("o.png")});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, "orvalen-render: --key: 'eased' is not linear or smooth\n");

    const std::vector<std::string> common = {"--size", "32x32", "--time", "0.5"};
    std::vector<std::string> first = {
        "--key", "FOV=0:90:smooth,2:180", "--save-scene", Path("s.scene"), "--out", Path("a.png")};
    first.insert(first.end(), common.begin(), common.end());
    ASSERT_EQ(Render(first).status, 0);
    // The saved scene must record the ease as a word ending a line.
    EXPECT_NE(Slurp(Path("s.scene")).find(" smooth\n"), std::string::npos);
    std::vector<std::string> second = {"--scene", Path("s.scene"), "--out", Path("b.png")};
    second.insert(second.end(), common.begin(), common.end());
    ASSERT_EQ(Render(second).status, 0);
    // Rendered from the scene at the same time, the image must equal the one from the key, so the
    // scene keeps the smooth ease and not just the key values.
    EXPECT_EQ(Slurp(Path("a.png")), Slurp(Path("b.png")));
}

} // namespace
