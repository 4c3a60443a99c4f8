#pragma once

#include "files_in.h"
#include "image_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline const double kPi = M_PI;
inline const double kDegree = kPi / 180.0;

struct Result {
    int status;
    std::string out;
    std::string err;
};

inline std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The values of "name=value" lines, as ffprobe's default writer prints them, by name.
inline std::map<std::string, std::string> NamedValues(const std::string &lines) {
    std::map<std::string, std::string> values;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

inline std::string Quote(const std::string &word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Peak signal to noise ratio of two 8-bit images of one size, in decibels.
inline double Psnr(const Image &a, const Image &b) {
    double squared = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = 255.0 * (a.pixels[i] - b.pixels[i]);
        squared += d * d;
    }
    const double mean = squared / a.pixels.size();
    return mean == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

inline bool HaveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// A scratch folder per test, so a test can also prove it leaves nothing behind.
class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process number keeps runs of several builds at once apart.
        dir = ::testing::TempDir() + "orvalen_render_" + std::to_string(getpid()) + "_" +
              info->name();
        std::system(("rm -rf " + Quote(dir)).c_str());
        mkdir(dir.c_str(), 0755);
    }
    void TearDown() override { std::system(("rm -rf " + Quote(dir)).c_str()); }

    std::string Path(const std::string &name) const { return dir + "/" + name; }

    // The renderer's command line, quoted for the shell.
    static std::string Command(const std::vector<std::string> &args) {
        std::string command = Quote(ORVALEN_RENDER_PATH);
        for (const std::string &arg : args) {
            command += " " + Quote(arg);
        }
        return command;
    }

    Result Render(const std::vector<std::string> &args) const { return Shell(Command(args)); }

    // Runs a shell script in the scratch folder; a status of -1 means it did not exit.
    Result Shell(const std::string &script) const {
        const std::string out = dir + "/.stdout", err = dir + "/.stderr";
        const std::string command =
            "cd " + Quote(dir) + " && (" + script + ") >" + Quote(out) + " 2>" + Quote(err);
        const int raw = std::system(command.c_str());
        Result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
        std::remove(out.c_str());
        std::remove(err.c_str());
        return result;
    }

    std::vector<std::string> Files() const { return FilesIn(dir); }

    // The most memory a shell script's largest process held, in MiB, as the system counts it;
    // -1 when the script did not exit 0.
    double PeakMebibytes(const std::string &script) const {
        const pid_t child = fork();
        if (child == 0) {
            const std::string command = "cd " + Quote(dir) + " && (" + script + ") >/dev/null 2>&1";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            return -1.0;
        }
        // The largest resident set of the children waited for, in KiB.
        return usage.ru_maxrss / 1024.0;
    }

    // A 16-bit panorama whose red and green say where each texel looks: red the longitude
    // fraction, green the latitude fraction, both at texel centres, so that bilinear
    // filtering reproduces them exactly away from the seam and the poles.
    std::string DirectionCodedPanorama() const {
        const Image image = MadeImage(720, 360, [](int x, int y, float *p) {
            p[0] = (x + 0.5f) / 720;
            p[1] = (y + 0.5f) / 360;
            p[2] = 0.0f;
        });
        const std::string path = Path("coded.png");
        WriteImageFile(path, image, 16);
        return path;
    }

    std::string dir;
};
