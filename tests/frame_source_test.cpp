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

TEST_F(FrameSourceTest, AMoviesFramesAreCheckedBeforeAnythingIsRead) {
    if (std::system("command -v ffmpeg >/dev/null") != 0) {
        GTEST_SKIP() << "ffmpeg makes this test's movie and is not installed (CI installs it)";
    }
    const Result made = Shell("ffmpeg -loglevel error -f lavfi -i testsrc2=size=64x32:rate=10 "
                              "-t 1 -pix_fmt yuv420p m.mp4");
    ASSERT_EQ(made.status, 0) << made.err;
    const RenderPlan inside =
        PlanOf({"--env", Path("m.mp4"), "--frames", "0-9", "--fps", "10", "--out", "o_#.png"});
    FrameSource source(inside, ColourMode::kManaged, Filter::kBilinear);
    EXPECT_TRUE(source.read(9));
    const RenderPlan past =
        PlanOf({"--env", Path("m.mp4"), "--frames", "9-10", "--fps", "10", "--out", "o_#.png"});
    try {
        FrameSource refused(past, ColourMode::kManaged, Filter::kBilinear);
        ADD_FAILURE() << "a frame past the end was accepted";
    } catch (const ImageError &e) {
        EXPECT_NE(std::string(e.what()).find("frame 10 (at 1 s) is past the movie's end: the "
                                             "movie has 10 frames, 1 s at 10 frames a second"),
                  std::string::npos)
            << e.what();
    }
}

} // namespace
