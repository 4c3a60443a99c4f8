// Movies out: the frames of a run encoded into one movie, read back by ffmpeg itself, with the
// panorama movie's sound copied across bit for bit.

#include "render_fixture.h"

#include <cstdio>
#include <map>
#include <sstream>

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
                               "-show_entries stream=codec_name,codec_tag_string,pix_fmt,width,"
                               "height,r_frame_rate,nb_read_frames,chroma_location,color_space,"
                               "color_transfer,color_primaries -of default=nw=1 " +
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

    // Renders the run's arguments and more, in the test's folder, which must work.
    void RenderRun(const std::vector<std::string> &run,
                   const std::vector<std::string> &more) const {
        std::vector<std::string> args = run;
        args.insert(args.end(), more.begin(), more.end());
        const Result r = Shell(Command(args));
        EXPECT_EQ(r.status, 0) << r.err;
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
        // What media servers and planetarium playback take, each form of Hap told by its tag.
        {{"--frames", "0-4", "--codec", "hap", "--out", "d.mov"},
         {{"codec_name", "hap"}, {"codec_tag_string", "Hap1"}, {"nb_read_frames", "5"}}},
        {{"--frames", "0-4", "--codec", "hap_alpha", "--out", "d.mov"},
         {{"codec_name", "hap"}, {"codec_tag_string", "Hap5"}, {"pix_fmt", "rgba"}}},
        {{"--frames", "0-4", "--codec", "hap_q", "--out", "d.mov"},
         {{"codec_name", "hap"}, {"codec_tag_string", "HapY"}}},
        {{"--frames", "0-4", "--codec", "dnxhr", "--size", "256", "--out", "d.mov"},
         {{"codec_name", "dnxhd"},
          {"pix_fmt", "yuv422p"},
          {"width", "256"},
          {"color_space", "bt709"},
          {"color_transfer", "iec61966-2-1"},
          {"nb_read_frames", "5"}}},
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
    // Unmasked: a mask's sharp circle is what 4:2:0 holds worst, and is no part of this check.
    const std::vector<std::string> run = {"--env",    "pano.mp4", "--size", "128",
                                          "--frames", "0-9",      "--mask", "none"};
    auto with = [&](const std::vector<std::string> &more) { RenderRun(run, more); };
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

// The codecs dome servers play, decoded by ffmpeg, show the frames of the same run written as
// PNG, within what each compression loses; Hap Alpha keeps the mask's transparency.
TEST_F(MovieOutTest, DomeServerCodecsShowTheImageSequencesFrames) {
    const std::vector<std::string> run = {"--env",    "pano.mp4", "--size", "256",
                                          "--frames", "0-2",      "--mask", "alpha"};
    auto with = [&](const std::vector<std::string> &more) { RenderRun(run, more); };
    with({"--out", "s_##.png"});
    struct Case {
        const char *codec;
        double leastPsnr; // measured about 3 dB higher: 37.1, 44.4, 37.8 and 38.5
    };
    for (const Case &c :
         {Case{"hap", 34.0}, Case{"hap_alpha", 41.0}, Case{"hap_q", 34.5}, Case{"dnxhr", 35.5}}) {
        SCOPED_TRACE(c.codec);
        const std::string movie = std::string(c.codec) + ".mov";
        with({"--codec", c.codec, "--out", movie});
        ASSERT_EQ(Shell("ffmpeg -v error -i " + movie +
                        " -sws_flags bicubic+accurate_rnd+full_chroma_int -start_number 0 " +
                        std::string(c.codec) + "_%02d.png")
                      .status,
                  0);
        for (int frame = 0; frame < 3; ++frame) {
            const Image sequence = ReadImageFile(Path(Numbered("s_%02d.png", frame)));
            const std::string decoded = Path(std::string(c.codec) + Numbered("_%02d.png", frame));
            EXPECT_GE(Psnr(ReadImageFile(decoded), sequence), c.leastPsnr) << frame;
            if (std::string(c.codec) == "hap_alpha") {
                EXPECT_EQ(AlphaAt(decoded, 0, 0), 0.0f) << "the corners are transparent";
                EXPECT_EQ(AlphaAt(decoded, 128, 128), 1.0f);
            }
        }
    }
}

// Away from a terminal (a log, a farm's job) a movie's frames are counted, its one file named
// once, by the summary, with the rate it plays at.
TEST_F(MovieOutTest, AMoviesLogCountsItsFramesAndNamesItOnce) {
    const Result r =
        Render({"--env", "pano.mp4", "--size", "32", "--frames", "0-4", "--out", Path("m.mp4")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::stringstream lines(r.out);
    std::string line;
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.rfind("frame " + std::to_string(frame) + ": " + std::to_string(frame + 1) +
                                 " of the movie's 5, ",
                             0),
                  0u)
            << line;
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind(Path("m.mp4") + ": frames 0-4, 5 frames of 32x32 dome master (", 0), 0u)
        << line;
    EXPECT_NE(line.find("; 30 frames a second, all rendered in "), std::string::npos) << line;
    EXPECT_FALSE(std::getline(lines, line)) << line;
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
}

// A sound the container cannot hold as it is (PCM and FLAC in MP4, FLAC and Opus in QuickTime)
// is re-encoded as AAC (the panorama's tone is mono: 96 kb/s), with a note naming the other
// ways; Matroska holds each as it is.
TEST_F(MovieOutTest, ASoundTheContainerCannotHoldIsReencodedAsAac) {
    struct Case {
        const char *codec; // ffmpeg's encoder of the panorama's sound
        const char *name;  // as the note names it
        const char *movie; // the movie written
    };
    const Case cases[] = {{"pcm_s16le", "pcm_s16le", "d.mp4"}, {"flac", "flac", "d.mp4"},
                          {"flac", "flac", "d.mov"},           {"libopus", "opus", "d.mov"},
                          {"flac", "flac", "d.mkv"},           {"libopus", "opus", "d.mkv"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " into " + c.movie);
        const std::string source = std::string("sound_") + c.name + ".mkv";
        ASSERT_EQ(Shell("[ -f " + source + " ] || ffmpeg -v error -i pano.mp4 -c:v copy -c:a " +
                        c.codec + " " + source)
                      .status,
                  0);
        const Result r =
            Render({"--env", source, "--size", "32", "--samples", "1", "--out", Path(c.movie)});
        ASSERT_EQ(r.status, 0) << r.err;
        const bool matroska = std::string(c.movie) == "d.mkv";
        const Result codec = Shell("ffprobe -v error -select_streams a:0 -show_entries "
                                   "stream=codec_name,duration -of default=nw=1 " +
                                   std::string(c.movie));
        const std::map<std::string, std::string> sound = NamedValues(codec.out);
        if (matroska) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(SoundMd5(c.movie), SoundMd5(source));
        } else {
            EXPECT_NE(r.err.find(source + "'s sound (" + c.name + ") cannot go in a ." +
                                 std::string(c.movie).substr(2) +
                                 " movie as it is; it is re-encoded as AAC at 96 kb/s (--no-audio "
                                 "leaves it out; a .mkv movie holds it as it is)"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(sound.count("codec_name") ? sound.at("codec_name") : "", "aac");
            // Still the panorama's two seconds of tone, as loud.
            const Result loudness = Shell("ffmpeg -v info -i " + std::string(c.movie) +
                                          " -map 0:a -af volumedetect -f null - 2>&1 | grep "
                                          "mean_volume && ffmpeg -v info -i pano.mp4 -map 0:a "
                                          "-af volumedetect -f null - 2>&1 | grep mean_volume");
            const size_t first = loudness.out.find("mean_volume: ");
            const size_t second = loudness.out.find("mean_volume: ", first + 1);
            ASSERT_NE(second, std::string::npos) << loudness.out;
            EXPECT_NEAR(std::atof(loudness.out.c_str() + first + 13),
                        std::atof(loudness.out.c_str() + second + 13), 0.5)
                << loudness.out;
        }
        // Matroska says no stream's duration.
        if (sound.count("duration") && sound.at("duration") != "N/A") {
            EXPECT_NEAR(std::atof(sound.at("duration").c_str()), 2.0, 0.1);
        }
        std::remove(Path(c.movie).c_str());
    }
}

// Sound that starts a second before the picture: MP4 and QuickTime hide it behind their edit
// lists, and Matroska, which has none, is trimmed to the packet that reaches the picture.
TEST_F(MovieOutTest, SoundBeforeThePictureIsTrimmed) {
    ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i sine=f=440:d=3 -itsoffset 1 -i pano.mp4 -map 1:v "
                    "-map 0:a -c:v copy -c:a aac early.mkv")
                  .status,
              0);
    for (const char *movie : {"d.mkv", "d.mp4", "d.mov"}) {
        SCOPED_TRACE(movie);
        const Result r = Render({"--env", "early.mkv", "--frames", "0-29", "--size", "32",
                                 "--samples", "1", "--out", Path(movie)});
        ASSERT_EQ(r.status, 0) << r.err;
        const Result probed = Shell("ffprobe -v error -show_entries format=duration -of "
                                    "default=nw=1:nk=1 " +
                                    std::string(movie));
        // One second of frames, and at most an AAC packet (21 ms) of the sound before them.
        EXPECT_NEAR(std::atof(probed.out.c_str()), 1.0, 0.05) << probed.out;
        const Result video = Shell("ffprobe -v error -select_streams v:0 -show_entries "
                                   "stream=start_time -of default=nw=1:nk=1 " +
                                   std::string(movie));
        EXPECT_LT(std::atof(video.out.c_str()), 0.025) << video.out;
    }
}

