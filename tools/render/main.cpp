// orvalen-render: renders what an Orvalen fisheye camera sees, through the stand-in host.

#include "camera/channel_names.h"
#include "camera_map.h"
#include "common/output_file.h"
#include "common/text.h"
#include "frame_source.h"
#include "gather.h"
#include "image_write.h"
#include "messages.h"
#include "minihost/scene_file.h"
#include "minihost/session.h"
#include "module/names.h"
#include "options.h"
#include "plan.h"
#include "progress.h"
#include "sequence.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// The options' settings through the host, as a user's edits reach a camera: the item's
// orientation, then each channel's value or keys through the parameter service, then the time.
void ApplySettings(const RenderOptions &options, minihost::Camera &camera) {
    minihost::HostItem &item = camera.item();
    // The render defaults belong to rendering: a panel shows the camera as it is.
    const bool keepCamera = !options.scene.empty() || options.panel;
    if (options.headingRadians) {
        item.heading = *options.headingRadians;
    }
    if (options.pitchRadians || !keepCamera) {
        item.pitch = options.pitchRadians.value_or(Radians(kDefaultPitchDegrees));
    }
    if (options.bankRadians) {
        item.bank = *options.bankRadians;
    }
    const bool fovGiven =
        std::any_of(options.channels.begin(), options.channels.end(),
                    [](const ChannelSetting &s) { return s.channel == kFovChannel && !s.keyTime; });
    if (!fovGiven && !keepCamera) {
        camera.setValue(kFovChannel, Radians(kDefaultFovDegrees));
    }
    for (const ChannelSetting &setting : options.channels) {
        if (setting.keyTime) {
            camera.setKey(setting.channel, *setting.keyTime, setting.value, setting.keyShape);
        } else {
            camera.setValue(setting.channel, setting.value);
        }
    }
    camera.setTime(options.time.value_or(camera.host().time()));
}

// Whether the channel changes what the camera sees; the tilt channels are stored and animated
// only.
bool ShapesImage(const std::string &channel) {
    for (const CameraChannel &known : kCameraChannels) {
        if (channel == known.name) {
            return known.shapesImage;
        }
    }
    return true;
}

// Whether any channel of the camera has keys (those that shape the image, or all): then what it
// sees may change from frame to frame.
bool AnyChannelKeyed(minihost::Camera &camera, bool shapingOnly = false) {
    for (const minihost::HostParam *param : camera.item().group.channels) {
        if (!param->envelope.keys().empty() && (!shapingOnly || ShapesImage(param->channelName))) {
            return true;
        }
    }
    return false;
}

// "1-24" or "3-7:2", as --frames gave it.
std::string RangeText(const FrameRange &range) {
    return std::to_string(range.first) + "-" + std::to_string(range.last) +
           (range.step > 1 ? ":" + std::to_string(range.step) : "");
}

