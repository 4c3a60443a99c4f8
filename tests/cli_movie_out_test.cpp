// Movies out: the frames of a run encoded into one movie, read back by ffmpeg itself, with the
// panorama movie's sound copied across bit for bit.

#include "render_fixture.h"

#include <cstdio>
#include <map>

namespace {

class MovieOutTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        if (!HaveFfmpeg()) {
            GTEST_SKIP() << "ffmpeg makes this test's movie and reads what the renderer writes, "
                            "and is not installed (CI installs it)";
        }
        // A sky of smooth colours turning half a radian a second, each colour a smooth function
        // of the direction, so that 4:2:0 chroma keeps it even at the poles; two seconds of a
        // tone. It is the same every run, as ffmpeg's random gradients are not.
        const std::string latitude = "(PI*(0.5-(Y+0.5)/H))", longitude = "(2*PI*(X+0.5)/W+T/2)";
        const std::string sky = "color=s=256x128:r=30:d=2,format=gbrp,geq=r='128+100*cos(" +
                                latitude + ")*cos(" + longitude + ")':g='128+100*sin(" + latitude +
                                ")':b='128+100*cos(" + latitude + ")*sin(" + longitude + ")'";
        const Result made =
            Shell("ffmpeg -loglevel error -f lavfi -i \"" + sky +
                  "\" -f lavfi -i sine=f=440:d=2 -c:v libx264 -crf 10 -pix_fmt yuv420p -c:a aac "
                  "pano.mp4");
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // What ffprobe says of a movie's first video stream, by field name.
    std::map<std::string, std::string> Probe(const std::string &movie) const {
        const Result r = Shell("ffprobe -v error -select_streams v:0 -count_frames "
                               "-show_entries stream=codec_name,pix_fmt,width,height,"
                               "r_frame_rate,nb_read_frames,chroma_location -of default=nw=1 " +
                               Quote(movie));
        EXPECT_EQ(r.status, 0) << r.err;
        return NamedValues(r.out);
    }

    // The MD5 of a movie's sound packets, as ffmpeg copies them; empty when it has no sound.
    std::string SoundMd5(const std::string &movie) const {
        const Result streams = Shell("ffprobe -v error -select_streams a -show_entries "
                                     "stream=index -of csv=p=0 " +
                                     Quote(movie));
        if (streams.status != 0 || streams.out.empty()) {
            return "";
        }
        const Result r = Shell("ffmpeg -v error -i " + Quote(movie) + " -map 0:a -c copy -f md5 -");
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // The movie's frames as ffmpeg decodes them, each as shown, into PNG files named by the
    // pattern from 0. Its chroma is interpolated, as a player's is: ffmpeg's quick conversion
    // repeats each chroma sample over four pixels, which alone costs 8 dB on a smooth sky.
    void Decode(const std::string &movie, const std::string &pattern) const {
        const Result r = Shell("ffmpeg -v error -i " + Quote(movie) +
                               " -sws_flags bicubic+accurate_rnd+full_chroma_int"
                               " -fps_mode passthrough -start_number 0 " +
                               Quote(pattern));
        ASSERT_EQ(r.status, 0) << r.err;
    }

    static std::string Numbered(const char *pattern, int frame) {
        char name[64];
        std::snprintf(name, sizeof name, pattern, frame);
        return name;
    }
};

TEST_F(MovieOutTest, AMovieHasTheFramesRateSizeAndCodecAskedFor) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        // Every frame of the panorama movie at its own rate, by default H.264 in yuv420p.
        {{"--out", "d.mp4"},
         {{"codec_name", "h264"},
          {"pix_fmt", "yuv420p"},
          {"width", "96"},
          {"height", "96"},
          {"r_frame_rate", "30/1"},
          {"nb_read_frames", "60"},
          {"chroma_location", "center"}}},
        {{"--frames", "0-19", "--codec", "h265", "--out", "d.mkv"},
         {{"codec_name", "hevc"}, {"pix_fmt", "yuv420p"}, {"nb_read_frames", "20"}}},
        {{"--frames", "0-9", "--fps", "24", "--codec", "prores", "--out", "d.mov"},
         {{"codec_name", "prores"},
          {"pix_fmt", "yuv422p10le"},
          {"r_frame_rate", "24/1"},
          {"nb_read_frames", "10"}}},
        // Every third frame plays at a third of the rate, so the movie keeps its time.
        {{"--frames", "0-29:3", "--codec", "ffv1", "--out", "d.mkv"},
         {{"codec_name", "ffv1"},
          {"pix_fmt", "bgr0"},
          {"r_frame_rate", "10/1"},
          {"nb_read_frames", "10"}}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--env", "pano.mp4", "--size", "96", "--samples", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string movie = c.args.back();
        SCOPED_TRACE(Command(args));
        const Result r = Shell(Command(args));
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> probed = Probe(movie);
        for (const auto &field : c.expected) {
            EXPECT_EQ(probed[field.first], field.second) << field.first;
        }
        std::remove(Path(movie).c_str());
    }
}

