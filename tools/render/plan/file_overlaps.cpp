#include "plan/file_overlaps.h"

#include "plan/numbered_names.h"
#include "sphere/cube_files.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <sys/stat.h>

std::string Resolved(const std::string &path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) {
        return resolved;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (realpath(folder.c_str(), resolved)) {
        return std::string(resolved) + "/" + path.substr(slash + 1);
    }
    return path;
}

bool IsRegularFile(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(const std::string &path) {
    struct stat info;
    return path.back() == '/' || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

namespace {

// The name a path resolves to, links and "." and ".." followed, for a file that need not exist
// yet: its folder resolved and its own name kept.
// Whether a file name is one of the files a numbered name stands for, both resolved.
bool FitsNumberedName(const std::string &name, const std::string &pattern) {
    return NumberIn(Resolved(name), Resolved(pattern)).has_value();
}

// True when both paths name one existing file.
bool SameFile(const std::string &a, const std::string &b) {
    struct stat first, second;
    return !a.empty() && !b.empty() && stat(a.c_str(), &first) == 0 &&
           stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// No frame's output may be a file some frame reads, whatever name leads to it: links, "." and
// "..", hard links.
void CheckFramesKeepTheirInputs(InputKind input, const FrameInputs &inputs,
                                const FrameOutputs &outputs) {
    if (input != InputKind::kNumbered) {
        return;
    }
    std::set<std::pair<dev_t, ino_t>> files;
    std::set<std::string> names;
    for (const FrameInput &frame : inputs.frames) {
        for (const std::string &file : frame.files) {
            struct stat info;
            if (stat(file.c_str(), &info) == 0) {
                files.insert({info.st_dev, info.st_ino});
            }
            names.insert(Resolved(file));
        }
    }
    for (const std::string &out : outputs.files) {
        struct stat info;
        if ((stat(out.c_str(), &info) == 0 && files.count({info.st_dev, info.st_ino})) ||
            names.count(Resolved(out))) {
            throw UsageError("--out " + out +
                             " names a file --env reads; writing it would destroy it");
        }
    }
}

} // namespace

void CheckOutputsAreNotInputs(const RenderOptions &options, InputKind kind,
                              const FrameInputs &inputs, const FrameOutputs &outputs) {
    std::vector<std::pair<const char *, std::string>> read;
    for (const std::string &file : FilesOfName(options.environment)) {
        read.push_back({"--env", file});
    }
    read.push_back({"--scene", options.scene});
    read.push_back({"--module", options.module});
    std::vector<std::pair<const char *, std::string>> written;
    for (const std::string &file : outputs.files) {
        written.push_back({"--out", file});
    }
    written.push_back({"--save-scene", options.saveScene});
    for (const auto &output : written) {
        for (const auto &input : read) {
            const bool updatesScene = std::string(output.first) == "--save-scene" &&
                                      std::string(input.first) == "--scene";
            const bool numbered = std::string(input.first) == "--env" &&
                                  kind == InputKind::kNumbered &&
                                  FitsNumberedName(output.second, input.second);
            // A face file not there yet is compared by name.
            const bool face = std::string(input.first) == "--env" &&
                              HasFacePlace(options.environment) &&
                              Resolved(output.second) == Resolved(input.second);
            if (!updatesScene && (numbered || face || SameFile(output.second, input.second))) {
                throw UsageError(std::string(output.first) + " " + output.second +
                                 " names the file " + input.first +
                                 " reads; writing it would destroy it");
            }
        }
        // Outputs that do not exist yet are compared by name: the one written last would
        // hold the other's bytes.
        if (std::string(output.first) == "--out" && !options.saveScene.empty() &&
            (SameFile(output.second, options.saveScene) ||
             Resolved(output.second) == Resolved(options.saveScene))) {
            throw UsageError("--out and --save-scene name the same file");
        }
    }
    CheckFramesKeepTheirInputs(kind, inputs, outputs);
}