// Settings that cannot do what the user meant are rendered as the camera defines them, with a
// word on stderr: channels that do not change the image, a time or frames with nothing keyed
// that changes the image and a panorama that is one picture, values outside the settings panel's
// ranges.
void WarnAboutSettings(const RenderOptions &options, minihost::Session &session,
                       minihost::Camera &camera) {
    std::vector<std::string> unused;
    for (const ChannelSetting &setting : options.channels) {
        if (!ShapesImage(setting.channel) &&
            std::find(unused.begin(), unused.end(), setting.channel) == unused.end()) {
            unused.push_back(setting.channel);
        }
    }
    if (!unused.empty()) {
        Warn(common::JoinedList(unused, "and") +
             (unused.size() == 1 ? " is stored and animated by the camera but does not change "
                                   "its image"
                                 : " are stored and animated by the camera but do not change "
                                   "its image"));
    }
    const bool changing = AnyChannelKeyed(camera, true) || ReadsByTime(options.environment);
    const std::string noKeys = AnyChannelKeyed(camera)
                                   ? "no channel of the camera that changes its image is keyed"
                                   : "no channel of the camera is keyed";
    if (options.time && !changing) {
        Warn("--time " + common::ShortNumber(*options.time) + " changes nothing: " + noKeys);
    }
    if (options.frames && options.frames->last - options.frames->first >= options.frames->step &&
        !changing) {
        Warn("--frames " + RangeText(*options.frames) + " renders frames that are all the same: " +
             noKeys + ", and the panorama is one picture");
    }
    const minihost::RecordedPanel *panel = nullptr;
    try {
        panel = &camera.openPanel();
    } catch (const minihost::HostError &) {
        return; // a host without the panel toolkit states no ranges
    }
    for (const minihost::ControlRange &range : session.toolkit().ranges(*panel)) {
        for (const ChannelSetting &setting : options.channels) {
            if (setting.channel != range.channel) {
                continue;
            }
            const double shown = setting.value * range.display.scale;
            if ((range.minimum && shown < *range.minimum) ||
                (range.maximum && shown > *range.maximum)) {
                std::string limits;
                if (range.minimum) {
                    limits = "minimum " + common::ShortNumber(*range.minimum) + range.display.unit;
                }
                if (range.maximum) {
                    limits += (limits.empty() ? "" : ", ") + std::string("maximum ") +
                              common::ShortNumber(*range.maximum) + range.display.unit;
                }
                Warn(setting.channel + " " + common::ShortNumber(shown) + range.display.unit +
                     " is outside the range of the settings panel's " + range.label + " (" +
                     limits + "); rendering it as the camera defines it");
                break;
            }
        }
    }
}