// With two video streams and two sound streams, none marked default, the largest picture and
// the sound with the most channels are read, as ffmpeg reads them; --map picks others, and the
// summary names what was read.
TEST_F(MovieOutTest, TheStreamsFfmpegPicksAreReadAndNamed) {
    ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i color=c=0x202020:s=64x32:r=30:d=1 -f lavfi -i "
                    "color=c=0xe0e0e0:s=128x64:r=30:d=1 -f lavfi -i sine=f=440:d=1 -f lavfi -i "
                    "\"sine=f=880:d=1,pan=stereo|c0=c0|c1=c0\" -map 0 -map 1 -map 2 -map 3 -c:v "
                    "libx264 -pix_fmt yuv420p -c:a aac -disposition:v:0 0 -disposition:a:0 0 "
                    "streams.mkv")
                  .status,
              0);
    struct Case {
        std::vector<std::string> map;
        const char *video; // the summary's words
        const char *sound;
        bool light; // the picture read is the light one
        int channels;
    };
    const Case cases[] = {
        {{}, "video stream 1 of 2 (h264, 128x64)", "sound stream 1 of 2 (aac, stereo)", true, 2},
        {{"--map", "v:0", "--map", "0:a:0"},
         "video stream 0 of 2 (h264, 64x32)",
         "sound stream 0 of 2 (aac, mono)",
         false,
         1},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--env", "streams.mkv", "--frames", "0-9",   "--size",
                                         "32",    "--colour",    "raw",      "--out", "d.mkv"};
        args.insert(args.end(), c.map.begin(), c.map.end());
        SCOPED_TRACE(Command(args));
        const Result r = Shell(Command(args));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("streams.mkv's ") + c.video + " and " + c.sound),
                  std::string::npos)
            << r.out;
        Decode("d.mkv", "f_%02d.png");
        const Image frame = ReadImageFile(Path("f_00.png"));
        EXPECT_EQ(frame.pixel(16, 16)[0] > 0.5f, c.light);
        const Result channels = Shell("ffprobe -v error -select_streams a:0 -show_entries "
                                      "stream=channels -of default=nw=1:nk=1 d.mkv");
        EXPECT_EQ(std::atoi(channels.out.c_str()), c.channels);
    }
    const Result missing =
        Render({"--env", "streams.mkv", "--map", "v:2", "--frames", "0-1", "--out", "x.mkv"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "orvalen-render: streams.mkv: --map asks for video stream 2, and the "
                           "movie has 2 (0 to 1)\n");
}

