// What each frame reads: the file of its number, or one panorama shared by every frame.

#include "input/frame_source.h"
#include "plan/plan.h"
#include "render_fixture.h"

#include <cmath>
#include <memory>

namespace {

using FrameSourceTest = RenderTest;

// The plan of the arguments, its colour raw, so that a texel's code is its value.
RenderPlan PlanOf(std::vector<std::string> args) {
    args.insert(args.end(), {"--colour", "raw"});
    return MakePlan(ParseOptions(args, "module.p"));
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
    FrameSource source(plan.inputs);
    for (size_t i = 0; i < 3; ++i) {
        // The file's 8-bit code of the value.
        EXPECT_NEAR(RedAhead(*source.read(i)), std::round((i + 1) / 4.0 * 255) / 255, 1e-6) << i;
    }
}

TEST_F(FrameSourceTest, AStillIsReadOnceForEveryFrame) {
    WriteImageFile(Path("pano.png"), Uniform(8, 4, 0.5f), 8);
    const RenderPlan plan =
        PlanOf({"--env", Path("pano.png"), "--frames", "0-2", "--out", Path("o_####.png")});
    FrameSource source(plan.inputs);
    const std::shared_ptr<const Environment> first = source.read(0);
    // Gone from the disk, it is still what every frame looks at.
    std::remove(Path("pano.png").c_str());
    EXPECT_EQ(source.read(1), first);
    EXPECT_EQ(source.read(2), first);
    EXPECT_NEAR(RedAhead(*first), 128 / 255.0, 1e-6);
}

TEST_F(FrameSourceTest, AMissingFileIsAnErrorNamingIt) {
    WriteImageFile(Path("p_0001.png"), Uniform(8, 4, 0.5f), 8);
    WriteImageFile(Path("p_0002.png"), Uniform(8, 4, 0.5f), 8);
    const RenderPlan plan =
        PlanOf({"--env", Path("p_####.png"), "--frames", "1-2", "--out", Path("o_####.png")});
    // Gone after the plan found it, as a file on a shared disk may be.
    std::remove(Path("p_0002.png").c_str());
    FrameSource source(plan.inputs);
    EXPECT_TRUE(source.read(0));
    try {
        source.read(1);
        ADD_FAILURE() << "read a file that is not there";
    } catch (const ImageError &e) {
        EXPECT_EQ(std::string(e.what()),
                  Path("p_0002.png") + ": cannot open (No such file or directory)");
    }
}

} // namespace
