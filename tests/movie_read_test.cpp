// A movie's pictures are the ones ffmpeg shows, at the times it shows them: frame F at a rate is
// the picture ffmpeg's fps filter gives as frame F, converted as ffmpeg converts it, whatever
// the container, the codec, the edit list, the rate or the turn, and wherever the reading jumps.

#include "movie_read.h"
#include "render_fixture.h"

#include <cstdio>

namespace {

using MovieReadTest = RenderTest;

struct MovieCase {
    const char *name;
    const char *make; // ffmpeg's arguments after its input, or a whole command of its own
    const char *input = "testsrc2=size=128x64:rate=25";
    const char *rate = nullptr; // a rate other than the movie's own, as --fps would give it
};

TEST_F(MovieReadTest, EveryFrameIsThePictureFfmpegShows) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg makes this test's movies and is not installed (CI installs it)";
    }
    const MovieCase cases[] = {
        {"c24.mp4", "-t 3 -pix_fmt yuv420p", "testsrc2=size=128x64:rate=24"},
        {"c25.mp4", "-t 3 -pix_fmt yuv420p"},
        {"c2997.mp4", "-t 3 -pix_fmt yuv420p", "testsrc2=size=128x64:rate=30000/1001"},
        {"c30.mp4", "-t 3 -pix_fmt yuv420p", "testsrc2=size=128x64:rate=30"},
        // MPEG-2 in a program stream, with its default groups of pictures and with long ones.
        {"plain.mpg", "-t 4 -c:v mpeg2video"},
        {"g45.mpg", "-t 4 -c:v mpeg2video -g 45", "testsrc2=size=128x64:rate=30"},
        // Cut without decoding: the edit list leaves out the pictures before 1.3 s.
        {"cut.mp4", "ffmpeg -loglevel error -f lavfi -i testsrc2=size=128x64:rate=30 -t 6 -pix_fmt "
                    "yuv420p src.mp4 && ffmpeg -loglevel error -ss 1.3 -i src.mp4 -c copy cut.mp4"},
        // Variable rate: some pictures left out, the others keeping their times.
        {"vfr.mp4",
         "-t 3 -vf select='not(eq(mod(n\\,7)\\,3))+not(eq(mod(n\\,5)\\,1))' -vsync vfr -pix_fmt "
         "yuv420p",
         "testsrc2=size=128x64:rate=30"},
        {"vfr30.mp4",
         "-t 3 -vf select='not(eq(mod(n\\,7)\\,3))+not(eq(mod(n\\,5)\\,1))' -vsync vfr -pix_fmt "
         "yuv420p",
         "testsrc2=size=128x64:rate=30", "30"},
        {"grey16.mkv", "-t 1 -vf format=gray16le -c:v ffv1"},
        {"rotated.mp4", "-t 1 -pix_fmt yuv420p -metadata:s:v rotate=180"},
        {"quarter.mp4", "-t 1 -pix_fmt yuv420p -metadata:s:v rotate=90"},
        {"threequarters.mp4", "-t 1 -pix_fmt yuv420p -metadata:s:v rotate=270"},
        // Alpha is left out, as for images; RGB is full range.
        {"alpha.mov", "-t 1 -pix_fmt rgba -c:v png"},
        {"limited.mp4", "-t 1 -pix_fmt yuv444p10le -color_range tv -colorspace bt709"},
        {"movie.mkv", "-t 2 -pix_fmt yuv420p"},
        {"movie.webm", "-t 2 -c:v libvpx"},
        {"faster.mp4", "-t 2 -pix_fmt yuv420p", "testsrc2=size=128x64:rate=25", "30"},
        {"slower.mp4", "-t 2 -pix_fmt yuv420p", "testsrc2=size=128x64:rate=25", "10"},
    };
    for (const MovieCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string make = std::string(c.make).rfind("ffmpeg ", 0) == 0
                                     ? c.make
                                     : "ffmpeg -loglevel error -f lavfi -i " +
                                           std::string(c.input) + " " + c.make + " " + c.name;
        const Result made = Shell(make);
        ASSERT_EQ(made.status, 0) << made.err;
        MovieReader movie(Path(c.name), c.name);
        const FrameRate rate = c.rate ? *ParseFrameRate(c.rate) : movie.rate();
        // The frames ffmpeg's fps filter makes of the movie at the rate.
        const std::string folder = std::string("ref_") + c.name;
        const Result decoded =
            Shell("mkdir " + folder + " && ffmpeg -loglevel error -i " + c.name +
                  " -vf fps=" + std::to_string(rate.num) + "/" + std::to_string(rate.den) +
                  " -start_number 0 " + folder + "/f_%04d.png");
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const int frames = static_cast<int>(FilesIn(Path(folder)).size());
        ASSERT_GT(frames, 2);
        EXPECT_EQ(movie.frames(rate), frames);
        EXPECT_EQ(movie.pictureOfFrame(frames, rate), -1) << "one past the end";
        EXPECT_EQ(movie.pictureOfFrame(-1, rate), -1);
        // The first, a middle one reached by a far seek, the last, back to the second, and the
        // one before the middle.
        for (const int frame : {0, frames / 2, frames - 1, 1, frames / 2 - 1}) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const int picture = movie.pictureOfFrame(frame, rate);
            ASSERT_GE(picture, 0);
            const Texels texels = movie.read(picture, ColourMode::kRaw, nullptr);
            char name[32];
            std::snprintf(name, sizeof name, "/f_%04d.png", frame);
            const Image expected = ReadImageFile(Path(folder + name));
            ASSERT_EQ(texels.width, expected.width);
            ASSERT_EQ(texels.height, expected.height);
            int differing = 0;
            for (int y = 0; y < texels.height; ++y) {
                for (int x = 0; x < texels.width; ++x) {
                    for (int channel = 0; channel < 3; ++channel) {
                        const size_t at = (static_cast<size_t>(y) * texels.width + x) * 3 + channel;
                        const float value = texels.type == Texels::Type::kUint8
                                                ? texels.decode[texels.codes8[at]]
                                                : texels.decode[texels.codes16[at]];
                        differing += value != expected.pixel(x, y)[channel];
                    }
                }
            }
            EXPECT_EQ(differing, 0);
        }
    }
}

} // namespace