TEST_F(MovieOutTest, MovieFramesMatchTheImageSequenceRender) {
    const std::vector<std::string> run = {"--env", "pano.mp4", "--size", "128", "--frames", "0-9"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = run;
        args.insert(args.end(), more.begin(), more.end());
        const Result r = Shell(Command(args));
        EXPECT_EQ(r.status, 0) << r.err;
    };
    with({"--out", "s_##.png"});
    with({"--out", "m.mp4"});
    with({"--codec", "ffv1", "--out", "m.mkv"});
    Decode("m.mp4", "h_%02d.png");
    Decode("m.mkv", "f_%02d.png");
    ASSERT_EQ(Files().size(), 1u + 10 + 2 + 10 + 10);
    for (int frame = 0; frame < 10; ++frame) {
        SCOPED_TRACE(frame);
        const Image sequence = ReadImageFile(Path(Numbered("s_%02d.png", frame)));
        // H.264 at its default quality, with half the chroma each way.
        EXPECT_GE(Psnr(ReadImageFile(Path(Numbered("h_%02d.png", frame))), sequence), 40.0);
        // FFV1 is lossless: the very values.
        EXPECT_EQ(ReadImageFile(Path(Numbered("f_%02d.png", frame))).pixels, sequence.pixels);
    }
}

TEST_F(MovieOutTest, ThePanoramaMoviesSoundIsCopiedBitForBit) {
    const std::string sound = SoundMd5("pano.mp4");
    ASSERT_NE(sound.find("MD5="), std::string::npos) << sound;
    for (const char *movie : {"d.mp4", "d.mov", "d.mkv"}) {
        SCOPED_TRACE(movie);
        const Result r = Render({"--env", "pano.mp4", "--size", "32", "--out", Path(movie)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(SoundMd5(movie), sound);
    }
    // Part of the movie takes the sound of its span: one second of the two.
    ASSERT_EQ(Render({"--env", "pano.mp4", "--size", "32", "--frames", "30-59", "--out",
                      Path("half.mp4")})
                  .status,
              0);
    const Result span = Shell("ffprobe -v error -select_streams a:0 -show_entries "
                              "stream=duration -of csv=p=0 half.mp4");
    EXPECT_NEAR(std::atof(span.out.c_str()), 1.0, 0.05) << span.out;
    // Movies of consecutive spans, joined as the README says, hold the whole sound.
    ASSERT_EQ(Render({"--env", "pano.mp4", "--size", "32", "--frames", "0-29", "--out",
                      Path("part_0.mp4")})
                  .status,
              0);
    ASSERT_EQ(Shell("printf \"file 'part_0.mp4'\\nfile 'half.mp4'\\n\" > parts.txt && ffmpeg "
                    "-v error -f concat -safe 0 -i parts.txt -c copy joined.mp4")
                  .status,
              0);
    EXPECT_EQ(SoundMd5("joined.mp4"), sound);
    // --no-audio leaves it out, and a sound the container cannot hold is left out with a note.
    ASSERT_EQ(
        Render({"--env", "pano.mp4", "--size", "32", "--no-audio", "--out", Path("quiet.mp4")})
            .status,
        0);
    EXPECT_EQ(SoundMd5("quiet.mp4"), "");
    ASSERT_EQ(Shell("ffmpeg -v error -i pano.mp4 -c:v copy -c:a pcm_s16le pcm.mov").status, 0);
    const Result pcm = Render({"--env", "pcm.mov", "--size", "32", "--out", Path("pcm.mp4")});
    ASSERT_EQ(pcm.status, 0) << pcm.err;
    EXPECT_NE(pcm.err.find("pcm.mov's sound (pcm_s16le) cannot go in a .mp4 movie"),
              std::string::npos)
        << pcm.err;
    EXPECT_EQ(SoundMd5("pcm.mp4"), "");
}

TEST_F(MovieOutTest, AnInterruptedMovieLeavesNoFile) {
    // Interrupted once its temporary file is there, part way through the frames.
    const std::string script =
        Command({"--env", "pano.mp4", "--size", "512", "--samples", "3", "--threads", "1", "--out",
                 "dome.mp4"}) +
        " & pid=$!; n=0; while ! ls | grep -q '^dome.mp4.' && [ $n -lt 6000 ]; do sleep 0.01; "
        "n=$((n+1)); done; sleep 0.3; kill -INT $pid; wait $pid; echo $?";
    const Result r = Shell(script);
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "130\n") << r.out << r.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"pano.mp4"});
    // A finished movie is not rendered again with --skip-existing.
    ASSERT_EQ(Render({"--env", "pano.mp4", "--size", "16", "--out", Path("dome.mp4")}).status, 0);
    const Result again =
        Render({"--env", "pano.mp4", "--size", "16", "--skip-existing", "--out", Path("dome.mp4")});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, Path("dome.mp4") + ": the movie exists, nothing rendered\n");
}

