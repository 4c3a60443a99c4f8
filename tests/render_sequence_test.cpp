// Sequences: numbered panoramas and movies in, frames out, each frame the image a still of the
// same panorama at the same time would be, however the run is split.

#include "camera/channel_names.h"
#include "gather.h"
#include "module_fixture.h"
#include "render_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

// A panorama whose stripes lie where the frame number puts them, so that frames that read
// different files differ.
Image Stripes(int frame) {
    // Each pixel gets three channels. The first ramps with period 16 across x and moves 5 pixels
    // each frame, the second ramps with period 8 down y, and the third is frame / 10 everywhere.
    // So frame 1 at x = 0 gives 5 / 15 ≈ 0.33 in the first channel and 0.1 in the third.
    Image image = Uniform(64, 32, 0.0f);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            float *p = image.pixel(x, y);
            p[0] = ((x + 5 * frame) % 16) / 15.0f;
            p[1] = (y % 8) / 7.0f;
            p[2] = frame / 10.0f;
        }
    }
    return image;
}

// The frame is padded to four digits, as the #### patterns expect, so Numbered("p_", 3, "png")
// gives "p_0003.png". snprintf cuts a name longer than the buffer instead of overflowing it.
std::string Numbered(const char *stem, int frame, const char *extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d.%s", stem, frame, extension);
    return name;
}

// Peak signal to noise ratio of two 8-bit images of one size, in decibels.
double Psnr(const Image &a, const Image &b) {
    // Pixels hold values on a 0 to 1 scale, so scaling each difference by 255 measures it in 8-bit
    // levels. The loop runs over a's pixels, so b must have at least as many.
    double squared = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = 255.0 * (a.pixels[i] - b.pixels[i]);
        squared += d * d;
    }
    // Identical images have no error and get 99 dB in place of an infinite ratio. A mean error of
    // one level squared gives 10·log10(65025) ≈ 48.1 dB.
    const double mean = squared / a.pixels.size();
    return mean == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

using RenderSequenceTest = RenderTest;

TEST_F(RenderSequenceTest, FrameFOfNumberedPanoramasIsTheStillOfFileF) {
    for (int frame = 1; frame <= 3; ++frame) {
        WriteImageFile(Path(Numbered("p_", frame, "png")), Stripes(frame), 8);
    }
    // The same view arguments go to the sequence and to each still, so their files can be compared
    // byte for byte.
    const std::vector<std::string> size = {"--size", "48x40", "--pitch", "0", "--fov", "200"};
    std::vector<std::string> run = {"--env", Path("p_####.png"), "--frames", "1-3",
                                    "--out", Path("s_####.png")};
    run.insert(run.end(), size.begin(), size.end());
    const Result r = Render(run);
    ASSERT_EQ(r.status, 0) << r.err;
    // Away from a terminal each frame says when it is written, and the last line names the
    // range.
    EXPECT_EQ(r.out.rfind("frame 1: " + Path("s_0001.png") + ", ", 0), 0u) << r.out;
    // Only the first line is pinned to the start of the output; later frames need only appear
    // after a newline.
    for (const char *line : {"\nframe 2: ", "\nframe 3: "}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("s_####.png: frames 1-3, 3 frames of 48x40"), std::string::npos) << r.out;
    for (int frame = 1; frame <= 3; ++frame) {
        std::vector<std::string> still = {"--env", Path(Numbered("p_", frame, "png")), "--out",
                                          Path("still.png")};
        still.insert(still.end(), size.begin(), size.end());
        ASSERT_EQ(Render(still).status, 0);
        EXPECT_EQ(Slurp(Path(Numbered("s_", frame, "png"))), Slurp(Path("still.png"))) << frame;
    }
    // Without differing frames, the matches above could pass with every frame reading one file.
    EXPECT_NE(Slurp(Path("s_0001.png")), Slurp(Path("s_0002.png")));

    // A still reads the file of the frame at its time: 0.3 s at 10 frames a second is file 3.
    std::vector<std::string> atTime = {"--env", Path("p_####.png"), "--time", "0.3", "--fps", "10",
                                       "--out", Path("t.png")};
    atTime.insert(atTime.end(), size.begin(), size.end());
    const Result timed = Render(atTime);
    ASSERT_EQ(timed.status, 0) << timed.err;
    EXPECT_EQ(timed.err, "");
    EXPECT_EQ(Slurp(Path("t.png")), Slurp(Path("s_0003.png")));
}

