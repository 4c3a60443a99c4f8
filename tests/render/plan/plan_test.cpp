// The plan made from the options before anything is loaded: each frame's time, the file it
// reads and the file it goes to, the output's format, and the refusals of what cannot be
// written.

#include "cli/options.h"
#include "files_in.h"
#include "image_files.h"
#include "plan/numbered_names.h"
#include "plan/plan.h"
#include "render_fixture.h"
#include "usage_errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// With a size given, the plan opens no panorama to size the image from.
std::vector<std::string> Sized(std::vector<std::string> args) {
    // The size goes at the end, so args[1] is still the value of the first option given. The still
    // test relies on this when it puts the folder in front of it.
    args.insert(args.end(), {"--size", "16"});
    return args;
}

// This uses MakePlan without a scene time. Tests that need the scene's time call MakePlan with a
// second argument instead.
RenderPlan PlanOf(const std::vector<std::string> &args) {
    return MakePlan(ParseOptions(Sized(args), "module.p"));
}

// A folder of files named so, each holding one byte: what the plan checks is there.
std::string FolderWith(const std::string &what, const std::vector<std::string> &names) {
    // The process id keeps this folder apart from other runs. Emptying it first clears anything
    // left by an earlier run, so only the named files are there.
    const std::string folder =
        ::testing::TempDir() + "orvalen_plan_" + what + "_" + std::to_string(getpid());
    EXPECT_EQ(system(("rm -rf " + folder + " && mkdir -p " + folder).c_str()), 0);
    for (const std::string &name : names) {
        std::ofstream(folder + "/" + name) << "x";
    }
    return folder;
}

TEST(Plan, ASequencesFramesEachHaveTheirTimeInputAndOutput) {
    // Files exist only for frames 3, 6 and 9, which are exactly the frames of 3-9:3. The plan
    // therefore finds every panorama it needs.
    const std::string in = FolderWith("times", {"p_0003.png", "p_0006.png", "p_0009.png"});
    const RenderPlan plan = PlanOf(
        {"--env", in + "/p_####.png", "--frames", "3-9:3", "--fps", "24", "--out", "o_%03d.exr"});
    EXPECT_EQ(plan.input, InputKind::kNumbered);
    EXPECT_EQ(plan.outputs.format.plugin, "openexr");
    EXPECT_EQ(plan.outputs.bits, 16) << "EXR's first choice";
    ASSERT_EQ(plan.frames.size(), 3u);
    const int numbers[] = {3, 6, 9};
    for (size_t i = 0; i < 3; ++i) {
        const PlannedFrame &frame = plan.frames[i];
        const int n = numbers[i];
        EXPECT_EQ(*frame.number, n);
        // A frame's time is its number over the rate. For example, frame 6 at 24 frames a second
        // is 0.25 s.
        EXPECT_DOUBLE_EQ(frame.time, n / 24.0);
        char file[32], out[32];
        // The input's #### pads to four digits, like %04d, while the output pads to three. So
        // frame 6 reads p_0006.png and writes o_006.exr.
        std::snprintf(file, sizeof file, "/p_%04d.png", n);
        std::snprintf(out, sizeof out, "o_%03d.exr", n);
        EXPECT_EQ(plan.inputs.frames[i].files, std::vector<std::string>{in + file});
        EXPECT_EQ(plan.outputs.files[i], out);
    }
    // Frames on standard output follow each other there.
    const RenderPlan piped = PlanOf({"--frames", "0-1", "--out", "tif:-"});
    EXPECT_EQ(piped.outputs.files[1], "tif:-");
    EXPECT_EQ(piped.outputs.format.extension, "tif");
    EXPECT_EQ(piped.input, InputKind::kSky);
    EXPECT_TRUE(piped.inputs.frames[1].files.empty());
}