TEST_F(MovieOutTest, AMovieThatCannotBeWrittenAsAskedIsRefusedBeforeRendering) {
    WriteImageFile(Path("still.png"), Uniform(64, 32, 0.5f), 8);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--env", "pano.mp4", "--size", "99x100", "--out", "d.mp4"},
         "--out d.mp4: 99x100: H.264 movies (yuv420p) need an even width and height, as "
         "100x100"},
        {{"--env", "pano.mp4", "--codec", "prores", "--out", "d.mp4"},
         "--out d.mp4: ProRes 422 HQ cannot go in a .mp4 movie; it goes in .mov or .mkv"},
        {{"--env", "pano.mp4", "--codec", "ffv1", "--compression", "crf:10", "--out", "d.mkv"},
         "--compression crf:10 sets the quality of H.264 and H.265, and FFV1 (lossless) has "
         "none to set"},
        {{"--env", "pano.mp4", "--codec", "vp9", "--out", "d.mkv"},
         "--codec: 'vp9' is not h264, h265, prores or ffv1"},
        {{"--env", "pano.mp4", "--bits", "16", "--out", "d.mp4"}, "--bits: 16 is not 8 for .mp4"},
        {{"--env", "pano.mp4", "--out", "d_####.mp4"},
         "--out d_####.mp4: a movie holds every frame, so its name needs no place for the frame "
         "number"},
        {{"--env", "pano.mp4", "--out", "mp4:-"},
         "--out: mp4:-: a movie is written to a file; standard output takes images"},
        {{"--env", "still.png", "--out", "d.mp4"},
         "--out d.mp4 is a movie of frames, and --env is one picture: give --frames"},
        {{"--env", "pano.mp4", "--time", "1", "--out", "d.mp4"},
         "--time renders one still, and --out d.mp4 is a movie of frames: give --frames "
         "instead"},
        {{"--codec", "h265", "--out", "d.png"},
         "--codec is for a movie written, and --out d.png is no movie (.mp4, .mov or .mkv)"},
        {{"--no-audio", "--out", "d.png"}, "--no-audio is for a movie written"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Command(c.args));
        const Result r = Shell(Command(c.args));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"pano.mp4", "still.png"}));
    // A picture larger than common H.264 players decode is written, with a note naming H.265.
    const Result big = Render({"--env", Path("pano.mp4"), "--size", "4096", "--samples", "1",
                               "--frames", "0-0", "--out", Path("big.mp4")});
    ASSERT_EQ(big.status, 0) << big.err;
    EXPECT_NE(big.err.find("4096x4096 is larger than the pictures common H.264 players decode "
                           "(up to 4096x2304, level 5.2); --codec h265"),
              std::string::npos)
        << big.err;
}

} // namespace
