// Sequences: numbered panoramas and movies in, frames out, each frame the image a still of the
// same panorama at the same time would be, however the run is split.

#include "render_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A panorama whose stripes lie where the frame number puts them, so that frames that read
// different files differ.
Image Stripes(int frame) {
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

std::string Numbered(const char *stem, int frame, const char *extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d.%s", stem, frame, extension);
    return name;
}

using RenderSequenceTest = RenderTest;

TEST_F(RenderSequenceTest, FrameFOfNumberedPanoramasIsTheStillOfFileF) {
    for (int frame = 1; frame <= 3; ++frame) {
        WriteImageFile(Path(Numbered("p_", frame, "png")), Stripes(frame), 8);
    }
    const std::vector<std::string> size = {"--size", "48x40", "--pitch", "0", "--fov", "200"};
    std::vector<std::string> run = {"--env", Path("p_####.png"), "--frames", "1-3",
                                    "--out", Path("s_####.png")};
    run.insert(run.end(), size.begin(), size.end());
    const Result r = Render(run);
    ASSERT_EQ(r.status, 0) << r.err;
    // Away from a terminal each frame says when it is written, and the last line names the
    // range.
    EXPECT_EQ(r.out.rfind("frame 1: " + Path("s_0001.png") + ", ", 0), 0u) << r.out;
    for (const char *line : {"\nframe 2: ", "\nframe 3: "}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("s_####.png: frames 1-3, 3 frames of 48x40"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; 30 frames a second, all rendered in "), std::string::npos) << r.out;
    for (int frame = 1; frame <= 3; ++frame) {
        std::vector<std::string> still = {"--env", Path(Numbered("p_", frame, "png")), "--out",
                                          Path("still.png")};
        still.insert(still.end(), size.begin(), size.end());
        ASSERT_EQ(Render(still).status, 0);
        EXPECT_EQ(Slurp(Path(Numbered("s_", frame, "png"))), Slurp(Path("still.png"))) << frame;
    }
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

// Panoramas that are not there are named before any frame renders: a farm's chunk fails at once.
TEST_F(RenderSequenceTest, MissingPanoramasAreNamedBeforeAnythingRenders) {
    for (int frame = 1; frame <= 3; ++frame) {
        WriteImageFile(Path(Numbered("p_", frame, "png")), Stripes(frame), 8);
    }
    const Result r = Render({"--env", Path("p_####.png"), "--frames", "1-5", "--size", "16x16",
                             "--out", Path("s_####.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvalen-render: " + Path("p_####.png") +
                         ": the panoramas of 2 frames of the 5 to render are not there: "
                         "p_0004.png to p_0005.png; nothing was rendered\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"p_0001.png", "p_0002.png", "p_0003.png"}));
    // Frames that would overwrite the panoramas they read are refused before anything renders.
    const Result over = Render({"--env", Path("p_####.png"), "--frames", "1-3", "--size", "16x16",
                                "--out", Path("p_%04d.png")});
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.err.find("names the file --env reads"), std::string::npos) << over.err;
}

// Once the first frame has shown which rows of the panoramas its camera reads, the later
// panoramas are read only that far: a dome looking up renders the frame of a file whose lower
// rows are absent from its stream, or damaged, as it renders the whole file; a camera looking
// down needs those rows, and the run stops at that file.
TEST_F(RenderSequenceTest, LaterPanoramasAreReadOnlyAsFarAsTheCameraSees) {
    // Wide enough that the rows kept pass the reader's margin (64 KiB) well before the cut.
    const int width = 1024, height = 512, rowBytes = width * 3 + 1;
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0';
        for (int x = 0; x < width; ++x) {
            rows += {static_cast<char>(x / 4), static_cast<char>(y / 2),
                     static_cast<char>((x + y) % 256)};
        }
    }
    // The rows as deflate's stored blocks, so that the stream can end where a row does; the
    // stream is a zlib one, its header and, when whole, its Adler-32.
    const auto storedBlocks = [&](size_t bytes, bool last) {
        std::string data;
        for (size_t at = 0; at < bytes; at += 65535) {
            const size_t length = std::min<size_t>(65535, bytes - at);
            const bool final = last && at + length == bytes;
            data += {static_cast<char>(final ? 1 : 0), static_cast<char>(length & 0xff),
                     static_cast<char>(length >> 8), static_cast<char>(~length & 0xff),
                     static_cast<char>((~length >> 8) & 0xff)};
            data += rows.substr(at, length);
        }
        return data;
    };
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : rows) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const std::string whole =
        "\x78\x01" + storedBlocks(rows.size(), true) + BigEndianWord((b << 16) | a);
    // Rows 0 to 383 kept: a dome looking up reads rows 0 to about 256.
    const std::string kept = "\x78\x01" + storedBlocks(static_cast<size_t>(384) * rowBytes, false);
    struct Case {
        const char *what;
        std::string data;
    };
    const Case cases[] = {{"the lower rows absent", kept},
                          {"the lower rows damaged", kept + std::string(4096, '\xff')}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int frame = 1; frame <= 3; ++frame) {
            std::ofstream(Path(Numbered("p_", frame, "png")), std::ios::binary)
                << PngOfData(width, height, 8, 2, frame == 3 ? c.data : whole);
            std::ofstream(Path(Numbered("w_", frame, "png")), std::ios::binary)
                << PngOfData(width, height, 8, 2, whole);
        }
        const std::vector<std::string> dome = {"--frames", "1-3", "--size", "128"};
        std::vector<std::string> cut = dome, intact = dome;
        cut.insert(cut.end(), {"--env", Path("p_####.png"), "--out", Path("cut_#.png")});
        intact.insert(intact.end(), {"--env", Path("w_####.png"), "--out", Path("whole_#.png")});
        const Result r = Render(cut);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(Render(intact).status, 0);
        EXPECT_EQ(ReadImageFile(Path("cut_3.png")).pixels,
                  ReadImageFile(Path("whole_3.png")).pixels);

        const Result down = Render({"--env", Path("p_####.png"), "--frames", "1-3", "--size", "128",
                                    "--pitch", "90", "--out", Path("down_#.png")});
        EXPECT_EQ(down.status, 1);
        EXPECT_NE(down.err.find(Path("p_0003.png")), std::string::npos) << down.err;
        EXPECT_TRUE(std::ifstream(Path("down_2.png")).good());
        EXPECT_FALSE(std::ifstream(Path("down_3.png")).good());
    }
}

TEST_F(RenderSequenceTest, MovieFramesMatchFfmpegsOwnDecoding) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg makes this test's movie and is not installed (CI installs it)";
    }
    // H.264 holds frames back in its decoder: the last ones come out only when it is drained.
    // In RGB, so that ffmpeg's conversion of its pictures and the renderer's are the same: where
    // 4:2:0 chroma sits and how it is interpolated is the movie reader's own test.
    const Result made =
        Shell("ffmpeg -loglevel error -f lavfi -i testsrc2=size=128x64:rate=25 -frames:v 10 "
              "-pix_fmt rgb24 -c:v libx264rgb m.mp4 && "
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
    EXPECT_EQ(Slurp(Path("t.png")), Slurp(Path("m_05.png")));
    std::vector<std::string> last = {"--env", "m.mp4", "--frames", "9-9",
                                     "--fps", "25",    "--out",    "l_##.png"};
    last.insert(last.end(), size.begin(), size.end());
    ASSERT_EQ(Shell(Command(last)).status, 0);
    EXPECT_EQ(Slurp(Path("l_09.png")), Slurp(Path("m_09.png")));

    // A frame past the end is refused before anything renders.
    const std::vector<std::string> before = Files();
    const Result past = Shell(Command({"--env", "m.mp4", "--frames", "5-10", "--fps", "25",
                                       "--size", "8x8", "--out", "p_##.png"}));
    EXPECT_EQ(past.status, 1);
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
        std::vector<std::string> run = {"--frames", "0-30:10", "--fps",
                                        "10",       "--out",   Path("k_##.png")};
        run.insert(run.end(), common.begin(), common.end());
        const Result r = Render(run);
        ASSERT_EQ(r.status, 0) << r.err;
        for (int frame : {0, 10, 20, 30}) {
            std::vector<std::string> still = {"--time", std::to_string(frame / 10), "--out",
                                              Path("still.png")};
            still.insert(still.end(), common.begin(), common.end());
            ASSERT_EQ(Render(still).status, 0);
            char name[32];
            std::snprintf(name, sizeof name, "k_%02d.png", frame);
            EXPECT_EQ(Slurp(Path(name)), Slurp(Path("still.png"))) << frame;
        }
    }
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

// The README's farm recipes, run as they are written on an installed renderer with only their
// numbers made small: 6 frames of 16x16 in chunks of 2, from numbered panoramas 0 to 5.
class FarmRecipeTest : public RenderTest {
  protected:
    // The README's code block that opens with opening, each of the numbers changed; empty,
    // with a failure, when the recipe or a number it replaces has moved.
    std::string recipe(const std::string &opening,
                       const std::vector<std::pair<std::string, std::string>> &numbers) {
        std::ifstream readme(ORVALEN_README_PATH);
        const std::string text((std::istreambuf_iterator<char>(readme)), {});
        const size_t start = text.find("```sh\n" + opening);
        if (start == std::string::npos) {
            ADD_FAILURE() << "the README's recipe starting " << opening << " moved";
            return "";
        }
        const size_t end = text.find("```", start + 5);
        std::string script = text.substr(start + 6, end - start - 6);
        for (const auto &[from, to] : numbers) {
            const size_t at = script.find(from);
            if (at == std::string::npos) {
                ADD_FAILURE() << from << " is no longer in the recipe:\n" << script;
                return "";
            }
            script.replace(at, from.size(), to);
        }
        return script;
    }

    // The panoramas, and the renderer installed in prefix/.
    void setUpFarm() {
        for (int frame = 0; frame <= 5; ++frame) {
            WriteImageFile(Path(Numbered("pano_", frame, "png")), Stripes(frame), 8);
        }
        const Result installed =
            Shell("cmake --install " + Quote(ORVALEN_BUILD_DIR) + " --prefix " +
                  Quote(Path("prefix")) + " --component renderer");
        ASSERT_EQ(installed.status, 0) << installed.err;
    }

    // The farm's dome_####.png are the frames one process renders.
    void expectOneProcessFrames() {
        const Result one = Render({"--env", "pano_####.png", "--frames", "0-5", "--size", "16x16",
                                   "--out", "one_####.png"});
        ASSERT_EQ(one.status, 0) << one.err;
        for (int frame = 0; frame <= 5; ++frame) {
            EXPECT_EQ(Slurp(Path(Numbered("dome_", frame, "png"))),
                      Slurp(Path(Numbered("one_", frame, "png"))))
                << frame;
        }
    }
};

TEST_F(FarmRecipeTest, TheReadmesParallelRecipeRunsAsWritten) {
    if (std::system("command -v parallel >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "GNU parallel runs this recipe and is not installed (CI installs it)";
    }
    const std::string script =
        recipe("seq 0 50 599 | parallel",
               {{"seq 0 50 599", "seq 0 2 5"}, {"+ 49", "+ 1"}, {"4096x4096", "16x16"}});
    ASSERT_FALSE(script.empty());
    ASSERT_NO_FATAL_FAILURE(setUpFarm());
    const Result farm = Shell("PATH=" + Quote(Path("prefix/bin")) + ":\"$PATH\"; " + script);
    ASSERT_EQ(farm.status, 0) << script << farm.err;
    expectOneProcessFrames();
}

// The README's Slurm array job, submitted as it is written (its numbers made small: 6 frames
// in three tasks) to a one-node Slurm this test starts in its scratch folder, with a munge and
// a configuration of its own, and stops at its end. Its frames are one process's.
TEST_F(FarmRecipeTest, TheReadmesSlurmArrayJobRunsAsWritten) {
    if (std::system("command -v slurmctld >/dev/null 2>&1 && command -v munged >/dev/null 2>&1") !=
        0) {
        GTEST_SKIP() << "Slurm and munge run this recipe and are not installed (CI installs "
                        "slurm-wlm and munge)";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "a one-node Slurm's daemons start as root, and this test runs as a user";
    }
    const std::string script =
        recipe("#!/bin/bash\n#SBATCH", {{"* 50", "* 2"}, {"+ 49", "+ 1"}, {"4096x4096", "16x16"}});
    ASSERT_FALSE(script.empty());
    std::ofstream(Path("dome.sh")) << script;
    ASSERT_NO_FATAL_FAILURE(setUpFarm());

    // The daemons, stopped however the test ends.
    const std::string slurm = Path("slurm");
    struct Stop {
        std::string dir;
        ~Stop() {
            std::system(("for f in slurmd slurmctld munge/munged; do [ -f " + Quote(dir) +
                         "/$f.pid ] && kill $(cat " + Quote(dir) + "/$f.pid); done; sleep 1")
                            .c_str());
        }
    } stop{slurm};
    const int port = 40000 + static_cast<int>(getpid() % 10000) * 2;
    const Result started = Shell(
        "S=" + Quote(slurm) +
        " && mkdir -p $S/state $S/spool $S/munge && head -c 1024 /dev/urandom > "
        "$S/munge/munge.key && chmod 400 $S/munge/munge.key && "
        "munged --force --key-file=$S/munge/munge.key --socket=$S/munge/munge.socket "
        "--pid-file=$S/munge/munged.pid --log-file=$S/munge/munged.log --seed-file=$S/munge/seed "
        "&& host=$(hostname) && printf '%s\\n' ClusterName=orvalen SlurmctldHost=$host "
        "SlurmUser=root SlurmdUser=root AuthType=auth/munge "
        "AuthInfo=socket=$S/munge/munge.socket CredType=cred/munge StateSaveLocation=$S/state "
        "SlurmdSpoolDir=$S/spool SlurmctldPidFile=$S/slurmctld.pid SlurmdPidFile=$S/slurmd.pid "
        "SlurmctldLogFile=$S/slurmctld.log SlurmdLogFile=$S/slurmd.log SlurmctldPort=" +
        std::to_string(port) + " SlurmdPort=" + std::to_string(port + 1) +
        " ProctrackType=proctrack/linuxproc TaskPlugin=task/none SelectType=select/cons_tres "
        "SelectTypeParameters=CR_CPU ReturnToService=2 MpiDefault=none "
        "JobAcctGatherType=jobacct_gather/none \"NodeName=$host CPUs=2 State=UNKNOWN\" "
        "\"PartitionName=main Nodes=$host Default=YES MaxTime=INFINITE State=UP\" > "
        "$S/slurm.conf && export SLURM_CONF=$S/slurm.conf && slurmctld -i && slurmd && n=0 && "
        "until sinfo -h -o %t 2>/dev/null | grep -q idle; do n=$((n + 1)); "
        "[ $n -gt 300 ] && exit 1; sleep 0.1; done");
    if (started.status != 0) {
        GTEST_SKIP() << "the Slurm daemons cannot start here: " << started.err
                     << Slurp(slurm + "/slurmctld.log") << Slurp(slurm + "/slurmd.log");
    }
    const Result job =
        Shell("SLURM_CONF=" + Quote(slurm + "/slurm.conf") + " PATH=" + Quote(Path("prefix/bin")) +
              ":\"$PATH\" sbatch --wait --array=0-2 dome.sh");
    ASSERT_EQ(job.status, 0) << script << job.out << job.err;
    expectOneProcessFrames();
}

TEST_F(RenderSequenceTest, SequencesFollowTheKeys) {
    const std::string coded = DirectionCodedPanorama();
    // FOV 60 degrees at time 0, 120 at 0.8 s: frame 24 of a 30-frame second.
    const Result r = Render({"--env", coded, "--key", "FOV=0:60,0.8:120", "--frames", "1-24",
                             "--pitch", "0", "--size", "21x21", "--samples", "1", "--colour", "raw",
                             "--bits", "16", "--out", Path("seq.####.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("24 frames of 21x21"), std::string::npos) << r.out;
    std::vector<std::string> expected = {"coded.png"};
    for (int frame = 1; frame <= 24; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "seq.%04d.png", frame);
        expected.push_back(name);
    }
    EXPECT_EQ(Files(), expected);
    for (int frame : {1, 12, 24}) {
        char name[32];
        std::snprintf(name, sizeof name, "seq.%04d.png", frame);
        const Image image = ReadImageFile(Path(name));
        // The middle of the top row looks up by half the field of view, less half a pixel.
        const double fov = (60 + 60 * std::fmin(1.0, frame / 30.0 / 0.8)) * kDegree;
        const double latitude = kPi / 2 - image.pixel(10, 0)[1] * kPi;
        EXPECT_NEAR(latitude, fov / 2 * (1 - 1.0 / 21), 0.001) << name;
    }

    const Result printf =
        Render({"--frames", "3-7:2", "--size", "8x8", "--out", Path("f%03d.png")});
    ASSERT_EQ(printf.status, 0) << printf.err;
    for (const char *name : {"f003.png", "f005.png", "f007.png"}) {
        EXPECT_TRUE(std::ifstream(Path(name)).good()) << name;
    }
}

TEST_F(RenderSequenceTest, AnInterruptedSequenceKeepsItsFinishedFrames) {
    // Keyed, so that every frame asks the camera for its rays and takes as long as the first:
    // the interrupt comes while the second renders.
    const std::string script =
        Command({"--frames", "1-3", "--key", "FOV=0:180,1:181", "--size", "1000x1000", "--samples",
                 "3", "--threads", "1", "--out", "seq.#.png"}) +
        " & pid=$!; n=0; while [ ! -f seq.1.png ] && [ $n -lt 6000 ]; do sleep 0.01; "
        "n=$((n+1)); done; kill -INT $pid; wait $pid; echo $?";
    const Result r = Shell(script);
    // Away from a terminal each finished frame says so.
    EXPECT_EQ(r.out.rfind("frame 1: seq.1.png, ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "130\n") << r.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"seq.1.png"});
    EXPECT_EQ(ReadImageFile(Path("seq.1.png")).width, 1000);
    // It says what it leaves and how to go on.
    EXPECT_EQ(r.err, "orvalen-render: interrupted: 1 of 3 frames were written, each whole; the "
                     "same command with --skip-existing renders the other 2\n");
}

// A run that stopped part way is resumed with --skip-existing: an interrupted run keeps only
// its finished frames (above), so here frames 2, 5 and 6 are missing, as a split run that lost
// two of its processes leaves them.
TEST_F(RenderSequenceTest, ASequenceResumedWithSkipExistingRendersOnlyTheMissingFrames) {
    // Keyed, so that every frame is different.
    const auto run = [&](const std::string &folder, std::vector<std::string> more) {
        std::vector<std::string> args = {
            "--frames", "1-6",       "--key", "FOV=0:120,1:180", "--size",
            "16",       "--samples", "1",     "--out",           Path(folder + "/d_####.png")};
        args.insert(args.end(), more.begin(), more.end());
        return Render(args);
    };
    mkdir(Path("whole").c_str(), 0755);
    mkdir(Path("resumed").c_str(), 0755);
    ASSERT_EQ(run("whole", {}).status, 0);
    ASSERT_EQ(run("resumed", {}).status, 0);
    const auto inode = [&](const std::string &name) {
        struct stat info;
        return stat(Path("resumed/" + name).c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const ino_t first = inode("d_0001.png"), third = inode("d_0003.png"),
                fourth = inode("d_0004.png");
    for (const char *name : {"d_0002.png", "d_0005.png", "d_0006.png"}) {
        ASSERT_EQ(std::remove(Path(std::string("resumed/") + name).c_str()), 0);
    }

    const Result resumed = run("resumed", {"--skip-existing"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // Only the missing frames were rendered, and the finished ones were not touched.
    for (const char *frame : {"frame 2: ", "frame 5: ", "frame 6: "}) {
        EXPECT_NE(resumed.out.find(frame), std::string::npos) << frame << resumed.out;
    }
    for (const char *frame : {"frame 1: ", "frame 3: ", "frame 4: "}) {
        EXPECT_EQ(resumed.out.find(frame), std::string::npos) << frame << resumed.out;
    }
    EXPECT_NE(resumed.out.find("frames 1-6, 3 frames (3 skipped: their files exist) of 16x16"),
              std::string::npos)
        << resumed.out;
    EXPECT_EQ(inode("d_0001.png"), first);
    EXPECT_EQ(inode("d_0003.png"), third);
    EXPECT_EQ(inode("d_0004.png"), fourth);
    // The files of a run that was never interrupted.
    ASSERT_EQ(FilesIn(Path("resumed")), FilesIn(Path("whole")));
    for (const std::string &name : FilesIn(Path("whole"))) {
        EXPECT_EQ(Slurp(Path("resumed/" + name)), Slurp(Path("whole/" + name))) << name;
    }

    // With every file there, ffmpeg's short name does nothing, and says so.
    const Result done = run("resumed", {"-n"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, Path("resumed/d_####.png") +
                            ": frames 1-6: all 6 frames' files exist, nothing "
                            "rendered\n");
    EXPECT_EQ(inode("d_0001.png"), first);

    // Standard output holds no files to find.
    const Result piped =
        Render({"--frames", "1-2", "--size", "8", "--skip-existing", "--out", "-"});
    EXPECT_EQ(piped.status, 2);
    EXPECT_NE(piped.err.find("--skip-existing"), std::string::npos) << piped.err;
}

// A file that exists is no finished frame when it is empty or its format's own end is missing
// (a disk that filled, a copy that stopped): it is rendered again, and the summary says so. The
// judge of a file rendered again is the image library reading it.
TEST_F(RenderSequenceTest, SkipExistingRendersEmptyAndCutFilesAgain) {
    for (const char *format : {"png", "jpg", "tif", "exr", "hdr", "dpx"}) {
        SCOPED_TRACE(format);
        const std::string pattern = std::string("d_#.") + format;
        const std::vector<std::string> run = {"--frames", "1-4", "--key", "FOV=0:120,1:180",
                                              "--size",   "32",  "--out", pattern};
        ASSERT_EQ(Render(run).status, 0);
        const std::string empty = std::string("d_2.") + format, cut = std::string("d_3.") + format;
        std::ofstream(Path(empty), std::ios::binary | std::ios::trunc);
        const std::string whole = Slurp(Path(cut));
        std::ofstream(Path(cut), std::ios::binary | std::ios::trunc)
            << whole.substr(0, whole.size() * 2 / 3);
        std::vector<std::string> again = run;
        again.push_back("--skip-existing");
        const Result resumed = Render(again);
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_NE(resumed.out.find("frames 1-4, 2 frames (2 skipped: their files exist; 2 "
                                   "rendered again, their files unfinished: 1 cut short, 1 "
                                   "empty) of 32x32"),
                  std::string::npos)
            << resumed.out;
        for (const std::string &frame : {empty, cut}) {
            EXPECT_EQ(ReadImageFile(Path(frame)).width, 32) << frame;
        }
        EXPECT_EQ(Slurp(Path(cut)), whole);
    }
    // A movie is one file: cut short, it is made again whole.
    if (HaveFfmpeg()) {
        const std::vector<std::string> movie = {"--frames", "0-9", "--key", "FOV=0:120,1:180",
                                                "--size",   "32",  "--out", "m.mp4"};
        ASSERT_EQ(Render(movie).status, 0);
        const std::string whole = Slurp(Path("m.mp4"));
        std::ofstream(Path("m.mp4"), std::ios::binary | std::ios::trunc)
            << whole.substr(0, whole.size() / 2);
        std::vector<std::string> again = movie;
        again.push_back("--skip-existing");
        const Result resumed = Render(again);
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_NE(resumed.err.find("--skip-existing: a file that exists is cut short, and "
                                   "rendered again"),
                  std::string::npos)
            << resumed.err;
        const Result frames = Shell("ffprobe -v error -count_frames -show_entries "
                                    "stream=nb_read_frames -of csv=p=0 m.mp4");
        EXPECT_EQ(frames.out, "10\n") << frames.err;
    }
}

// On a terminal the progress line's share done and frames written only ever go up, though
// the next frame renders while the last is written. script(1) gives the run a terminal and
// prints what the terminal was sent.
TEST_F(RenderSequenceTest, OnATerminalTheProgressNeverGoesBack) {
    // Keyed, so that every frame asks for its rays and the run lasts past the line's first
    // half second.
    const std::string command =
        Command({"--frames", "1-12", "--key", "FOV=0:120,1:180", "--size", "600", "--samples", "3",
                 "--threads", "2", "--out", "p_####.png"});
    const Result r = Shell("script -qec " + Quote(command) + " /dev/null");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    int lastPercent = -1, lastWritten = -1, lines = 0;
    bool estimated = false;
    std::stringstream terminal(r.out);
    // Each drawing of the line starts with a carriage return.
    for (std::string line; std::getline(terminal, line, '\r');) {
        int percent = 0, written = 0, of = 0;
        if (std::sscanf(line.c_str(), "[%*[# ]] %d%%, %d of %d frames", &percent, &written, &of) !=
            3) {
            continue;
        }
        ++lines;
        EXPECT_EQ(of, 12) << line;
        EXPECT_GE(percent, lastPercent) << line;
        EXPECT_GE(written, lastWritten) << line;
        lastPercent = percent;
        lastWritten = written;
        estimated = estimated || line.find(" left") != std::string::npos;
    }
    EXPECT_GE(lines, 3) << r.out;
    EXPECT_TRUE(estimated) << r.out;
    EXPECT_EQ(lastPercent, 100) << "the line ends with the run done: " << r.out;
    EXPECT_EQ(lastWritten, 12) << r.out;
}

// A # in a folder's name is a #: only the file's own name numbers frames, and a panorama whose
// name exists as given is that one file.
TEST_F(RenderSequenceTest, OnlyTheFileNameNumbersFrames) {
    WriteImageFile(Path("take#2.png"), Uniform(64, 32, 0.5f), 8);
    const Result still =
        Render({"--env", Path("take#2.png"), "--size", "8", "--out", Path("s.png")});
    EXPECT_EQ(still.status, 0) << still.err;
    mkdir(Path("job#").c_str(), 0755);
    const Result sequence =
        Render({"--frames", "0-1", "--size", "8", "--out", Path("job#/dome_####.png")});
    ASSERT_EQ(sequence.status, 0) << sequence.err;
    EXPECT_EQ(FilesIn(Path("job#")), (std::vector<std::string>{"dome_0000.png", "dome_0001.png"}));
    EXPECT_EQ(Files(), (std::vector<std::string>{"job#", "s.png", "take#2.png"}));
}

// A movie's own rate and length, whole ranges of movies and numbered panoramas, and every
// container FFmpeg's libraries open, each refused in one line where it cannot be read.
TEST_F(RenderSequenceTest, MoviesAtTheirOwnRateAndWholeRanges) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg makes this test's movies and is not installed (CI installs it)";
    }
    const Result made = Shell(
        "ffmpeg -loglevel error -f lavfi -i testsrc2=size=64x32:rate=30000/1001 -t 1 -pix_fmt "
        "yuv420p ntsc.mp4 && "
        "ffmpeg -loglevel error -f lavfi -i testsrc2=size=64x32:rate=1 -t 5 -pix_fmt yuv420p "
        "slow.mkv && "
        "ffmpeg -loglevel error -f lavfi -i sine=d=1 sound.mka && "
        "printf 'YUV4MPEG2 W16000 H16000 F25:1 Ip A1:1 C420jpeg\\n' > big.y4m && "
        "head -c 4096 /dev/zero > zeros.bin");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::string> small = {"--size", "8", "--samples", "1"};
    auto render = [&](std::vector<std::string> args) {
        args.insert(args.end(), small.begin(), small.end());
        return Render(args);
    };
    // Every picture at the movie's own rate; 29.97 is taken as 30000/1001, another rate gets a
    // note.
    const Result all = render({"--env", "ntsc.mp4", "--frames", "all", "--out", "a_##.png"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(Files().size(), 30u + 5u) << "30 frames and the 5 movies";
    const Result decimal =
        render({"--env", "ntsc.mp4", "--frames", "20-", "--fps", "29.97", "--out", "d_##.png"});
    ASSERT_EQ(decimal.status, 0) << decimal.err;
    EXPECT_EQ(decimal.err, "orvalen-render: warning: --fps 29.97 is read as the NTSC rate "
                           "30000/1001, as cameras and editors mean it; --fps 2997/100 would be "
                           "exactly 29.97\n");
    EXPECT_EQ(Slurp(Path("d_29.png")), Slurp(Path("a_29.png")));
    EXPECT_FALSE(std::ifstream(Path("d_30.png")).good());
    const Result other =
        render({"--env", "ntsc.mp4", "--frames", "0-1", "--fps", "25", "--out", "o_##.png"});
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_NE(other.err.find("ntsc.mp4 is 29.97 (30000/1001) frames a second; at --fps 25 its "
                             "pictures are repeated or skipped to fit"),
              std::string::npos)
        << other.err;

    // A still at a time inside the movie's length shows the picture on screen then, whatever
    // the container.
    const Result inside = render({"--env", "slow.mkv", "--time", "4.7", "--out", "s.png"});
    EXPECT_EQ(inside.status, 0) << inside.err;
    struct Refused {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const Refused refused[] = {
        {{"--env", "slow.mkv", "--time", "5", "--out", "s.png"},
         1,
         "slow.mkv: the time 5 s is past the movie's end: the movie has 5 frames, 5 s at 1 "
         "frames a second"},
        {{"--env", "slow.mkv", "--frames", "6-", "--out", "x_####.png"},
         1,
         "slow.mkv: --frames 6- starts past the movie's last frame, 4: the movie has 5 frames, 5 "
         "s at 1 frames a second"},
        {{"--env", "slow.mkv", "--frames", "all", "--fps", "1/3600", "--out", "x_####.png"},
         1,
         "slow.mkv: at 1/3600 frames a second the movie, 5 s long, holds no whole frame (a frame "
         "lasts 3600 s)"},
        {{"--env", "slow.mkv", "--out", "x_####.png"},
         2,
         "--out x_####.png has a place for the frame number, but without --frames one still is "
         "rendered: give --frames all, or a range such as --frames 0-99"},
        {{"--frames", "all", "--out", "x_####.png"},
         2,
         "--frames all runs to the last frame of a movie or of numbered panoramas, and --env "
         "names neither: give FIRST-LAST"},
        {{"--env", "sound.mka", "--out", "s.png"}, 1, "sound.mka: the movie has no video"},
        {{"--env", "big.y4m", "--out", "s.png"},
         1,
         "big.y4m: a 16000x16000 movie takes 3.1 GiB a picture to read, more than the "
         "renderer's limit of 2.0 GiB"},
        {{"--env", "zeros.bin", "--out", "s.png"},
         1,
         "zeros.bin: cannot read the image (neither an image OpenImageIO reads nor a movie "
         "FFmpeg's libraries read)"},
    };
    for (const Refused &r : refused) {
        const Result result = render(r.args);
        EXPECT_EQ(result.status, r.status) << r.error;
        // A rate other than the movie's own is noted first.
        const std::string error = result.err.substr(result.err.rfind("orvalen-render: "));
        EXPECT_EQ(error, "orvalen-render: " + r.error + "\n");
    }

    // Every file of numbered panoramas from the first found to the last; a gap is named.
    for (int n = 3; n <= 5; ++n) {
        WriteImageFile(Path(Numbered("p_", n, "png")), Stripes(n), 8);
    }
    const Result numbered =
        render({"--env", "p_####.png", "--frames", "all", "--out", "n_####.png"});
    ASSERT_EQ(numbered.status, 0) << numbered.err;
    for (int n = 3; n <= 5; ++n) {
        EXPECT_TRUE(std::ifstream(Path(Numbered("n_", n, "png"))).good()) << n;
    }
    EXPECT_FALSE(std::ifstream(Path("n_0002.png")).good());
    WriteImageFile(Path(Numbered("p_", 8, "png")), Stripes(8), 8);
    const Result gap = render({"--env", "p_####.png", "--frames", "4-", "--out", "g_####.png"});
    EXPECT_EQ(gap.status, 1);
    EXPECT_EQ(gap.err, "orvalen-render: p_####.png: the panoramas of 2 frames of the 5 to render "
                       "are not there: p_0006.png to p_0007.png; nothing was rendered\n");
}

// Transport streams as cameras and recorders write them, with B-frames and groups of pictures,
// starting late, or joined from segments: each frame and each time shows its picture, told by
// its light.
TEST_F(RenderSequenceTest, TransportStreamsRenderTheirPictures) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg makes this test's movies and is not installed (CI installs it)";
    }
    // Picture N is as light as 16 + 3N, in codes: converting to Y'CbCr and back moves a code by
    // one.
    const auto grey = [](int first, const char *seconds) {
        return std::string("-f lavfi -i \"color=s=64x32:r=30:d=") + seconds +
               ",format=gray,geq=lum='16+3*(N+" + std::to_string(first) + ")'\" ";
    };
    const std::string x264 = "-c:v libx264 -pix_fmt yuv420p ";
    const Result made =
        Shell("ffmpeg -loglevel error " + grey(0, "1.5") + x264 +
              "defaults.ts && ffmpeg -loglevel error " + grey(0, "2") + x264 +
              "-g 10 -output_ts_offset 10 late.ts && ffmpeg -loglevel error " + grey(0, "1") +
              x264 + "-g 10 a.ts && ffmpeg -loglevel error " + grey(40, "1") + x264 +
              "-g 10 -output_ts_offset 20 b.ts && cat a.ts b.ts > joined.ts");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::string> small = {"--size", "8", "--samples", "1", "--colour", "raw"};
    // The picture a rendered frame shows, from its light.
    const auto picture = [&](const std::string &file) {
        const Image image = ReadImageFile(Path(file));
        return image.width > 0
                   ? static_cast<int>(std::lround((image.pixel(4, 4)[0] * 255 - 16) / 3))
                   : -1;
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, int>> pictures; // each file and the picture it shows
    };
    const Case cases[] = {
        {{"--env", "defaults.ts", "--out", "s.png"}, {{"s.png", 0}}},
        {{"--env", "defaults.ts", "--time", "0.5", "--out", "t.png"}, {{"t.png", 15}}},
        {{"--env", "defaults.ts", "--frames", "5-6", "--out", "f_#.png"},
         {{"f_5.png", 5}, {"f_6.png", 6}}},
        {{"--env", "late.ts", "--time", "0", "--out", "l.png"}, {{"l.png", 0}}},
        {{"--env", "late.ts", "--frames", "10-11", "--out", "g_##.png"},
         {{"g_10.png", 10}, {"g_11.png", 11}}},
        // The second segment follows the first: frame 30 is its first picture.
        {{"--env", "joined.ts", "--frames", "all", "--out", "j_##.png"},
         {{"j_29.png", 29}, {"j_30.png", 40}, {"j_59.png", 69}}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), small.begin(), small.end());
        SCOPED_TRACE(Command(args));
        const Result r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const auto &[file, shown] : c.pictures) {
            EXPECT_EQ(picture(file), shown) << file;
        }
    }
    EXPECT_FALSE(std::ifstream(Path("j_60.png")).good()) << "60 frames, as ffmpeg makes";
    const Result joined = Render({"--env", "joined.ts", "--time", "1.5", "--out", "n.png"});
    EXPECT_NE(joined.err.find("joined.ts: its time stamps jump 1 time (segments joined, as a "
                              "recorder splits them); each jump is closed, as ffmpeg closes it, "
                              "so its pictures follow each other"),
              std::string::npos)
        << joined.err;
}

// A movie cut short renders the pictures it holds whole and says that it ends early, whatever
// its container; one whose picture size the libraries refuse says why.
TEST_F(RenderSequenceTest, DamagedMoviesSayWhatIsWrong) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg makes this test's movies and is not installed (CI installs it)";
    }
    const Result made = Shell(
        "ffmpeg -loglevel error -f lavfi -i testsrc2=size=256x128:rate=30 -t 3 -pix_fmt yuv420p "
        "-movflags +faststart whole.mp4 && ffmpeg -loglevel error -f lavfi -i "
        "testsrc2=size=256x128:rate=30 -t 3 -pix_fmt yuv420p whole.mkv && for m in mp4 mkv; do "
        "head -c $(($(stat -c %s whole.$m) / 2)) whole.$m > half.$m; done && ffmpeg -loglevel "
        "error -f lavfi -i testsrc2=size=64x32:rate=30 -t 1 -c:v rawvideo -pix_fmt rgb24 "
        "huge.mov");
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char *movie : {"half.mp4", "half.mkv"}) {
        const Result r = Render({"--env", movie, "--frames", "all", "--size", "8", "--samples", "1",
                                 "--out", std::string(movie) + "_##.png"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(std::string(movie) + ": the file ends early (it is cut short or "
                                                  "damaged); its "),
                  std::string::npos)
            << r.err;
    }
    // The movie says its picture is 40000x20000, in its track header and its sample entry.
    std::string bytes = Slurp(Path("huge.mov"));
    const auto put = [&](size_t at, std::uint32_t value, int length) {
        for (int i = 0; i < length; ++i) {
            bytes[at + i] = static_cast<char>(value >> (8 * (length - 1 - i)));
        }
    };
    const size_t entry = bytes.find("stsd") + 12;
    put(entry + 32, 40000, 2);
    put(entry + 34, 20000, 2);
    const size_t track = bytes.find("tkhd") + 80;
    put(track, 40000u << 16, 4);
    put(track + 4, 20000u << 16, 4);
    std::ofstream(Path("huge.mov"), std::ios::binary) << bytes;
    const Result huge = Render({"--env", "huge.mov", "--size", "8", "--out", "h.png"});
    EXPECT_EQ(huge.status, 1);
    EXPECT_EQ(huge.err, "orvalen-render: huge.mov: the movie's picture has no size FFmpeg's "
                        "libraries take (Picture size 40000x20000 is invalid)\n");
}

} // namespace
