// The renderer never harms a user's files, never crashes and keeps to its limits, whatever it
// is given.

#include "render_fixture.h"

#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers reserve far more address space than the limits these tests set.
constexpr bool kAddressSpaceLimitsWork = false;
#else
constexpr bool kAddressSpaceLimitsWork = true;
#endif

using RenderSafetyTest = RenderTest;

// `rfind` at position 0 matches only at the start, so this is a prefix test for the 8-byte PNG
// signature.
bool IsPng(const std::string &path) {
    return Slurp(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

// `lstat`, not `stat`, so the link itself is examined and not what it points to; a path that does
// not exist gives false.
bool IsLink(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// `lstat` again, so a link to a FIFO does not count as a FIFO; a missing path gives false.
bool IsFifo(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A PNG whose header claims a size, with no pixels behind it: an empty data chunk, the end.
void WritePngHeaderOnly(const std::string &path, std::uint32_t width, std::uint32_t height) {
    // Appends value as four bytes, most significant first, as PNG stores numbers: 13 becomes 00 00
    // 00 0d.
    auto word = [](std::string *out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out->push_back(static_cast<char>((value >> shift) & 0xff));
        }
    };
    // The IHDR chunk's type and data together, since a PNG chunk's CRC covers both but not the
    // length word.
    std::string chunk = "IHDR";
    word(&chunk, width);
    word(&chunk, height);
    // The five remaining one-byte IHDR fields, after the width and height.
    chunk += std::string("\x08\x02\x00\x00\x00", 5);
    std::string file = "\x89PNG\r\n\x1a\n";
    // The IHDR data length: width 4 + height 4 + five single bytes = 13; the type is not counted.
    word(&file, 13);
    file += chunk;
    word(&file, Crc32(chunk));
    const std::string data = "IDAT";
    // A zero-length IDAT, so the header's claimed size has no pixel data behind it and only the
    // header can be used to size the image.
    word(&file, 0);
    file += data;
    word(&file, Crc32(data));
    // The 12 bytes of an empty IEND chunk: a zero length word, the type, then its CRC.
    file += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    // Binary mode, so no byte of the signature or CRCs is translated on write.
    std::ofstream(path, std::ios::binary) << file;
}

void CopyPrefix(const std::string &from, const std::string &to, size_t bytes) {
    // `substr` clamps, so a source shorter than bytes is copied whole.
    std::ofstream(to, std::ios::binary) << Slurp(from).substr(0, bytes);
}

TEST_F(RenderSafetyTest, OutputsThroughLinksAndPipesKeepThem) {
    // The spaces around the options let this string be pasted between the command and the next
    // option in a shell script.
    const std::string small = " --size 8x8 --samples 1 ";
    const std::string render = Command({}) + small;
    struct Case {
        const char *what;
        std::string script;
        std::vector<const char *> links, fifos, pngs;
    };
    const Case cases[] = {
        {"a link to an image: the image is replaced, the link stays",
         "printf old > target.png && ln -s target.png link.png && " + render + "--out link.png",
         {"link.png"},
         {},
         {"target.png", "link.png"}},
        {"a link to nothing yet: the file it names is made",
         "ln -s made.png dangling.png && " + render + "--out dangling.png",
         {"dangling.png"},
         {},
         {"made.png"}},
        {"a link to a scene: the scene is replaced, the link stays",
         "printf old > cam.scene && ln -s cam.scene s.link && " + render +
             "--out o.png --save-scene s.link && grep -q orvalen-scene cam.scene",
         {"s.link"},
         {},
         {"o.png"}},
        {"a FIFO is written, not replaced",
         "mkfifo pipe.png && (cat pipe.png > copy.png &) && " + render + "--out pipe.png",
         {},
         {"pipe.png"},
         {"copy.png"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty scratch folder; the shell glob does not match names
        // starting with a dot.
        std::system(("rm -rf " + Quote(dir) + "/*").c_str());
        // The pause lets the background `cat` finish draining the FIFO into `copy.png` before the
        // checks read it.
        const Result r = Shell(c.script + " && sleep 0.2");
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char *link : c.links) {
            EXPECT_TRUE(IsLink(Path(link))) << link;
        }
        for (const char *fifo : c.fifos) {
            EXPECT_TRUE(IsFifo(Path(fifo))) << fifo;
        }
        for (const char *png : c.pngs) {
            EXPECT_TRUE(IsPng(Path(png))) << png;
        }
        // A name containing ".png." would be a temporary written beside the output and never
        // renamed or removed.
        for (const std::string &name : Files()) {
            EXPECT_EQ(name.find(".png."), std::string::npos) << "a temporary file stayed: " << name;
        }
    }
}

TEST_F(RenderSafetyTest, WriteErrorsFailAndKeepThePreviousFile) {
    // Small enough to be quick, yet large enough that the image cannot fit under the file-size
    // limit set in the cases.
    const std::string render = Command({"--size", "256x256", "--samples", "1"});
    struct Case {
        const char *what;
        std::string script;
        const char *message;
    };
    const Case cases[] = {
        // A limit on file size fails a write the way a full disk does.
        {"a full disk", "ulimit -f 2 && " + render + " --out out.png", "File too large"},
        // An image larger than the pipe's buffer, so the write cannot end before the reader does.
        {"a pipe nobody reads to the end",
         "mkfifo early.png && (head -c 8 early.png > got &) && " + render +
             " --size 1024x1024 --out early.png",
         "Broken pipe"},
        {"a full disk under the scene",
         "ulimit -f 2 && " + render + " --out o.png --save-scene big.scene", "File too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf " + Quote(dir) + "/*").c_str());
        // Written after the folder is cleared, so every case checks that a failed run leaves an
        // existing `out.png` untouched.
        std::ofstream(Path("out.png")) << "previous";
        const Result r = Shell(c.script);
        // Status 1 is a failure while running; the option mistakes below use status 2.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(Path("out.png")), "previous");
        for (const std::string &name : Files()) {
            // Only these names may remain; anything else is a temporary or partial output the
            // failed run left behind.
            EXPECT_TRUE(name == "out.png" || name == "early.png" || name == "got" ||
                        name == "o.png.keep")
                << "left behind: " << name;
        }
    }
}

TEST_F(RenderSafetyTest, InterruptedRunsLeaveNoTemporaryFile) {
    struct Case {
        const char *signal;
        int status;
    };
    // A closed terminal hangs up; QUIT would also dump core, which the script turns off.
    const Case cases[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}, {"QUIT", 131}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signal);
        // The folder is not cleared between cases, so each case also proves that the one before
        // left nothing but `out.png`.
        std::ofstream(Path("out.png")) << "previous";
        // `ulimit -c 0` keeps QUIT's core file out of the folder. The loop polls up to 1000 times,
        // 0.01 s apart, until a temporary `out.png.*` appears, then waits 0.2 s more. The signal
        // therefore lands while output is being written, and `echo $?` prints the status `wait`
        // got.
        const std::string script =
            "ulimit -c 0; " +
            Command({"--size", "3000x3000", "--samples", "3", "--threads", "1", "--out", "out.png",
                     "--save-scene", "s.scene"}) +
            " & pid=$!; n=0; while [ -z \"$(ls out.png.* 2>/dev/null)\" ] && [ $n -lt 1000 ]; "
            "do sleep 0.01; n=$((n+1)); done; sleep 0.2; kill -" +
            c.signal + " $pid; wait $pid; echo $?";
        const Result r = Shell(script);
        EXPECT_EQ(r.out, std::to_string(c.status) + "\n") << r.err;
        EXPECT_EQ(Slurp(Path("out.png")), "previous");
        // Exactly one file: no temporary, and no `s.scene` either.
        EXPECT_EQ(Files(), std::vector<std::string>{"out.png"});
    }
}

TEST_F(RenderSafetyTest, ACutModuleFileIsRefusedAndAWholeOneLoadsWithoutASlash) {
    // The module's first 4000 bytes, a file that looks like the module but ends early.
    CopyPrefix(ORVALEN_MODULE_PATH, Path("cut.p"), 4000);
    const Result cut = Render({"--module", Path("cut.p"), "--size", "8x8", "--out", Path("o.png")});
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_NE(cut.err.find("cut.p: not a module the host can load ("), std::string::npos)
        << cut.err;
    EXPECT_NE(cut.err.find("cut short"), std::string::npos) << cut.err;

    // A name without a slash is a file in the current directory, not a library to look up.
    std::ofstream(Path("good.p"), std::ios::binary) << Slurp(ORVALEN_MODULE_PATH);
    // Run through the shell in the scratch folder, so "good.p" is a bare name with no directory
    // part.
    const Result good = Shell(Command({"--module", "good.p", "--size", "8x8", "--out", "o.png"}));
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_TRUE(IsPng(Path("o.png")));
}

TEST_F(RenderSafetyTest, ThreadsTheSystemRefusesAreDoneWithout) {
    if (!kAddressSpaceLimitsWork) {
        GTEST_SKIP() << "sanitizers need more address space than the limit leaves";
    }
    // `ulimit -v` counts KiB, so the address space is about 1 GB and not all 256 threads can be
    // created; the run must go on with fewer and say so.
    const Result r = Shell("ulimit -v 1000000 && " +
                           Command({"--threads", "256", "--size", "64x64", "--out", "o.png"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("of the 256 render threads asked for"), std::string::npos) << r.err;
    EXPECT_TRUE(IsPng(Path("o.png")));
}

// The start of a command run as another user: nobody, or a user id of a test's own, which no
// other process has, so that a limit on the user's processes counts only the test's.
std::string AsUser(int uid = 65534) {
    // Sets both real and effective user and group ids and drops supplementary groups; "--" ends
    // setpriv's own options before the command.
    return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
           " --clear-groups -- ";
}
// Built once with the default id; the process-count test uses its own id instead.
const std::string kAsNobody = AsUser();

// Whether the tests can run the renderer as another user: as root, with setpriv, and with the
// renderer and the module where that user may reach them.
bool NobodyCanRender() {
    // The checks short-circuit in order. The `test -x`/`-r` check itself runs as that user, so it
    // checks the permissions that user has, not root's.
    return getuid() == 0 && std::system("command -v setpriv >/dev/null") == 0 &&
           std::system((kAsNobody + "test -x " + Quote(ORVALEN_RENDER_PATH) + " -a -r " +
                        Quote(ORVALEN_MODULE_PATH))
                           .c_str()) == 0;
}

// A user allowed five processes: the libraries' own threads at start-up take most of them, and
// reading and writing every format must leave the render the threads there are.
TEST_F(RenderSafetyTest, AUserWithFewProcessesRendersEveryFormat) {
    if (!kAddressSpaceLimitsWork) {
        GTEST_SKIP() << "the sanitizers' own threads count among the processes";
    }
    if (!NobodyCanRender()) {
        GTEST_SKIP() << "needs root, setpriv, and a renderer another user may run";
    }
    // The other user must be able to create output files in the scratch folder.
    chmod(dir.c_str(), 0777);
    for (const char *name : {"p.png", "p.tif", "p.exr"}) {
        SCOPED_TRACE(name);
        // The EXR panorama is written with 16 bits a channel, the PNG and TIFF with 8.
        WriteImageFile(Path(name), Uniform(64, 32, 0.5f), name == std::string("p.exr") ? 16 : 8);
        // `name + 2` skips "p.", so p.png gives o.png, p.tif gives o.tif.
        const std::string out = std::string("o.") + (name + 2);
        // `exec` replaces bash with the renderer, so the five-process limit bash set applies to
        // the renderer itself; the unused user id keeps other processes out of the count.
        const Result r =
            Shell(AsUser(64999) + "bash -c " +
                  Quote("ulimit -u 5 && exec " + Command({"--env", name, "--threads", "8", "--size",
                                                          "64x64", "--out", out})));
        EXPECT_EQ(r.status, 0) << r.err;
        // With eight threads asked for and room for fewer, the run must report the shortfall and
        // still render.
        EXPECT_NE(r.err.find("of the 8 render threads asked for"), std::string::npos) << r.err;
        EXPECT_EQ(ReadImageFile(Path(out)).width, 64);
    }
}

TEST_F(RenderSafetyTest, APanoramaTheUserMayNotReadSaysWhy) {
    if (!NobodyCanRender()) {
        GTEST_SKIP() << "needs root, setpriv, and a renderer another user may run";
    }
    chmod(dir.c_str(), 0777);
    WriteImageFile(Path("locked.png"), Uniform(64, 32, 0.5f), 8);
    // Mode 0 denies everyone but root, which is why the render runs as another user.
    chmod(Path("locked.png").c_str(), 0);
    const Result r = Shell("setpriv --reuid=65534 --regid=65534 --clear-groups -- " +
                           Command({"--env", "locked.png", "--size", "8x8", "--out", "o.png"}));
    EXPECT_EQ(r.status, 1);
    // The exact, single line, with the name as given on the command line, since the shell runs in
    // the scratch folder.
    EXPECT_EQ(r.err, "orvalen-render: locked.png: cannot open (Permission denied)\n");
}

TEST_F(RenderSafetyTest, LimitsAreCheckedBeforeMemoryIsTaken) {
    // Its 8-bit codes, kept as they are, and the reader's copy: 6 bytes a texel.
    WritePngHeaderOnly(Path("bomb.png"), 32768, 16384);
    const Result bomb = Render({"--env", Path("bomb.png"), "--out", Path("o.png")});
    EXPECT_EQ(bomb.status, 1);
    EXPECT_NE(bomb.err.find("a 32768x16384 panorama takes 3.0 GiB to read, more than the "
                            "renderer's limit of 2.0 GiB"),
              std::string::npos)
        << bomb.err;

    // 17 MiB, just over the 16 MiB scene limit; a regular file's size can be checked before
    // reading.
    std::ofstream(Path("huge.scene")) << std::string(17 * 1024 * 1024, '#');
    const Result huge = Render({"--scene", Path("huge.scene"), "--out", Path("o.png")});
    EXPECT_EQ(huge.status, 1);
    EXPECT_NE(huge.err.find("larger than 16 MiB"), std::string::npos) << huge.err;
    // A pipe has no size to check first: reading stops at the limit.
    const Result endless = Shell("mkfifo endless.scene && (yes '# padding' > endless.scene &) && " +
                                 Command({"--scene", "endless.scene", "--out", "o.png"}));
    EXPECT_EQ(endless.status, 1);
    EXPECT_NE(endless.err.find("larger than 16 MiB"), std::string::npos) << endless.err;

    if (kAddressSpaceLimitsWork) {
        // Within the limit, beyond what the address space allows.
        WritePngHeaderOnly(Path("large.png"), 24000, 12000);
        const Result large =
            Shell("ulimit -v 1000000 && " + Command({"--env", "large.png", "--out", "o.png"}));
        EXPECT_EQ(large.status, 1);
        EXPECT_NE(large.err.find("large.png: out of memory for the 24000x12000 panorama (824 MiB)"),
                  std::string::npos)
            << large.err;
    }
    // None of the refused runs may have written an image.
    EXPECT_FALSE(IsPng(Path("o.png")));
}

TEST_F(RenderSafetyTest, OutputsAreWrittenOnlyWhenEverythingWorked) {
    WriteImageFile(Path("pano.png"), Uniform(64, 32, 0.5f), 8);
    const std::string pano = Slurp(Path("pano.png"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--save-scene", Path("s.scene"), "--out", Path("nowhere/x.png")},
         1,
         "x.png: cannot write"},
        {{"--save-scene", Path("s.scene"), "--env", Path("cut.png")}, 1, "cut short"},
        {{"--save-scene", ""}, 2, "--save-scene needs a file name"},
        {{"--env", Path("pano.png"), "--out", Path("pano.png")}, 2, "names the file --env reads"},
        {{"--save-scene", Path("pano.png"), "--env", Path("pano.png")},
         2,
         "names the file --env reads"},
    };
    // Only 60 bytes of a valid PNG, used as a panorama that ends early.
    CopyPrefix(Path("pano.png"), Path("cut.png"), 60);
    for (const Case &c : cases) {
        // Each case's options follow these, so a case can name its own `--out`.
        std::vector<std::string> args = {"--size", "8x8", "--out", Path("o.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Render(args);
        EXPECT_EQ(r.status, c.status) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The panorama is unchanged even in the cases whose outputs name it.
        EXPECT_EQ(Slurp(Path("pano.png")), pano);
        // Neither `o.png` nor `s.scene` may appear: a failed run writes no output at all, not even
        // the scene.
        EXPECT_EQ(Files(), (std::vector<std::string>{"cut.png", "pano.png"})) << c.message;
    }
}

TEST_F(RenderSafetyTest, EachMistakeNamesItsCause) {
    std::system(("mkdir " + Quote(Path("adir"))).c_str());
    WriteImageFile(Path("pano.png"), Uniform(64, 32, 0.5f), 8);
    CopyPrefix(Path("pano.png"), Path("cut.png"), 100);
    // The param line is the scene's seventh line, the line number the error message must give.
    std::ofstream(Path("typed.scene"))
        << "orvalen-scene 1\ntime 0\ncamera Camera\nposition 0 0 0\nrotation 0 0 0\n"
           "server CameraHandler Orvalen0.1.0\nparam FOV 0x20 1 0\nend\n";
    std::ofstream(Path("hex.scene")) << "orvalen-scene 1\ntime 0x10\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--out", "."}, 1, ".: is a directory"},
        {{"--out", Path("adir") + "/"}, 1, "adir/: is a directory"},
        {{"--out", Path("adir")}, 1, "adir: is a directory"},
        {{"--env", Path("adir")}, 1, "adir: is a directory, not an image"},
        {{"--scene", Path("adir")}, 1, "adir: is a directory, not a scene file"},
        {{"--module", Path("adir")}, 1, "adir: is a directory, not a module file"},
        {{"--env", Path("cut.png")},
         1,
         "cut.png: cannot read the image (the file ends early: it is cut short)"},
        {{"--scene", Path("typed.scene")},
         1,
         "typed.scene:7: parameter FOV has type code 0x20, the camera's has 0x10"},
        {{"--scene", Path("hex.scene")}, 1, "hex.scene:2: '0x10' is not a number"},
        {{"--size", "5x5x5"}, 2, "--size: '5x5x5' is not WIDTHxHEIGHT"},
        {{"pano.png"},
         2,
         "orvalen-render takes no arguments other than options, and 'pano.png' is none (for a "
         "panorama to look at, --env pano.png"},
        {{"--fov", "0x10"}, 2, "--fov: '0x10' is not a finite decimal number"},
        {{"--fov", " 10"}, 2, "--fov: ' 10' is not a finite decimal number"},
        {{"--samples", "+2"}, 2, "--samples: '+2' is not a whole number"},
        {{"--panel", "--env", Path("nothing.png"), "--size", "8x8"},
         2,
         "--panel prints the settings panel and renders nothing, so --env, --size would have no "
         "effect"},
        {{"--host-without", "Nothing"},
         2,
         "--host-without: the host has no service 'Nothing' to leave out (it has 'LWVParmFuncs "
         "2', "},
        {{"--panel=yes"}, 2, "--panel takes no value"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--size", "8x8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Through the shell in the scratch folder, so `"."` names that folder.
        const Result r = Shell(Command(args));
        EXPECT_EQ(r.status, c.status) << c.message << "\ngot: " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\ngot: " << r.err;
    }
}

TEST_F(RenderSafetyTest, SettingsThatCannotDoWhatWasMeantAreRenderedWithAWarning) {
    struct Case {
        std::vector<std::string> args;
        std::string warning;
    };
    const Case cases[] = {
        {{"--time", "1"},
         "--time 1 changes nothing: no channel of the camera is keyed, nor its rotation"},
        {{"--fov", "-10"},
         "FOV -10 degrees is outside the range of the settings panel's Vertical FOV (minimum 0 "
         "degrees)"},
        {{"--hshift", "20"},
         "HShift 2000 % is outside the range of the settings panel's Horizontal Shift (minimum "
         "-1000 %, maximum 1000 %)"},
        {{"--key", "VShift=0:0,1:-11"}, "VShift -1100 % is outside the range"},
        {{"--fov=90", "--hshift=0.1"}, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--size", "8x8", "--out", Path("o.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Render(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // An empty warning means valid settings must leave standard error empty.
        if (c.warning.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            // Prefix test: the warning must be the first thing written to standard error.
            EXPECT_EQ(r.err.rfind("orvalen-render: warning: " + c.warning, 0), 0u) << r.err;
        }
        EXPECT_TRUE(IsPng(Path("o.png")));
    }
}

TEST_F(RenderSafetyTest, RaysPerSecondTimeTheRenderAlone) {
    const Result r = Render({"--size", "8x8", "--samples", "1", "--out", Path("o.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The number follows the 9 characters of " rays in ".
    const size_t in = r.out.find(" rays in ");
    ASSERT_NE(in, std::string::npos) << r.out;
    // 64 rays take far less than the progress bar's tenth of a second between looks.
    EXPECT_LT(std::stod(r.out.substr(in + 9)), 0.05) << r.out;
}

// Temporaries are removed through their folder, so moving the folder mid-run leaves none, on an
// error as on a signal; and the frames that were finished are whole wherever they now are.
TEST_F(RenderSafetyTest, AFolderMovedMidRunKeepsNoTemporaryFile) {
    struct Case {
        const char *stop; // "" lets the run fail on its own
        int status;
    };
    // The first case lets the run fail on its own once the folder is gone; the second sends TERM,
    // which gives status 143.
    for (const Case &c : {Case{"", 1}, Case{"kill -TERM $pid;", 143}}) {
        SCOPED_TRACE(c.stop);
        // Both folders are removed so that each case starts with a fresh `out` and no `moved`.
        std::system(("rm -rf " + Quote(Path("out")) + " " + Quote(Path("moved"))).c_str());
        mkdir(Path("out").c_str(), 0755);
        // Keyed, so that every frame asks the camera again; the run is far from its end when
        // the folder moves, and ends then: at the next frame's output, or at the signal.
        const std::string script =
            Command({"--frames", "0-5000", "--key", "FOV=0:180,200:200", "--size", "200x200",
                     "--threads", "1", "--out", "out/o_####.png"}) +
            " >/dev/null & pid=$!; n=0; while [ ! -f out/o_0001.png ] && [ $n -lt 12000 ]; do "
            "sleep 0.01; n=$((n+1)); done; mv out moved; " +
            c.stop + " wait $pid; echo $?";
        const Result r = Shell(script);
        EXPECT_EQ(r.out, std::to_string(c.status) + "\n") << r.err;
        for (const std::string &name : FilesIn(Path("moved"))) {
            // Every file left must be a frame of the pattern; a temporary's name would differ from
            // o_0000.png, or be longer.
            EXPECT_EQ(name.rfind("o_00", 0), 0u) << name;
            EXPECT_EQ(name.size(), std::string("o_0000.png").size()) << "a temporary: " << name;
            EXPECT_TRUE(IsPng(Path("moved/" + name))) << name;
        }
        // Frames 0000 and 0001 were finished before the move, since the loop waited for 0001.
        EXPECT_GE(FilesIn(Path("moved")).size(), 2u);
    }
}

// A closed standard output is an output that cannot be written, not standard error's twin.
TEST_F(RenderSafetyTest, AClosedStandardOutputIsAWriteError) {
    // `>&-` closes standard output, so writing the image to "-" hits a closed descriptor.
    const Result r = Shell(Command({"--size", "16", "--out", "-"}) + " >&-");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvalen-render: -: cannot write (Bad file descriptor)\n");
    // `head` takes the first 8 bytes and exits; the run that writes into the pipe must still end
    // with status 0.
    const Result piped = Shell(Command({"--size", "16", "--out", "-"}) + " | head -c 8");
    EXPECT_EQ(piped.status, 0) << piped.err;
    // The first 8 bytes of the streamed image are the PNG signature.
    EXPECT_EQ(piped.out, "\x89PNG\r\n\x1a\n");
    // With standard error closed the messages go nowhere, and the image is still written.
    const Result quiet = Shell(Command({"--size", "16", "--out", "q.png"}) + " 2>&-");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(IsPng(Path("q.png")));
}

TEST_F(RenderSafetyTest, AMissingFolderIsNamed) {
    const Result r = Render({"--size", "8", "--out", Path("nowhere/x.png")});
    EXPECT_EQ(r.status, 1);
    // The message names the missing folder, with its trailing slash, after the file name.
    EXPECT_EQ(r.err, "orvalen-render: " + Path("nowhere/x.png") + ": cannot write in the folder " +
                         Path("nowhere/") + " (No such file or directory)\n");
}

} // namespace