TEST(Plan, AStillTakesItsTimeFromTheSceneUnlessGivenOne) {
    struct Case {
        std::vector<std::string> args;
        double sceneTime;
        double time;
        const char *in;
    };
    const std::string in =
        FolderWith("stills", {"pano.exr", "p_0015.png", "p_0012.png", "p_03.png"});
    // With no --fps the plan counts 30 frames a second. So 0.5 s is frame 15 and reads p_0015.png,
    // and at 24 frames a second it is frame 12. The last case takes the scene's 0.1 s, which is
    // frame 3, and reads p_03.png.
    const Case cases[] = {
        {{"--env", "pano.exr"}, 2.5, 2.5, "pano.exr"},
        {{"--env", "pano.exr", "--time", "1"}, 2.5, 1.0, "pano.exr"},
        // A still of numbered panoramas reads the file of the frame at its time.
        {{"--env", "p_####.png", "--time", "0.5"}, 7.0, 0.5, "p_0015.png"},
        {{"--env", "p_####.png", "--time", "0.5", "--fps", "24"}, 7.0, 0.5, "p_0012.png"},
        {{"--env", "p_%02d.png"}, 0.1, 0.1, "p_03.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1] + " at " + std::to_string(c.sceneTime));
        std::vector<std::string> args = Sized(c.args);
        // args[1] is the --env value, and the folder is put in front of it.
        args[1] = in + "/" + args[1];
        // The second argument is the scene's time, and it counts only where no --time is given.
        const RenderPlan plan = MakePlan(ParseOptions(args, "module.p"), c.sceneTime);
        ASSERT_EQ(plan.frames.size(), 1u);
        EXPECT_EQ(plan.frames[0].time, c.time);
        EXPECT_EQ(plan.inputs.frames[0].files, std::vector<std::string>{in + "/" + c.in});
        // A still has no frame number, even when its panorama is numbered.
        EXPECT_FALSE(plan.frames[0].number);
    }
    EXPECT_EQ(PlanOf({"--env", "pano.exr"}).input, InputKind::kStill);
}

TEST(Plan, WhatCannotBeWrittenIsRefused) {
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    const std::string scratch = ::testing::TempDir() + "orvalen_plan_" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p " + scratch).c_str()), 0);
    // These two files exist so that the clashes are checked against real files. The cube's faces
    // are never made, and those cases are refused all the same.
    std::ofstream(scratch + "/pano.png") << "x";
    std::ofstream(scratch + "/p_0001.png") << "x";
    // The permitted --bits follow the format, and the name's ending is read without regard to
    // case, as X.PNG shows. A path through ./ still meets the file --env reads, as does frame 7's
    // name for a numbered --env. --save-scene is checked against the inputs like --out.
    ExpectUsageErrors(
        PlanOf,
        {
            {{"--out", "x.gif"},
             "--out: x.gif: the name does not say which format to write (end it in .png, .jpg, "
             ".tif, .exr, .hdr, .dpx, .mp4, .mov or .mkv)"},
            {{"--out", "x.jpg", "--bits", "16"}, "--bits: 16 is not 8 for .jpg"},
            {{"--out", "X.PNG", "--bits", "12"}, "--bits: 12 is not 8 or 16 for .PNG"},
            {{"--out", "exr:-", "--bits", "8"}, "--bits: 8 is not 16 or 32 for .exr"},
            {{"--compression", "zip:12"}, "--compression: 'zip:12' is not zip[:0-9] for .png"},
            {{"--out", "x.tif", "--compression", "foo"},
             "--compression: .tif offers none, lzw, zip[:1-9] or packbits, not 'foo'"},
            {{"--out", "x.hdr", "--compression", "zip"},
             "--compression: .hdr offers no choice of compression"},
            {{"--frames", "0-2", "--out", "x.png"},
             "--out: with --frames the name needs a place for the frame number, as in "
             "dome.####.png or dome.%04d.png"},
            {{"--env", scratch + "/pano.png", "--out", scratch + "/./pano.png"}, "--out /"},
            {{"--env", scratch + "/p_####.png", "--out", scratch + "/p_0007.png"}, "--out /"},
            {{"--out", "a.png", "--save-scene", "a.png"},
             "--out and --save-scene name the same file"},
            // A cube map's six files are read like any other: no output may be one of them,
            // there or not yet.
            {{"--env", scratch + "/sky_{face}.png", "--env-projection", "cube", "--out",
              scratch + "/sky_front.png"},
             "--out /"},
            {{"--env", scratch + "/sky_{face}.png", "--env-projection", "cube", "--out", "o.png",
              "--save-scene", scratch + "/sky_left.png"},
             "--save-scene /"},
            {{"--env", scratch + "/q_{f}_#.png", "--env-projection", "cube", "--frames", "0-1",
              "--out", scratch + "/q_r_#.png"},
             "--out /"},
            // One place for the frame number, as ffmpeg's names have.
            {{"--frames", "0-1", "--out", "b_%04d_%04d.png"},
             "--out b_%04d_%04d.png has 2 places for the frame number; give one (%% is a percent "
             "sign)"},
            {{"--frames", "0-1", "--out", "a_%%04d.png"},
             "--out: with --frames the name needs a place for the frame number"},
        });
    // Here only the part of the refusal that says why is looked for.
    EXPECT_NE(UsageErrorOf(PlanOf, {"--env", scratch + "/pano.png", "--out", scratch + "/pano.png"})
                  .find("names the file --env reads; writing it would destroy it"),
              std::string::npos);
    ASSERT_EQ(system(("rm -rf " + scratch).c_str()), 0);
}

// The files a sequence reads are never written, whatever names lead to them.
TEST(Plan, NoFrameWritesAFileAFrameReads) {
    const std::string scratch =
        ::testing::TempDir() + "orvalen_plan_links_" + std::to_string(getpid());
    ASSERT_EQ(system(("rm -rf " + scratch + " && mkdir -p " + scratch + "/shots").c_str()), 0);
    // For n from 1 to 3, in_000n.png is a symbolic link to shots/o_000n.png and hard_000n.png is a
    // hard link to it. in_0004.png to in_0006.png are plain files.
    for (int n = 1; n <= 3; ++n) {
        const std::string number = "000" + std::to_string(n);
        std::ofstream(scratch + "/shots/o_" + number + ".png") << "x";
        std::ofstream(scratch + "/in_000" + std::to_string(n + 3) + ".png") << "x";
        ASSERT_EQ(symlink(("shots/o_" + number + ".png").c_str(),
                          (scratch + "/in_" + number + ".png").c_str()),
                  0);
        ASSERT_EQ(link((scratch + "/shots/o_" + number + ".png").c_str(),
                       (scratch + "/hard_" + number + ".png").c_str()),
                  0);
    }
    // Each case reaches a shots file through a link, or through a path with .. and ., and is
    // refused. In the last case, 0.1 s at 30 frames a second is frame 3, which reads in_0003.png,
    // the link to o_0003.png.
    ExpectUsageErrors(PlanOf, {
                                  {{"--env", scratch + "/in_####.png", "--frames", "1-3", "--out",
                                    scratch + "/shots/o_####.png"},
                                   "--out "},
                                  {{"--env", scratch + "/hard_####.png", "--frames", "1-3", "--out",
                                    scratch + "/shots/o_####.png"},
                                   "--out "},
                                  {{"--env", scratch + "/in_####.png", "--frames", "1-3", "--out",
                                    scratch + "/shots/../shots/./o_####.png"},
                                   "--out "},
                                  {{"--env", scratch + "/in_####.png", "--time", "0.1", "--out",
                                    scratch + "/shots/o_0003.png"},
                                   "--out "},
                              });
    // The refusal says that the output names a file the sequence reads. Below, frames 4 and 5 read
    // the plain files in_0004.png and in_0005.png, so writing o_0004.png and o_0005.png is
    // accepted. Likewise, in_#####.png pads to five digits, as in in_00001.png, a name that no
    // four-digit input can have.
    EXPECT_NE(UsageErrorOf(PlanOf, {"--env", scratch + "/in_####.png", "--frames", "1-3", "--out",
                                    scratch + "/shots/o_####.png"})
                  .find("names a file --env reads; writing it would destroy it"),
              std::string::npos);
    // Frames that read other files may write there.
    EXPECT_EQ(UsageErrorOf(PlanOf, {"--env", scratch + "/in_####.png", "--frames", "4-5", "--out",
                                    scratch + "/shots/o_####.png"}),
              "");
    // A name padded wider never meets the panoramas' names.
    EXPECT_EQ(UsageErrorOf(PlanOf, {"--env", scratch + "/in_####.png", "--frames", "1-3", "--out",
                                    scratch + "/in_#####.png"}),
              "");
    ASSERT_EQ(system(("rm -rf " + scratch).c_str()), 0);
}

TEST(Plan, AStillOfNumberedPanoramasReadsAFrameNumberThereIs) {
    // At 30 frames a second, a time t is frame 30t. So 1e300 is 3e301, -0.1 is -3 and 1e10 is
    // 3e11, and each lies outside the 0 to 9999999 a numbered name can hold.
    ExpectUsageErrors(
        PlanOf,
        {
            {{"--env", "p_####.png", "--time", "1e300"},
             "--time 1e+300 is frame 3e+301 at 30 frames a second, and numbered panoramas are "
             "frames 0 to 9999999"},
            {{"--env", "p_####.png", "--time", "-0.1"}, "--time -0.1 is frame -3 at 30 frames"},
            {{"--env", "p_####.png", "--time", "1e10"}, "--time 1e+10 is frame 3e+11"},
        });
    const std::string in = FolderWith("last", {"p_9999999.png"});
    // 333333.3 s at 30 frames a second is frame 9999999, the last allowed, so the plan reads that
    // file.
    EXPECT_EQ(PlanOf({"--env", in + "/p_####.png", "--time", "333333.3"}).inputs.frames[0].files,
              std::vector<std::string>{in + "/p_9999999.png"});
    try {
        // With no --time the scene's time is used: -5 s is frame -150, which is refused as a
        // --time would be.
        MakePlan(ParseOptions(Sized({"--env", "p_####.png"}), "module.p"), -5.0);
        ADD_FAILURE() << "a scene's time before frame 0 was taken";
    } catch (const UsageError &e) {
        EXPECT_EQ(std::string(e.what()).rfind("the scene's time -5 is frame -150", 0), 0u)
            << e.what();
    }
}

// Numbered panoramas that are not there are named, all of them, before anything renders: a
// farm's chunk fails at once, not after its first frames.
TEST(Plan, MissingPanoramasAreNamedBeforeAnythingRenders) {
    std::vector<std::string> names;
    // Files 0 to 29 exist, except 3, 4 and 7.
    for (int n = 0; n < 30; ++n) {
        if (n != 3 && n != 4 && n != 7) {
            names.push_back("p_" + std::string(n < 10 ? "000" : "00") + std::to_string(n) + ".png");
        }
    }
    const std::string in = FolderWith("missing", names);
    struct Case {
        const char *frames;
        std::string error;
    };
    // Frames 0 to 40 lack 3, 4, 7 and 30 to 40, which is 3 + 11 = 14 of 41. Runs of missing frames
    // are named as spans, as in p_0003.png to p_0004.png. The open range 0- comes to 30 frames
    // here.
    const Case cases[] = {
        {"0-40", ": the panoramas of 14 frames of the 41 to render are not there: p_0003.png to "
                 "p_0004.png, p_0007.png and p_0030.png to p_0040.png; nothing was rendered"},
        {"6-8", ": the panorama of 1 frame of the 3 to render is not there: p_0007.png; "},
        {"0-", ": the panoramas of 3 frames of the 30 to render are not there: p_0003.png to "},
    };
    for (const Case &c : cases) {
        try {
            PlanOf({"--env", in + "/p_####.png", "--frames", c.frames, "--out", "o_####.png"});
            ADD_FAILURE() << c.frames << ": planned";
        } catch (const std::exception &e) {
            const std::string error = e.what();
            // Each message starts with the --env pattern as it was given, followed by the case's
            // text.
            EXPECT_EQ(error.rfind(in + "/p_####.png" + c.error, 0), 0u) << error;
            EXPECT_EQ(error.find(in + "/p_0003.png"), std::string::npos)
                << "a span names its files by their own names: " << error;
        }
    }
    // Frames 8 to 29 all exist, so 22 frames are planned.
    EXPECT_EQ(PlanOf({"--env", in + "/p_####.png", "--frames", "8-29", "--out", "o_####.png"})
                  .frames.size(),
              22u);
    ASSERT_EQ(system(("rm -rf " + in).c_str()), 0);
}

// Without --size the dome master is as detailed as the panorama: its radius, a quarter turn,
// holds as many pixels as the panorama has texels over a quarter turn, rounded to even.
TEST(Plan, WithoutASizeTheDomeTakesThePanoramasDetail) {
    struct Case {
        const char *file;
        int width, height;
        std::vector<std::string> args;
        int side; // the dome master's
    };
    // An equirect's quarter turn is a quarter of its width, and the side is twice that. So 4096
    // gives 2048, and 1026 gives 513, rounded to the even 514. A cube face is a quarter turn, so
    // 512 gives 1024. At 360 degrees, a fisheye 1000 wide has 250 texels per quarter turn, giving
    // 500.
    const Case cases[] = {
        {"equirect.png", 4096, 2048, {}, 2048},
        {"equirect8k.png", 8192, 4096, {}, 4096},
        {"odd.png", 1026, 513, {}, 514},
        // A sky plate from the zenith down: its width is the whole turn.
        {"skyplate.png", 2048, 512, {}, 1024},
        {"stereo.png", 4096, 4096, {"--env-stereo", "tb", "--out", "d_{eye}.png"}, 2048},
        {"cross.png", 1536, 1024, {"--env-projection", "cube"}, 1024},
        {"strip.png", 3000, 500, {"--env-projection", "cube"}, 1000},
        {"fish.png", 1000, 1000, {"--env-projection", "fisheye"}, 1000},
        {"fish360.png", 1000, 1000, {"--env-projection", "fisheye", "--env-fov", "360"}, 500},
        // Ninety degrees over 4000 texels asks for 18000 pixels, past the largest a panorama
        // sets.
        {"narrow.png", 4000, 4000, {"--env-projection", "fisheye", "--env-fov", "40"}, 8192},
        // A picture of the wrong shape is refused when it is read, saying why.
        {"square.png", 300, 300, {}, 512},
    };
    const std::string in = FolderWith("sizes", {});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::ofstream(in + "/" + c.file) << PngOfData(c.width, c.height, 8, 2, "");
        std::vector<std::string> args = {"--env", in + "/" + c.file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // ParseOptions is called directly, without --size, so the plan must open the file to size
        // the dome.
        const RenderPlan plan = MakePlan(ParseOptions(args, "module.p"));
        EXPECT_EQ(plan.render.width, c.side);
        EXPECT_EQ(plan.render.height, c.side);
        ASSERT_TRUE(plan.inputs.opened) << "the file opened is handed on to be read";
        EXPECT_EQ(plan.inputs.opened->path(), in + "/" + c.file);
    }
    // A cube map's six files: each a face, a quarter turn across.
    for (const char *face : {"right", "left", "up", "down", "front", "back"}) {
        // Six faces of 300 pixels, each a quarter turn, give a side of 600 when no --size is
        // given.
        std::ofstream(in + "/sky_" + face + ".png") << PngOfData(300, 300, 8, 2, "");
    }
    EXPECT_EQ(PlanOf({"--env", in + "/sky_{face}.png", "--env-projection", "cube"}).render.width,
              16)
        << "--size wins";
    EXPECT_EQ(MakePlan(ParseOptions({"--env", in + "/sky_{face}.png", "--env-projection", "cube"},
                                    "module.p"))
                  .render.width,
              600);
    // With no options at all the input is the sky, and the dome is 512 square.
    const RenderPlan sky = MakePlan(ParseOptions({}, "module.p"));
    EXPECT_EQ(sky.render.width, 512);
    EXPECT_EQ(sky.render.height, 512);
    ASSERT_EQ(system(("rm -rf " + in).c_str()), 0);
}

// Only the file's own name numbers frames: a # in a folder's name is a #, and a file whose
// name exists as given is read as given.
TEST(Plan, TheFileNamesLastRunOfHashesIsTheFrameNumber) {
    struct Case {
        const char *pattern;
        int frame;
        const char *name;
    };
    // Only the last run in the file's own name takes the number, as in job#/dome_####.png at 7.
    // take#2/shot.png and a_%%04d.png have no place for a number, so they give no name.
    const Case cases[] = {
        {"job#/dome_####.png", 7, "job#/dome_0007.png"},
        {"a#b_##.png", 3, "a#b_03.png"},
        {"v%02d/f_%03d.exr", 5, "v%02d/f_005.exr"},
        {"take#2/shot.png", 1, ""},
        {"x%d_%04d.tif", 12, "x%d_0012.tif"},
        // In a printf-style name %% is a percent sign, as in ffmpeg's.
        {"a_%%04d.png", 5, ""},
        {"c_%%_%04d.png", 3, "c_%_0003.png"},
        {"%%%d%%.png", 2, "%2%.png"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FrameFileName(c.pattern, c.frame), c.name) << c.pattern;
        // An empty name means there is no place for a number, so there is nothing to read back.
        if (*c.name) {
            EXPECT_EQ(NumberIn(c.name, c.pattern), c.frame) << c.pattern;
        }
    }
    const RenderPlan plan = PlanOf({"--frames", "0-1", "--out", "job#/dome_####.png"});
    EXPECT_EQ(plan.outputs.files[1], "job#/dome_0001.png");
    EXPECT_NE(UsageErrorOf(PlanOf, {"--frames", "0-1", "--out", "job#/dome.png"})
                  .find("the name needs a place for the frame number"),
              std::string::npos);

    const std::string scratch = ::testing::TempDir() + "orvalen_hash_" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p " + scratch).c_str()), 0);
    // While take#2.png does not exist, its # makes it numbered. Once a file of exactly that name
    // exists, it is read as a still.
    EXPECT_EQ(KindOfInput(scratch + "/take#2.png"), InputKind::kNumbered);
    std::ofstream(scratch + "/take#2.png") << "x";
    EXPECT_EQ(KindOfInput(scratch + "/take#2.png"), InputKind::kStill);
    ASSERT_EQ(system(("rm -rf " + scratch).c_str()), 0);
}

using PlanMovieTest = RenderTest;

TEST_F(PlanMovieTest, AMoviesFramesAreCheckedWhenPlanned) {
    if (std::system("command -v ffmpeg >/dev/null") != 0) {
        GTEST_SKIP() << "ffmpeg makes this test's movie and is not installed (CI installs it)";
    }
    // testsrc2 at 10 frames a second for 1 s gives a movie of 10 pictures.
    const Result made = Shell("ffmpeg -loglevel error -f lavfi -i testsrc2=size=64x32:rate=10 "
                              "-t 1 -pix_fmt yuv420p m.mp4");
    ASSERT_EQ(made.status, 0) << made.err;
    // With no --fps, a movie's frames are its own pictures at its own rate.
    const RenderPlan all = PlanOf({"--env", Path("m.mp4"), "--frames", "all", "--out", "o_#.png"});
    EXPECT_EQ(all.fps, (FrameRate{10, 1}));
    ASSERT_EQ(all.frames.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(all.inputs.frames[i].picture, i);
        EXPECT_DOUBLE_EQ(all.frames[i].time, i / 10.0);
    }
    // At twice the rate each picture is shown twice; a still shows the picture on screen then.
    const RenderPlan twice =
        PlanOf({"--env", Path("m.mp4"), "--frames", "5-", "--fps", "20", "--out", "o_#.png"});
    ASSERT_EQ(twice.frames.size(), 15u);
    EXPECT_EQ(twice.inputs.frames.front().picture, 2);
    EXPECT_EQ(twice.inputs.frames.back().picture, 9);
    EXPECT_EQ(PlanOf({"--env", Path("m.mp4"), "--time", "0.99", "--out", "s.png"})
                  .inputs.frames[0]
                  .picture,
              9);
    struct Refused {
        std::vector<std::string> args;
        const char *error;
    };
    // Frame 10 at 10 frames a second is 1 s, which is the movie's end, so it is refused, as is a
    // --time of 1.
    const Refused refused[] = {
        {{"--frames", "9-10"},
         "frame 10 (at 1 s) is past the movie's end: the movie has 10 frames, 1 s at 10 frames a "
         "second"},
        {{"--time", "1"},
         "the time 1 s is past the movie's end: the movie has 10 frames, 1 s at 10 frames a "
         "second"},
    };
    for (const Refused &r : refused) {
        std::vector<std::string> args = {"--env", Path("m.mp4"), "--out", "o_#.png"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        // A still needs an output name with no place for a number, so args[3], the --out value,
        // becomes s.png.
        if (r.args[0] == "--time") {
            args[3] = "s.png";
        }
        try {
            PlanOf(args);
            ADD_FAILURE() << r.error;
        } catch (const ImageError &e) {
            // The message is the movie's path, a colon, then the case's text.
            EXPECT_EQ(std::string(e.what()), Path("m.mp4") + ": " + r.error);
        }
    }
}

} // namespace