// Every codec says its colours (matrix, primaries, transfer, range) in its stream and its
// frames, and a player that takes them shows the colour rendered: a flat (193, 64, 32)
// decodes by ffmpeg within two codes, ProRes included.
TEST_F(MovieOutTest, EveryCodecTagsItsColoursAndPlaysInThem) {
    WriteImageFile(Path("flat.png"),
                   MadeImage(64, 32,
                             [](int, int, float *p) {
                                 p[0] = 193 / 255.0f;
                                 p[1] = 64 / 255.0f;
                                 p[2] = 32 / 255.0f;
                             }),
                   8);
    struct Case {
        const char *codec;
        const char *movie;
        const char *space; // ffprobe's color_space
        const char *range;
        double codes = 2.0; // how near each channel comes back
    };
    // Hap's texture blocks keep a flat colour in 5, 6 and 5 bits, and its stream no range: its
    // RGB has only the full one.
    const Case cases[] = {
        {"h264", "d.mp4", "bt709", "tv"},        {"h265", "d.mp4", "bt709", "tv"},
        {"h265", "d.mov", "bt709", "tv"},        {"prores", "d.mov", "bt709", "tv"},
        {"prores", "d.mkv", "bt709", "tv"},      {"ffv1", "d.mkv", "gbr", "pc"},
        {"hap", "d.mov", "gbr", "unknown", 4.5}, {"hap_q", "d.mov", "gbr", "unknown", 4.5},
        {"dnxhr", "d.mov", "bt709", "tv"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " in " + c.movie);
        // DNxHR's least size.
        const Result r = Render({"--env", "flat.png", "--frames", "0-1", "--size", "256", "--codec",
                                 c.codec, "--out", Path(c.movie)});
        ASSERT_EQ(r.status, 0) << r.err;
        const Result tags = Shell("ffprobe -v error -select_streams v:0 -show_entries "
                                  "stream=color_space,color_primaries,color_transfer,color_range "
                                  "-of default=nw=1 " +
                                  std::string(c.movie));
        std::map<std::string, std::string> tagged = NamedValues(tags.out);
        EXPECT_EQ(tagged["color_space"], c.space);
        EXPECT_EQ(tagged["color_primaries"], "bt709");
        EXPECT_EQ(tagged["color_transfer"], "iec61966-2-1");
        EXPECT_EQ(tagged["color_range"], c.range);
        Decode(c.movie, "c_%02d.png");
        const Image frame = ReadImageFile(Path("c_00.png"));
        const float *centre = frame.pixel(128, 128);
        EXPECT_NEAR(centre[0] * 255, 193, c.codes);
        EXPECT_NEAR(centre[1] * 255, 64, c.codes);
        EXPECT_NEAR(centre[2] * 255, 32, c.codes);
        std::remove(Path(c.movie).c_str());
    }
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
    // It says so, and how many frames had been rendered.
    EXPECT_NE(r.err.find("orvalen-render: interrupted: the movie dome.mp4 is not written (a movie "
                         "is written whole or not at all); "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" of its 60 frames were rendered. Run the command again to make it\n"),
              std::string::npos)
        << r.err;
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
         "--codec: 'vp9' is not h264, h265, prores, ffv1, hap, hap_alpha, hap_q or dnxhr"},
        {{"--env", "pano.mp4", "--codec", "hap", "--out", "d.mp4"},
         "--out d.mp4: Hap cannot go in a .mp4 movie; it goes in .mov"},
        {{"--env", "pano.mp4", "--codec", "hap_q", "--size", "66", "--out", "d.mov"},
         "--out d.mov: 66x66: Hap Q movies (rgba) need a multiple of 4 as width and height, as "
         "68x68"},
        {{"--env", "pano.mp4", "--codec", "dnxhr", "--size", "128", "--out", "d.mov"},
         "--out d.mov: 128x128: the DNxHR HQ encoder refuses the movie (Invalid argument; Input "
         "dimensions too small, input must be at least 256x120"},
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