TEST_F(RenderSequenceTest, AMissingPanoramaEndsTheRunAndKeepsTheFramesBefore) {
    for (int frame = 1; frame <= 3; ++frame) {
        WriteImageFile(Path(Numbered("p_", frame, "png")), Stripes(frame), 8);
    }
    // Frames 1 to 5 are asked for, but only three panoramas exist, so the read of frame 4 fails.
    const Result r = Render({"--env", Path("p_####.png"), "--frames", "1-5", "--size", "16x16",
                             "--out", Path("s_####.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvalen-render: " + Path("p_0004.png") +
                         ": cannot open (No such file or directory)\n");
    // The listing shows the three frames written before the failure and no file for frame 4 or 5.
    EXPECT_EQ(Files(), (std::vector<std::string>{"p_0001.png", "p_0002.png", "p_0003.png",
                                                 "s_0001.png", "s_0002.png", "s_0003.png"}));
    // Frames that would overwrite the panoramas they read are refused before anything renders.
    const Result over = Render({"--env", Path("p_####.png"), "--frames", "1-3", "--size", "16x16",
                                "--out", Path("p_%04d.png")});
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.err.find("names the file --env reads"), std::string::npos) << over.err;
}

bool HaveFfmpeg() {
    // std::system returns 0 only when the shell's command -v finds ffmpeg on the path.
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

TEST_F(RenderSequenceTest, MovieFramesMatchFfmpegsOwnDecoding) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg makes this test's movie and is not installed (CI installs it)";
    }
    // H.264 holds frames back in its decoder: the last ones come out only when it is drained.
    const Result made =
        Shell("ffmpeg -loglevel error -f lavfi -i testsrc2=size=128x64:rate=25 -frames:v 10 "
              "-pix_fmt yuv420p -c:v libx264 m.mp4 && "
              "ffmpeg -loglevel error -i m.mp4 -start_number 0 f_%02d.png");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::string> size = {"--size", "40x40", "--pitch", "0", "--fov", "180"};
    std::vector<std::string> run = {"--env", "m.mp4", "--frames", "0-9",
                                    "--fps", "25",    "--out",    "m_##.png"};
    run.insert(run.end(), size.begin(), size.end());
    const Result r = Shell(Command(run));
    ASSERT_EQ(r.status, 0) << r.err;
    for (int frame = 0; frame < 10; ++frame) {
        char decoded[32], ours[32];
        std::snprintf(decoded, sizeof decoded, "f_%02d.png", frame);
        std::snprintf(ours, sizeof ours, "m_%02d.png", frame);
        std::vector<std::string> still = {"--env", decoded, "--out", "r.png"};
        still.insert(still.end(), size.begin(), size.end());
        ASSERT_EQ(Shell(Command(still)).status, 0);
        // Frames are compared by signal to noise ratio with a 35 dB floor, not byte for byte, so
        // small differences between the two decodings pass. Consecutive frames must also differ.
        EXPECT_GE(Psnr(ReadImageFile(Path(ours)), ReadImageFile(Path("r.png"))), 35.0) << frame;
        if (frame > 0) {
            char before[32];
            std::snprintf(before, sizeof before, "m_%02d.png", frame - 1);
            EXPECT_NE(Slurp(Path(ours)), Slurp(Path(before))) << frame;
        }
    }
    // A still at a time, and a frame read on its own, show the same pictures.
    std::vector<std::string> atTime = {"--env", "m.mp4", "--time", "0.2", "--out", "t.png"};
    atTime.insert(atTime.end(), size.begin(), size.end());
    ASSERT_EQ(Shell(Command(atTime)).status, 0);
    // Time 0.2 s at 25 frames a second is frame 5, so the still must match m_05.png.
    EXPECT_EQ(Slurp(Path("t.png")), Slurp(Path("m_05.png")));
    std::vector<std::string> last = {"--env", "m.mp4", "--frames", "9-9",
                                     "--fps", "25",    "--out",    "l_##.png"};
    last.insert(last.end(), size.begin(), size.end());
    ASSERT_EQ(Shell(Command(last)).status, 0);
    // Rendering frame 9 alone must give the same picture as reaching it through frames 0 to 8.
    EXPECT_EQ(Slurp(Path("l_09.png")), Slurp(Path("m_09.png")));

    // A frame past the end is refused before anything renders.
    const std::vector<std::string> before = Files();
    const Result past = Shell(Command({"--env", "m.mp4", "--frames", "5-10", "--fps", "25",
                                       "--size", "8x8", "--out", "p_##.png"}));
    EXPECT_EQ(past.status, 1);
    // Frame 10 sits at 10 / 25 = 0.4 s, one past the last of ten frames numbered 0 to 9. The
    // listing taken before must be unchanged.
    EXPECT_EQ(past.err, "orvalen-render: m.mp4: frame 10 (at 0.4 s) is past the movie's end: the "
                        "movie has 10 frames, 0.4 s at 25 frames a second\n");
    EXPECT_EQ(Files(), before);
}

