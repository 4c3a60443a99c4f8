// Every image a user hands the renderer is read right, or refused in one line; every place an
// image is sent to gets it whole.

#include "render_fixture.h"

#include <OpenImageIO/half.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using RenderInputsTest = RenderTest;

// Each case writes the same gradient twice through the library: the tiled file with 64 where its
// twin has 0. It renders both to byte-compared 48x48 16-bit PNGs, so any error in putting tiles
// together shows as unequal files.
TEST_F(RenderInputsTest, TiledFilesRenderAsTheirUntiledTwins) {
    const std::vector<float> rgb = Gradient();
    struct Case {
        const char *tiled, *twin;
        OIIO::TypeDesc type;
        int channels;
    };
    // Within a case the two files share pixel type and channel count, so tiling and container are
    // all that differ; the IFF case has a PNG twin.
    const Case cases[] = {
        {"t8.tif", "t8.png", OIIO::TypeDesc::UINT8, 3},
        {"t16grey.tif", "t16grey.png", OIIO::TypeDesc::UINT16, 1},
        {"t.exr", "s.exr", OIIO::TypeDesc::HALF, 3},
        {"t.iff", "i8.png", OIIO::TypeDesc::UINT8, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tiled);
        WriteWithLibrary(Path(c.tiled), c.type, c.channels, 64, rgb);
        WriteWithLibrary(Path(c.twin), c.type, c.channels, 0, rgb);
        std::string images[2];
        for (const char *input : {c.tiled, c.twin}) {
            const Result r = Render({"--env", Path(input), "--size", "48x48", "--bits", "16",
                                     "--out", Path("out.png")});
            ASSERT_EQ(r.status, 0) << r.err;
            // input == c.twin is false (0) for the tiled file and true (1) for its twin, so
            // images[0] gets the tiled render and images[1] the twin's; the pointers compared come
            // from the same Case.
            images[input == c.twin] = Slurp(Path("out.png"));
        }
        EXPECT_EQ(images[0], images[1]);
    }
}

// A file that starts like the image and stops halfway.
void CutInHalf(const std::string &from, const std::string &to) {
    const std::string bytes = Slurp(from);
    // Keeps the first bytes.size() / 2 bytes, rounded down: a 1001-byte file leaves 500. The
    // temporary stream is flushed and closed at the end of the statement.
    std::ofstream(to, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
}

// Takes two digits at a time; a lone final digit is dropped because the loop needs i + 1 < size,
// and a pair that starts with no hex digit makes std::stoi throw.
std::string FromHex(const std::string &hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

TEST_F(RenderInputsTest, ImagesThatCannotBeReadAreRefusedInOneLine) {
    // Each cut file is half of a file the library wrote whole, so its ending early is the only
    // thing wrong with it.
    WriteWithLibrary(Path("p.tif"), OIIO::TypeDesc::UINT8, 3, 0, Gradient());
    WriteWithLibrary(Path("p.jpg"), OIIO::TypeDesc::UINT8, 3, 0, Gradient());
    CutInHalf(Path("p.tif"), Path("cut.tif"));
    CutInHalf(Path("p.jpg"), Path("cut.jpg"));
    WriteWithLibrary(Path("p.png"), OIIO::TypeDesc::UINT8, 3, 0, Gradient());
    const std::string png = Slurp(Path("p.png"));
    std::ofstream(Path("cut.png"), std::ios::binary) << png.substr(0, png.size() / 2);
    // A PPM header that declares no texels and carries no data.
    std::ofstream(Path("empty.ppm"), std::ios::binary) << "P6\n0 0\n255\n";
    // GIFs whose screens declare 32768x16384 and 23000x23000 texels, with one texel of picture.
    const std::string gifTail = "0000000000ffffff2c00000000010001000002024401003b";
    std::ofstream(Path("wide.gif"), std::ios::binary)
        << FromHex("474946383961008000408000" + gifTail);
    std::ofstream(Path("square.gif"), std::ios::binary)
        << FromHex("474946383961d859d8598000" + gifTail);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--env", "cut.tif"}, "cut.tif: cannot read the image ("},
        {{"--env", "cut.jpg"}, "cut.jpg: cannot read the image ("},
        {{"--env", "cut.png"}, "cut.png: cannot read the image (the file ends early"},
        {{"--env", "empty.ppm"}, "empty.ppm: the image is empty (0x0)"},
        {{"--env", "wide.gif"}, "wide.gif: a 32768x16384 panorama takes 3.5 GiB to read"},
        {{"--env", "square.gif"}, "square.gif: a 23000x23000 panorama takes 3.4 GiB to read"},
        {{"--env", "/dev/zero"}, "/dev/zero: is a device, not an image"},
    };
    // Taken once before the loop, so every refused run must leave the folder as it found it, with
    // no output or temporary file behind.
    const std::vector<std::string> inputs = Files();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "8x8", "--out", "o.png"});
        const Result r = Shell(Command(args));
        EXPECT_EQ(r.status, 1);
        // rfind with position 0 matches only at the start, so the message must open the output.
        // The reason after the parenthesis may be whatever the image library says.
        EXPECT_EQ(r.err.rfind("orvalen-render: " + c.message, 0), 0u) << r.err;
        // Exactly one newline: the whole refusal fits on one line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(Files(), inputs);
    }
}

