// A movie's pictures are the ones ffmpeg shows, at the times it shows them: frame F at a rate is
// the picture ffmpeg's fps filter gives as frame F, whatever the container, the codec, the edit
// list, the rate or the turn, and wherever the reading jumps. A Y'CbCr picture's colours are
// its samples as ffmpeg decodes them, converted as the definitions say; any other's are
// ffmpeg's own conversion.

#include "movie_read.h"
#include "render_fixture.h"
#include "yuv_reference.h"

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