TEST_F(RenderSequenceTest, EveryFrameIsTheStillAtItsTime) {
    const std::string coded = DirectionCodedPanorama();
    struct Case {
        const char *what;
        std::vector<std::string> camera;
    };
    // The keyed case moves FOV and horizontal shift over 3 s; the other holds fixed values.
    const Case cases[] = {
        {"keyed: the camera is asked every frame",
         {"--key", "FOV=0:90,3:200", "--key", "HShift=0:0,3:0.2"}},
        {"not keyed: the map is asked once", {"--fov", "150", "--vshift", "0.1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> common = {"--env",    coded, "--size", "40x30",
                                           "--colour", "raw", "--bits", "16"};
        common.insert(common.end(), c.camera.begin(), c.camera.end());
        // Frames 0 to 30 in steps of 10, at 10 frames a second, fall at 0, 1, 2 and 3 s.
        std::vector<std::string> run = {"--frames", "0-30:10", "--fps",
                                        "10",       "--out",   Path("k_##.png")};
        run.insert(run.end(), common.begin(), common.end());
        const Result r = Render(run);
        ASSERT_EQ(r.status, 0) << r.err;
        for (int frame : {0, 10, 20, 30}) {
            // frame / 10 is integer division, giving the times "0" to "3" that match the frames.
            std::vector<std::string> still = {"--time", std::to_string(frame / 10), "--out",
                                              Path("still.png")};
            still.insert(still.end(), common.begin(), common.end());
            ASSERT_EQ(Render(still).status, 0);
            char name[32];
            std::snprintf(name, sizeof name, "k_%02d.png", frame);
            EXPECT_EQ(Slurp(Path(name)), Slurp(Path("still.png"))) << frame;
        }
    }
    // The keyed FOV runs from 90 to 200 over 3 s, so frames 0 and 10 must differ. Without this,
    // the matches above could hold for a camera that never changes.
    EXPECT_EQ(Render({"--env", coded, "--key", "FOV=0:90,3:200", "--frames", "0-10:10", "--fps",
                      "10", "--size", "16x16", "--out", Path("d_##.png")})
                  .status,
              0);
    EXPECT_NE(Slurp(Path("d_00.png")), Slurp(Path("d_10.png")));
}

TEST_F(RenderSequenceTest, SplitRangesGiveTheFilesOfOneRun) {
    for (int frame = 1; frame <= 6; ++frame) {
        WriteImageFile(Path(Numbered("p_", frame, "png")), Stripes(frame), 8);
    }
    // One command builder serves the single run and both halves, so only the range and the output
    // pattern differ.
    auto run = [&](const std::string &range, const std::string &out) {
        return Command({"--env", "p_####.png", "--frames", range, "--key", "FOV=0:120,0.2:200",
                        "--size", "32x32", "--out", out});
    };
    const Result one = Shell(run("1-6", "a_####.png"));
    ASSERT_EQ(one.status, 0) << one.err;
    // Two processes at once, as a farm runs them.
    const Result split = Shell(run("1-3", "b_####.png") + " & " + run("4-6", "b_####.png") +
                               " & wait %1 && wait %2");
    ASSERT_EQ(split.status, 0) << split.err;
    for (int frame = 1; frame <= 6; ++frame) {
        EXPECT_EQ(Slurp(Path(Numbered("a_", frame, "png"))),
                  Slurp(Path(Numbered("b_", frame, "png"))))
            << frame;
    }
}

// The map a sequence keeps, kept whole, stopped at its limit, or not kept at all, gives the same
// frames: the records are made the same way whichever it is.
class CameraMapTest : public ModuleTest {};

TEST_F(CameraMapTest, AMapPastItsLimitStopsAndTheFramesStayTheSame) {
    ActivateHandlerOrFail();
    minihost::Camera &camera = CameraOf(NewCamera());
    camera.setValue(kFovChannel, 3.0);
    camera.setValue(kHShiftChannel, 0.05);
    camera.setTime(0.0);
    const RenderSettings settings{64, 48, 2, 2, true};
    const CameraView view = ViewOf(camera, settings);
    // Texel values cycle through (i * 37) % 101 / 100, between 0 and 1; texel 3 gets 111 % 101 /
    // 100 = 0.10.
    const auto environment = MakePanorama(
        [] {
            Texels texels;
            texels.width = 128;
            texels.height = 64;
            texels.type = Texels::Type::kFloat;
            for (int i = 0; i < 128 * 64 * 3; ++i) {
                texels.floats.push_back(static_cast<float>((i * 37) % 101) / 100.0f);
            }
            return texels;
        }(),
        Filter::kBilinear, "pattern");
    const ValueConverter converter(FormatFor("x.exr"), 32, ColourMode::kManaged, 4);
    // Each render returns the output bytes and the count of camera rays, so a map is judged both
    // on what it draws and on what it asks of the camera.
    auto frame = [&](CameraMap *map) {
        RenderedFrame rendered = RenderFrame(view, settings, *environment, converter, map, {});
        return std::make_pair(rendered.values.bytes, rendered.rays);
    };
    // The render with no map is the reference that every frame made with a map must equal.
    const auto alone = frame(nullptr);

    // Built with only the height, this map keeps everything. Its first frame fills it and equals
    // the reference, and its second is drawn from the kept map alone.
    CameraMap roomy(settings.height);
    EXPECT_EQ(frame(&roomy), alone);
    const auto reused = frame(&roomy);
    EXPECT_EQ(reused.first, alone.first);
    EXPECT_EQ(reused.second, 0.0) << "a kept map asks the camera for no rays";
    double wouldTake = 0.0;
    EXPECT_FALSE(roomy.stopped(&wouldTake));

    // With a limit of 1000, the map stops while filling. stopped() then reports true once, with
    // the amount it would have needed above the limit, and false afterwards.
    CameraMap tight(settings.height, 1000.0);
    EXPECT_EQ(frame(&tight), alone);
    EXPECT_TRUE(tight.stopped(&wouldTake));
    EXPECT_GT(wouldTake, 1000.0);
    EXPECT_FALSE(tight.stopped(&wouldTake)) << "said once";
    EXPECT_EQ(frame(&tight), alone) << "every frame asks the camera again";
}

} // namespace
