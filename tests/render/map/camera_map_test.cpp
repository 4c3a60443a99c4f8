// The map a sequence keeps, kept whole, stopped at its limit, or not kept at all, gives the same
// frames: the records are made the same way whichever it is.

#include "camera/channel_names.h"
#include "map/camera_map.h"
#include "map/environment.h"
#include "map/render_frame.h"
#include "module_fixture.h"
#include "output/output_format.h"

#include <gtest/gtest.h>

namespace {

// Every frame below is rendered from this one camera, view and panorama, so any difference between
// two frames can only come from the map passed in.
class CameraMapTest : public ModuleTest {};

TEST_F(CameraMapTest, AMapPastItsLimitStopsAndTheFramesStayTheSame) {
    ActivateHandlerOrFail();
    minihost::Camera &camera = CameraOf(NewCamera());
    camera.setValue(kFovChannel, 3.0);
    camera.setValue(kHShiftChannel, 0.05);
    camera.setTime(0.0);
    const RenderSettings settings{64, 48, 2, 2, Mask::kAlpha};
    const CameraView view = ViewOf(camera, settings);
    const auto environment = MakePanorama(
        [] {
            Texels texels;
            texels.width = 128;
            texels.height = 64;
            texels.type = Texels::Type::kFloat;
            for (int i = 0; i < 128 * 64 * 3; ++i) {
                // Each value is (i * 37) mod 101 over 100, so neighbouring texels differ. For
                // example, i = 3 gives 111 mod 101 = 10, or 0.10. A pixel that reads a different
                // texel therefore changes the bytes compared below.
                texels.floats.push_back(static_cast<float>((i * 37) % 101) / 100.0f);
            }
            return texels;
        }(),
        Filter::kBilinear, "pattern");
    const ValueConverter converter(FormatFor("x.exr"), 32, ColourMode::kManaged, 4);
    // A frame is judged by its stored bytes and by how many rays it asked of the camera. The pair
    // lets a single comparison check both.
    auto frame = [&](CameraMap *map) {
        RenderedFrame rendered = RenderFrame(view, settings, *environment, converter, map, {});
        return std::make_pair(rendered.values.bytes, rendered.rays);
    };
    // With no map, the frame is rendered directly. This is the reference that every frame made
    // through a map must equal.
    const auto alone = frame(nullptr);

    CameraMap roomy(settings.height);
    // The first frame through the empty map must match the reference in bytes and in rays.
    EXPECT_EQ(frame(&roomy), alone);
    const auto reused = frame(&roomy);
    EXPECT_EQ(reused.first, alone.first);
    EXPECT_EQ(reused.second, 0.0) << "a kept map asks the camera for no rays";
    double wouldTake = 0.0;
    // A map given only the frame's height reports no stop after two frames.
    EXPECT_FALSE(roomy.stopped(&wouldTake));

    // With a limit of 1000, stopped reports true and writes through its pointer a figure above
    // that limit. The frame's bytes and rays still match the reference.
    CameraMap tight(settings.height, 1000.0);
    EXPECT_EQ(frame(&tight), alone);
    EXPECT_TRUE(tight.stopped(&wouldTake));
    EXPECT_GT(wouldTake, 1000.0);
    EXPECT_FALSE(tight.stopped(&wouldTake)) << "said once";
    EXPECT_EQ(frame(&tight), alone) << "every frame asks the camera again";
}

} // namespace