int Run(const RenderOptions &options, const RenderPlan &plan) {
    minihost::HostFaults faults;
    faults.missingServices.insert(options.hostWithout.begin(), options.hostWithout.end());
    minihost::Session session(options.module, kServerName, faults);
    session.activateHandlerOrThrow();
    minihost::Camera &camera = session.newCamera();
    if (!options.scene.empty()) {
        camera.load(minihost::ReadSceneFile(options.scene), options.scene);
    }
    ApplySettings(options, camera);
    WarnAboutSettings(options, session, camera);
    if (options.panel) {
        std::fputs(camera.panelText().c_str(), stdout);
        return 0;
    }
    // A still without a time of its own shows the camera's.
    std::vector<PlannedFrame> frames = plan.frames;
    for (PlannedFrame &frame : frames) {
        frame.time = frame.time.value_or(camera.host().time());
    }

    // The outputs are opened before their render, so that a place that cannot be written
    // fails before a long render, and replaced after it, so that nothing is written unless
    // everything worked. The scene is saved once every frame is done.
    std::unique_ptr<common::OutputFile> sceneFile;
    if (!options.saveScene.empty()) {
        sceneFile = std::make_unique<common::OutputFile>(options.saveScene);
    }
    std::unique_ptr<common::OutputFile> firstImage =
        std::make_unique<common::OutputFile>(frames.front().out);
    FrameSource source(options, frames, Warn);

    RenderSettings settings{options.width, options.height, options.samples, options.threads,
                            options.mask};
    if (settings.threads == 0) {
        settings.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    const ValueConverter converter(plan.format, plan.bits, options.colour, settings.mask ? 4 : 3);
    // Where each pixel looks is asked of the camera once for the whole run when nothing about
    // the camera can change between frames: its orientation and film are fixed, so that leaves
    // its channels' keys.
    std::unique_ptr<CameraMap> map;
    if (frames.size() > 1 && !AnyChannelKeyed(camera)) {
        map = std::make_unique<CameraMap>(settings.height);
    }
    // With the image on standard output, what the run says goes where the messages go.
    std::FILE *said = common::IsStandardOutput(options.out) ? MessageStream() : stdout;
    RunProgress progress(frames.size(), options.frames.has_value(), said);

    double raySeconds = 0.0, rays = 0.0;
    int threads = settings.threads;
    long clampedToHalf = 0;
    FrameSteps steps;
    steps.read = [&](size_t i) { return source.read(i); };
    steps.render = [&](size_t i, const Environment &environment) {
        FrameToWrite frame;
        frame.index = i;
        frame.started = std::chrono::steady_clock::now();
        frame.file =
            i == 0 ? std::move(firstImage) : std::make_unique<common::OutputFile>(frames[i].out);
        camera.setTime(*frames[i].time);
        RenderedFrame rendered =
            RenderFrame(ViewOf(camera, settings), settings, environment, converter, map.get(),
                        [&](double done) { progress.rendering(i, frames[i].out, done); });
        if (rendered.threads < threads) {
            threads = rendered.threads;
            Warn("the system gave only " + std::to_string(rendered.threads) + " of the " +
                 std::to_string(settings.threads) + " render threads asked for; rendering with " +
                 std::to_string(rendered.threads));
        }
        if (rendered.rays > 0) {
            rays += rendered.rays;
            raySeconds += rendered.seconds;
        }
        clampedToHalf += rendered.clampedToHalf;
        double wouldTake = 0.0;
        if (map && map->stopped(&wouldTake)) {
            Warn("the camera's map would take about " + common::ShortNumber(wouldTake / 1048576) +
                 " MiB, more than the renderer's limit of " +
                 common::ShortNumber(kMapMemoryLimitBytes / 1048576) +
                 " MiB: every frame asks the camera for its rays again");
        }
        frame.values = std::move(rendered.values);
        return frame;
    };
    steps.write = [&](FrameToWrite &frame) {
        const std::string &out = frames[frame.index].out;
        const std::vector<unsigned char> bytes =
            EncodeImage(out, frame.values, plan.format, options.colour, options.compression,
                        [&](double done) { progress.writing(frame.index, out, done); });
        frame.values = StoredValues();
        frame.file->write(bytes.data(), bytes.size());
        frame.file->commit();
        progress.written(
            frame.index, frames[frame.index].number.value_or(0), out,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - frame.started)
                .count());
    };
    const auto start = std::chrono::steady_clock::now();
    RunFrames(frames.size(), steps);
    const double allSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sceneFile) {
        sceneFile->write(minihost::FormatScene(camera.save()));
        sceneFile->commit();
    }
    progress.finish();
    if (clampedToHalf > 0) {
        Warn(std::to_string(clampedToHalf) +
             " values were beyond the largest half float and were written as 65504 (or -65504); "
             "--bits 32 keeps them");
    }

    const std::string what = options.frames
                                 ? "frames " + RangeText(*options.frames) + ", " +
                                       std::to_string(frames.size()) +
                                       (frames.size() == 1 ? " frame of " : " frames of ")
                                 : std::string();
    std::fprintf(said,
                 "%s: %s%dx%d, %dx%d samples per pixel, %.0f rays in %.2f s (%.1f million "
                 "rays/s, %d threads)",
                 options.out.c_str(), what.c_str(), options.width, options.height, options.samples,
                 options.samples, rays, raySeconds, rays / std::max(raySeconds, 1e-9) / 1e6,
                 threads);
    if (options.frames) {
        std::fprintf(said, "; all frames in %.2f s (%.1f frames/s)", allSeconds,
                     static_cast<double>(frames.size()) / std::max(allSeconds, 1e-9));
    }
    std::fprintf(said, "\n");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    common::RemoveTemporariesOnSignals();
    MessageStream();
    // A reader that goes away or a file-size limit is a write error to report, not a reason to
    // die without a word.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        const RenderOptions options =
            ParseOptions(std::vector<std::string>(argv + 1, argv + argc), ORVALEN_DEFAULT_MODULE);
        if (options.help) {
            std::fputs(HelpText().c_str(), stdout);
            return 0;
        }
        return Run(options, options.panel ? RenderPlan() : MakePlan(options));
    } catch (const UsageError &e) {
        std::fprintf(MessageStream(), "orvalen-render: %s\n", e.what());
        return 2;
    } catch (const std::bad_alloc &) {
        std::fprintf(MessageStream(), "orvalen-render: out of memory\n");
    } catch (const std::exception &e) {
        // The host's, the files' and the images' errors name their cause in one line.
        std::fprintf(MessageStream(), "orvalen-render: %s\n", e.what());
    }
    return 1;
}
