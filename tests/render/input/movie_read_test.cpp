// A movie's pictures are the ones ffmpeg shows, at the times it shows them: frame F at a rate is
// the picture ffmpeg's fps filter gives as frame F, whatever the container, the codec, the edit
// list, the rate or the turn, and wherever the reading jumps. A Y'CbCr picture's colours are
// its samples as ffmpeg decodes them, converted as the definitions say; any other's are
// ffmpeg's own conversion.

#include "input/movie_read.h"
#include "render_fixture.h"
#include "yuv_reference.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace {

class MovieReadTest : public RenderTest {
  protected:
    // What ffprobe says of a movie's video stream, by field name.
    std::map<std::string, std::string> StreamFields(const std::string &movie) const {
        const Result r = Shell("ffprobe -v error -select_streams v:0 -show_entries "
                               "stream=pix_fmt,width,height,color_space,color_range,"
                               "chroma_location:stream_side_data=rotation -of default=nw=1 " +
                               Quote(movie));
        EXPECT_EQ(r.status, 0) << r.err;
        return NamedValues(r.out);
    }

    // The mean light of each frame ffmpeg makes of a movie at a rate (its fps filter's frames as it
    // sends them out), decoded to grey.
    std::vector<double> FfmpegsFrameLights(const std::string &movie, const FrameRate &rate) const {
        const std::string raw = movie + ".grey";
        const Result decoded = Shell(
            "ffmpeg -loglevel error -y -i " + movie + " -vf fps=" + std::to_string(rate.num) + "/" +
            std::to_string(rate.den) + " -fps_mode passthrough -f rawvideo -pix_fmt gray " + raw);
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        const std::string bytes = Slurp(Path(raw));
        std::vector<double> lights;
        constexpr size_t kPicture = 64 * 32;
        for (size_t at = 0; at + kPicture <= bytes.size(); at += kPicture) {
            double sum = 0.0;
            for (size_t i = 0; i < kPicture; ++i) {
                sum += static_cast<unsigned char>(bytes[at + i]);
            }
            lights.push_back(sum / kPicture);
        }
        return lights;
    }
};

// The planar Y'CbCr formats the cases make, as the reference takes them.
std::optional<YuvReference> ReferenceFor(const std::map<std::string, std::string> &stream) {
    YuvReference reference;
    const std::string format = stream.at("pix_fmt");
    if (format == "yuv420p") {
        reference.shiftX = reference.shiftY = 1;
    } else if (format == "yuv444p10le") {
        reference.bits = 10;
    } else {
        return std::nullopt;
    }
    // The chroma at the middle of what it covers, as ffmpeg puts it, unless it is said to be
    // on the top left sample.
    reference.coSitedX = reference.coSitedY = stream.at("chroma_location") == "topleft";
    if (stream.at("color_space") == "bt709") {
        reference.kr = 0.2126, reference.kb = 0.0722;
    }
    reference.fullRange = stream.at("color_range") == "pc";
    return reference;
}

// Frame number frame of the samples of width x height pictures, converted.
Image Converted(YuvReference reference, const std::string &samples, int frame, int width,
                int height) {
    reference.size(width, height);
    const size_t bytes = reference.bits > 8 ? 2 : 1;
    size_t at = 0;
    for (const std::vector<double> &plane : reference.samples) {
        at += plane.size() * bytes;
    }
    at *= static_cast<size_t>(frame);
    EXPECT_LE(at, samples.size());
    for (std::vector<double> &plane : reference.samples) {
        for (double &sample : plane) {
            const auto *code = reinterpret_cast<const unsigned char *>(samples.data() + at);
            sample = bytes == 2 ? code[0] + 256 * code[1] : code[0];
            at += bytes;
        }
    }
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double rgb[3];
            reference.rgbAt(x, y, rgb);
            for (int c = 0; c < 3; ++c) {
                image.pixel(x, y)[c] = static_cast<float>(rgb[c]);
            }
        }
    }
    return image;
}