TEST_F(RenderInputsTest, APipeIsReadOnce) {
    WriteWithLibrary(Path("p.png"), OIIO::TypeDesc::UINT8, 3, 0, Gradient());
    // cat feeds the PNG through a pipe, which cannot be read a second time. An output equal to the
    // file's render shows the renderer read the stream once and whole.
    const Result piped =
        Shell("cat p.png | " + Command({"--env", "/dev/stdin", "--size", "8x8", "--out", "a.png"}));
    ASSERT_EQ(piped.status, 0) << piped.err;
    const Result file = Render({"--env", Path("p.png"), "--size", "8x8", "--out", Path("b.png")});
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(Slurp(Path("a.png")), Slurp(Path("b.png")));
}

TEST_F(RenderInputsTest, EmptyValuesAndOutputsThatCollideAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--env", ""}, "--env needs a file name"},
        {{"--scene", ""}, "--scene needs a file name"},
        {{"--save-scene=", "--mask"}, "--save-scene needs a file name"},
        {{"--fov=", "90"}, "--fov needs a value"},
        {{"--key="}, "--key needs a value"},
        {{"--save-scene", "o.png"}, "--out and --save-scene name the same file"},
        {{"--save-scene", "./sub/../o.png"}, "--out and --save-scene name the same file"},
        {{"--frames", "1-3", "--out", "f#.png", "--save-scene", "f2.png"},
         "--out and --save-scene name the same file"},
    };
    // sub must exist for ./sub/../o.png to resolve, and it is the only entry allowed afterwards,
    // so no case writes any file.
    mkdir(Path("sub").c_str(), 0755);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"--size", "8x8", "--out", "o.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Shell(Command(args));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "orvalen-render: " + c.message + "\n");
        EXPECT_EQ(Files(), std::vector<std::string>{"sub"});
    }
}

