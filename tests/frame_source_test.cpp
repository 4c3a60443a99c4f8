// What each frame reads: the file of its number, one panorama shared by every frame, or a movie
// whose frames are checked before anything is read.

#include "frame_source.h"
#include "render_fixture.h"

#include <cmath>
#include <memory>

namespace {

using FrameSourceTest = RenderTest;

RenderPlan PlanOf(const std::vector<std::string> &args) {
    RenderPlan plan = MakePlan(ParseOptions(args, "module.p"));
    SettleTimes(&plan, 0.0);
    return plan;
}

// The red a panorama shows straight ahead.
float RedAhead(const Environment &environment) {
    return environment.colourAlong({0, 0, 1}).r;
}

TEST_F(FrameSourceTest, EachFrameReadsTheFileOfItsNumber) {
    for (int n = 1; n <= 3; ++n) {
        WriteImageFile(Path("p_000" + std::to_string(n) + ".png"), Uniform(8, 4, n / 4.0f), 8);
    }
    const RenderPlan plan =
        PlanOf({"--env", Path("p_####.png"), "--frames", "1-3", "--out", Path("o_####.png")});
    FrameSource source(plan, ColourMode::kRaw, Filter::kBilinear);
    for (size_t i = 0; i < 3; ++i) {
        // The file's 8-bit code of the value.
        EXPECT_NEAR(RedAhead(*source.read(i)), std::round((i + 1) / 4.0 * 255) / 255, 1e-6) << i;
    }
}

TEST_F(FrameSourceTest, AStillIsReadOnceForEveryFrame) {
    WriteImageFile(Path("pano.png"), Uniform(8, 4, 0.5f), 8);
    const RenderPlan plan =
        PlanOf({"--env", Path("pano.png"), "--frames", "0-2", "--out", Path("o_####.png")});
    FrameSource source(plan, ColourMode::kRaw, Filter::kBilinear);
    const std::shared_ptr<const Environment> first = source.read(0);
    // Gone from the disk, it is still what every frame looks at.
    std::remove(Path("pano.png").c_str());
    EXPECT_EQ(source.read(1), first);
    EXPECT_EQ(source.read(2), first);
    EXPECT_NEAR(RedAhead(*first), 128 / 255.0, 1e-6);
}

TEST_F(FrameSourceTest, AMissingFileIsAnErrorNamingIt) {
    WriteImageFile(Path("p_0001.png"), Uniform(8, 4, 0.5f), 8);
    const RenderPlan plan =
        PlanOf({"--env", Path("p_####.png"), "--frames", "1-2", "--out", Path("o_####.png")});
    FrameSource source(plan, ColourMode::kRaw, Filter::kBilinear);
    EXPECT_TRUE(source.read(0));
    try {
        source.read(1);
        ADD_FAILURE() << "read a file that is not there";
    } catch (const ImageError &e) {
        EXPECT_EQ(std::string(e.what()),
                  Path("p_0002.png") + ": cannot open (No such file or directory)");
    }
}

TEST_F(FrameSourceTest, AMoviesFramesAreCheckedWhenPlanned) {
    if (std::system("command -v ffmpeg >/dev/null") != 0) {
        GTEST_SKIP() << "ffmpeg makes this test's movie and is not installed (CI installs it)";
    }
    const Result made = Shell("ffmpeg -loglevel error -f lavfi -i testsrc2=size=64x32:rate=10 "
                              "-t 1 -pix_fmt yuv420p m.mp4");
    ASSERT_EQ(made.status, 0) << made.err;
    // With no --fps, a movie's frames are its own pictures at its own rate.
    const RenderPlan all = PlanOf({"--env", Path("m.mp4"), "--frames", "all", "--out", "o_#.png"});
    EXPECT_EQ(all.fps, (FrameRate{10, 1}));
    ASSERT_EQ(all.frames.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(all.frames[i].picture, i);
        EXPECT_DOUBLE_EQ(all.frames[i].time, i / 10.0);
    }
    FrameSource source(all, ColourMode::kManaged, Filter::kBilinear);
    EXPECT_TRUE(source.read(9));
    // At twice the rate each picture is shown twice; a still shows the picture on screen then.
    const RenderPlan twice =
        PlanOf({"--env", Path("m.mp4"), "--frames", "5-", "--fps", "20", "--out", "o_#.png"});
    ASSERT_EQ(twice.frames.size(), 15u);
    EXPECT_EQ(twice.frames.front().picture, 2);
    EXPECT_EQ(twice.frames.back().picture, 9);
    EXPECT_EQ(
        PlanOf({"--env", Path("m.mp4"), "--time", "0.99", "--out", "s.png"}).frames[0].picture, 9);
    struct Refused {
        std::vector<std::string> args;
        const char *error;
    };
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
        if (r.args[0] == "--time") {
            args[3] = "s.png";
        }
        try {
            PlanOf(args);
            ADD_FAILURE() << r.error;
        } catch (const ImageError &e) {
            EXPECT_EQ(std::string(e.what()), Path("m.mp4") + ": " + r.error);
        }
    }
}

} // namespace