// A picture turned clockwise by a quarter turn for each 90 degrees.
Image Turned(const Image &image, int degrees) {
    Image turned = image;
    for (int quarter = 0; quarter < ((degrees % 360) + 360) % 360 / 90; ++quarter) {
        const Image from = turned;
        std::swap(turned.width, turned.height);
        for (int y = 0; y < turned.height; ++y) {
            for (int x = 0; x < turned.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    turned.pixel(x, y)[c] = from.pixel(y, from.height - 1 - x)[c];
                }
            }
        }
    }
    return turned;
}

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
        // Turned for showing: ffmpeg keeps the turn only when it copies the stream.
        {"rotated.mp4", "ffmpeg -loglevel error -f lavfi -i testsrc2=size=128x64:rate=25 -t 1 "
                        "-pix_fmt yuv420p upright.mp4 && ffmpeg -loglevel error -i upright.mp4 "
                        "-c copy -metadata:s:v rotate=180 rotated.mp4"},
        {"quarter.mp4", "ffmpeg -loglevel error -f lavfi -i testsrc2=size=128x64:rate=25 -t 1 "
                        "-pix_fmt yuv420p upright.mp4 && ffmpeg -loglevel error -i upright.mp4 "
                        "-c copy -metadata:s:v rotate=90 quarter.mp4"},
        {"threequarters.mp4",
         "ffmpeg -loglevel error -f lavfi -i testsrc2=size=128x64:rate=25 -t 1 -pix_fmt yuv420p "
         "upright.mp4 && ffmpeg -loglevel error -i upright.mp4 -c copy -metadata:s:v rotate=270 "
         "threequarters.mp4"},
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
        std::remove(Path("upright.mp4").c_str());
        const Result made = Shell(make);
        ASSERT_EQ(made.status, 0) << made.err;
        MovieReader movie(Path(c.name), c.name);
        const FrameRate rate = c.rate ? *ParseFrameRate(c.rate) : movie.rate();
        // The frames ffmpeg's fps filter makes of the movie at the rate: as pictures, and as
        // the samples of a Y'CbCr picture before it is turned.
        const std::map<std::string, std::string> stream = StreamFields(c.name);
        const std::optional<YuvReference> yuv = ReferenceFor(stream);
        const std::string folder = std::string("ref_") + c.name;
        const std::string fps =
            " -vf fps=" + std::to_string(rate.num) + "/" + std::to_string(rate.den);
        const Result decoded =
            Shell("mkdir " + folder + " && ffmpeg -loglevel error -i " + c.name + fps +
                  " -start_number 0 " + folder + "/f_%04d.png" +
                  (yuv ? " && ffmpeg -loglevel error -autorotate 0 -i " + std::string(c.name) +
                             fps + " -f rawvideo samples.yuv"
                       : ""));
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const std::string samples = yuv ? Slurp(Path("samples.yuv")) : "";
        // ffprobe says the turn counterclockwise.
        const int rotation = stream.count("rotation") ? std::stoi(stream.at("rotation")) : 0;
        EXPECT_EQ(rotation != 0, make.find("rotate=") != std::string::npos);
        std::remove(Path("samples.yuv").c_str());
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
            Image expected = ReadImageFile(Path(folder + name));
            if (yuv) {
                expected = Turned(Converted(*yuv, samples, frame, std::stoi(stream.at("width")),
                                            std::stoi(stream.at("height"))),
                                  -rotation);
            }
            ASSERT_EQ(texels.width, expected.width);
            ASSERT_EQ(texels.height, expected.height);
            // Rounded to codes, within half a code and a little for the arithmetic.
            const double code = texels.type == Texels::Type::kUint8 ? 255.0 : 65535.0;
            int differing = 0;
            for (int y = 0; y < texels.height; ++y) {
                for (int x = 0; x < texels.width; ++x) {
                    for (int channel = 0; channel < 3; ++channel) {
                        const size_t at = (static_cast<size_t>(y) * texels.width + x) * 3 + channel;
                        const float value = texels.type == Texels::Type::kUint8
                                                ? texels.decode[texels.codes8[at]]
                                                : texels.decode[texels.codes16[at]];
                        differing += std::abs(value - expected.pixel(x, y)[channel]) * code >
                                     (yuv ? 0.52 : 0.0);
                    }
                }
            }
            EXPECT_EQ(differing, 0);
        }
    }
}

} // namespace

namespace {

// A movie of flat grey pictures, each as light as its number says (16 + 2N), so that which
// picture a frame shows can be read off it.
std::string GreyPictures(const char *rate, const char *seconds, int first = 0) {
    return "color=s=64x32:r=" + std::string(rate) + ":d=" + seconds +
           ",format=gray,geq=lum='16+2*(N+" + std::to_string(first) + ")'";
}

// The mean light of a picture as the reader gives it.
double Light(const Texels &texels) {
    double sum = 0.0;
    const size_t count = static_cast<size_t>(texels.width) * texels.height;
    for (size_t i = 0; i < count; ++i) {
        sum += texels.codes8[i * 3];
    }
    return sum / static_cast<double>(count);
}

} // namespace