TEST_F(RenderInputsTest, NotANumberOfLightIsBlackInEveryFormat) {
    const float infinite = std::numeric_limits<float>::infinity();
    // 64x32 = 2048 texels, each infinite except one that is NaN; all 2048 must be counted and
    // rendered black.
    Image pano = Uniform(64, 32, infinite);
    pano.pixel(0, 0)[0] = std::numeric_limits<float>::quiet_NaN();
    WriteImageFile(Path("inf.exr"), pano, 32);
    for (const char *out : {"o.png", "o.hdr", "o.exr"}) {
        SCOPED_TRACE(out);
        // PNG is rendered at 8 bits, HDR and EXR at 32.
        const std::string bits = std::string(out) == "o.png" ? "8" : "32";
        const Result r =
            Render({"--env", Path("inf.exr"), "--size", "8x8", "--bits", bits, "--out", Path(out)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("inf.exr: 2048 texels are not finite numbers (NaN or infinite); "
                             "they are rendered black"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(ReadImageFile(Path(out)).pixel(4, 4)[0], 0.0f);
    }
}

// 70000 exceeds 65504, the largest finite half. With --mask none every one of the 8x8 pixels
// carries light, so 8 x 8 x 3 channels gives the 192 values reported.
TEST_F(RenderInputsTest, LightBeyondHalfFloatsIsKeptAsTheLargestHalf) {
    WriteImageFile(Path("sun.exr"), Uniform(64, 32, 70000.0f), 32);
    const Result r = Render(
        {"--env", Path("sun.exr"), "--size", "8x8", "--out", Path("o.exr"), "--mask", "none"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("192 values were beyond the largest half float and were written as "
                         "65504 (or -65504); --bits 32 keeps them"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadImageFile(Path("o.exr")).pixel(4, 4)[0], 65504.0f);
}

// Light near the largest float stays finite: each tap's weight is scaled before it is added, and
// a filter's overshoot past the largest float is the largest float.
TEST_F(RenderInputsTest, LightNearTheLargestFloatStaysFinite) {
    const float largest = std::numeric_limits<float>::max();
    WriteImageFile(Path("flat.exr"), Uniform(64, 32, 3.0e38f), 32);
    WriteImageFile(Path("bright.exr"), Uniform(64, 32, 5.2e33f), 32);
    // Columns of the largest float between black ones: bicubic's lobes overshoot them.
    WriteImageFile(
        Path("stripes.exr"),
        MadeImage(64, 32,
                  [&](int x, int, float *p) { p[0] = p[1] = p[2] = x % 2 ? largest : 0.0f; }),
        32);
    struct Case {
        const char *panorama;
        const char *filter;
        // The stripes cases give 0, so only finiteness is checked for them.
        float expected; // every pixel's value; 0 for any finite one
    };
    const Case cases[] = {{"flat.exr", "bilinear", 3.0e38f},
                          {"flat.exr", "bicubic", 3.0e38f},
                          {"bright.exr", "bilinear", 5.2e33f},
                          {"stripes.exr", "bilinear", 0.0f},
                          {"stripes.exr", "bicubic", 0.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.panorama) + ", " + c.filter);
        // --size 24 gives a 24x24 image, and the centre checked is pixel (12, 12).
        const Result r = Render({"--env", c.panorama, "--filter", c.filter, "--size", "24",
                                 "--samples", "3", "--mask", "--bits", "32", "--out", "o.exr"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Image image = ReadImageFile(Path("o.exr"));
        ASSERT_EQ(image.width, 24);
        // Every channel of every pixel is checked, not only the centre.
        for (float value : image.pixels) {
            ASSERT_TRUE(std::isfinite(value)) << value;
        }
        if (c.expected > 0.0f) {
            // Checked as a ratio, since an absolute tolerance means nothing near 3e38; 1e-5 allows
            // about 3e33 either way of 3.0e38.
            EXPECT_NEAR(image.pixel(12, 12)[0] / c.expected, 1.0, 1e-5);
        }
    }
}

// A PNG read as a stream stops at its end (IEND): a tail after it, however large, costs neither
// time nor memory (a sparse file of 600 MB here).
TEST_F(RenderInputsTest, BytesAfterAPngsEndCostNoMemory) {
    // A gradient in two directions, so a misread would change the rendered bytes.
    WriteImageFile(Path("pano.png"),
                   MadeImage(256, 128,
                             [](int x, int y, float *p) {
                                 p[0] = x / 255.0f;
                                 p[1] = y / 127.0f;
                                 p[2] = 0.5f;
                             }),
                   8);
    // truncate -s +600M appends 600M of zero bytes after the PNG's end; on most file systems the
    // extension is a hole that takes no disk space.
    ASSERT_EQ(Shell("cp pano.png tail.png && truncate -s +600M tail.png").status, 0);
    const std::string render = " --size 64 --samples 1 --threads 1 --out ";
    // Both runs use one thread and one sample, so they differ only in the input.
    const double plain = PeakMebibytes(Command({"--env", "pano.png"}) + render + "a.png");
    const double tailed = PeakMebibytes(Command({"--env", "tail.png"}) + render + "b.png");
    ASSERT_GT(plain, 0.0);
    ASSERT_GT(tailed, 0.0);
    // A 20 MiB margin allows for noise, while reading the tail would add hundreds.
    EXPECT_LT(tailed - plain, 20.0) << plain << " MiB without the tail";
    EXPECT_EQ(Slurp(Path("a.png")), Slurp(Path("b.png")));
}

TEST_F(RenderInputsTest, PipesAndStandardOutputGetWholeImages) {
    // No --out here; each script adds its own after the common command.
    const std::string render = Command({"--size", "64x32", "--samples", "1"});
    struct Case {
        const char *what;
        std::string script;
        const char *got;
    };
    const Case cases[] = {
        {"TIFF into a FIFO",
         "mkfifo f.tif && (cat f.tif > got.tif &) && " + render + " --out f.tif", "got.tif"},
        {"EXR into a FIFO", "mkfifo f.exr && (cat f.exr > got.exr &) && " + render + " --out f.exr",
         "got.exr"},
        {"a link to standard output, a pipe",
         "ln -s /dev/stdout so.png && " + render + " --out so.png | cat > got.png", "got.png"},
        {"- is standard output, as PNG", render + " --out - | cat > got.png", "got.png"},
        {"exr:- is standard output, as EXR", render + " --out exr:- | cat > got.exr", "got.exr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the folder so that mkfifo and ln in the next case do not meet names left by the
        // last one.
        std::system(("rm -rf " + Quote(dir) + "/*").c_str());
        // The pause lets the background cat finish got.* after the renderer exits, before the file
        // is read.
        const Result r = Shell(c.script + " && sleep 0.2");
        ASSERT_EQ(r.status, 0) << r.err;
        const Image image = ReadImageFile(Path(c.got));
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.height, 32);
    }
}

TEST_F(RenderInputsTest, LongNamesAndJpegWriteErrors) {
    // 249 and 255 characters including ".png"; 255 is the longest name common Linux file systems
    // accept.
    for (size_t length : {249, 255}) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        const Result r = Render({"--size", "8x8", "--out", Path(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Files(), std::vector<std::string>{name});
        // Removed so the next length's listing holds only its own file.
        std::remove(Path(name).c_str());
    }
    // ulimit -f caps the size of any file the shell's children write, so writing the 1024x1024
    // JPEG fails with EFBIG. Status 1, rather than death by SIGXFSZ, shows the failure was caught,
    // and the empty listing shows no partial o.jpg was left.
    const Result full =
        Shell("ulimit -f 20 && " + Command({"--size", "1024x1024", "--out", "o.jpg"}));
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.rfind("orvalen-render: o.jpg: cannot write (File too large)", 0), 0u)
        << full.err;
    EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

// A pipe is named as the user named it, never by the copy the renderer read it from.
TEST_F(RenderInputsTest, APipeThatIsNoImageIsNamedAsGiven) {
    const Result r = Shell("echo 'not a picture' | " +
                           Command({"--env", "/dev/stdin", "--size", "8", "--out", "o.png"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvalen-render: /dev/stdin: cannot read the image (neither an image "
                     "OpenImageIO reads nor a movie FFmpeg's libraries read)\n")
        << r.err;
    // find and rfind agree only when "orvalen-" occurs once, so no other name carrying that
    // prefix, such as a copy of the pipe, shows up in the message.
    EXPECT_EQ(r.err.find("orvalen-"), r.err.rfind("orvalen-")) << "a temporary is named: " << r.err;
}

} // namespace