// Cameras, recorders and editors write transport streams with B-frames and groups of pictures,
// stamps that start late or jump where segments were joined, program streams that stamp a few
// packets; every frame is still the picture ffmpeg's fps filter gives, counted as it counts.
TEST_F(MovieReadTest, EveryContainersFramesAreTheOnesFfmpegMakes) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg makes this test's movies and is not installed (CI installs it)";
    }
    struct Case {
        const char *name;
        std::string make; // ffmpeg's arguments after its input, or a whole command
    };
    const std::string grey = " -f lavfi -i \"" + GreyPictures("30", "3") + "\" ";
    const std::string make = "ffmpeg -loglevel error" + grey;
    const Case cases[] = {
        // ffmpeg's defaults for H.264 in a transport stream: B-frames, one group of pictures.
        {"defaults.ts", make + "-c:v libx264 -pix_fmt yuv420p defaults.ts"},
        {"groups.ts", make + "-c:v libx264 -pix_fmt yuv420p -g 10 groups.ts"},
        {"hevc.ts", make + "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p -g 10 "
                           "hevc.ts"},
        {"late.ts", make + "-c:v libx264 -pix_fmt yuv420p -g 10 -output_ts_offset 10 late.ts"},
        {"camera.m2ts", make + "-c:v libx264 -pix_fmt yuv420p -g 15 camera.m2ts"},
        // Two recorder segments joined with cat: the second's stamps start 20 s on.
        {"joined.ts", "ffmpeg -loglevel error -f lavfi -i \"" + GreyPictures("30", "1") +
                          "\" -c:v libx264 -pix_fmt yuv420p -g 10 a.ts && ffmpeg -loglevel error "
                          "-f lavfi -i \"" +
                          GreyPictures("30", "1", 40) +
                          "\" -c:v libx264 -pix_fmt yuv420p -g 10 -output_ts_offset 20 b.ts && "
                          "cat a.ts b.ts > joined.ts"},
        // MPEG-2 in a program stream stamps only some packets.
        {"sparse.mpg", make + "-c:v mpeg2video sparse.mpg"},
        {"bframes.mpg", make + "-c:v mpeg2video -bf 2 -g 12 bframes.mpg"},
        {"bframes.avi", make + "-c:v mpeg4 -bf 2 bframes.avi"},
        // Cut without decoding: the edit list leaves out the pictures before 1.3 s.
        {"cut.mp4", make + "-c:v libx264 -pix_fmt yuv420p whole.mp4 && ffmpeg -loglevel error "
                           "-ss 1.3 -i whole.mp4 -c copy cut.mp4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result made = Shell(c.make);
        ASSERT_EQ(made.status, 0) << made.err;
        MovieReader movie(Path(c.name), c.name);
        for (const FrameRate &rate : {movie.rate(), FrameRate{25, 1}, FrameRate{24000, 1001}}) {
            SCOPED_TRACE(FrameRateText(rate));
            const std::vector<double> expected = FfmpegsFrameLights(c.name, rate);
            ASSERT_GT(expected.size(), 20u);
            ASSERT_EQ(movie.frames(rate), static_cast<std::int64_t>(expected.size()));
            int differing = 0;
            for (size_t frame = 0; frame < expected.size(); ++frame) {
                const int picture = movie.pictureOfFrame(static_cast<std::int64_t>(frame), rate);
                ASSERT_GE(picture, 0) << frame;
                const double light = Light(movie.read(picture, ColourMode::kRaw, nullptr));
                // Neighbouring pictures differ by 2 in light.
                if (std::fabs(light - expected[frame]) > 0.8) {
                    ADD_FAILURE() << "frame " << frame << ": light " << light << ", ffmpeg's "
                                  << expected[frame];
                    if (++differing == 5) {
                        break;
                    }
                }
            }
        }
        const bool joined = std::string(c.name) == "joined.ts";
        EXPECT_EQ(movie.notes().size(), joined ? 1u : 0u);
        if (joined && !movie.notes().empty()) {
            EXPECT_NE(movie.notes()[0].find("time stamps jump 1 time"), std::string::npos)
                << movie.notes()[0];
        }
    }
}

// Reading that jumps far ahead seeks, and what it reads is what decoding from the first packet
// gives, in an MP4 file, a transport stream and H.265.
TEST_F(MovieReadTest, ASeekReadsWhatDecodingFromTheStartReads) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg makes this test's movies and is not installed (CI installs it)";
    }
    const std::string source = "-f lavfi -i testsrc2=size=128x64:rate=30:duration=12 ";
    for (const std::string &movie :
         {std::string("long.mp4"), std::string("long.ts"), std::string("long_hevc.ts")}) {
        SCOPED_TRACE(movie);
        const std::string codec = movie.find("hevc") != std::string::npos
                                      ? "-c:v libx265 -x265-params log-level=error "
                                      : "-c:v libx264 ";
        const Result made =
            Shell("ffmpeg -loglevel error " + source + codec + "-pix_fmt yuv420p -g 30 " + movie);
        ASSERT_EQ(made.status, 0) << made.err;
        MovieReader fromStart(Path(movie), movie);
        MovieReader jumping(Path(movie), movie);
        std::map<int, std::string> inOrder;
        const std::vector<int> wanted = {300, 301, 330, 12, 200, 359};
        for (int picture = 0; picture < fromStart.pictures(); ++picture) {
            const Texels texels = fromStart.read(picture, ColourMode::kRaw, nullptr);
            if (std::find(wanted.begin(), wanted.end(), picture) != wanted.end()) {
                inOrder[picture].assign(texels.codes8.begin(), texels.codes8.end());
            }
        }
        for (int picture : wanted) {
            const Texels texels = jumping.read(picture, ColourMode::kRaw, nullptr);
            EXPECT_EQ(std::string(texels.codes8.begin(), texels.codes8.end()), inOrder[picture])
                << "picture " << picture;
        }
    }
}
