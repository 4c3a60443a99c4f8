// orvalen-render: renders what an Orvalen fisheye camera sees, through the stand-in host.

#include "camera/channel_names.h"
#include "common/output_file.h"
#include "common/text.h"
#include "environment.h"
#include "image_io.h"
#include "minihost/scene_file.h"
#include "minihost/session.h"
#include "module/names.h"
#include "options.h"
#include "plan.h"
#include "render.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A bar on stderr once a run has taken a moment, only when a person is watching it: first the
// render, then the writing of the image.
class ProgressBar {
  public:
    ProgressBar() : shown_(isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}
    void update(const std::string &what, double fraction) {
        if (!shown_ || Clock::now() - start_ < std::chrono::milliseconds(500)) {
            return;
        }
        const int width = 40;
        const int filled = static_cast<int>(fraction * width);
        std::fprintf(stderr, "\r[%s%s] %3d%% %-30.30s", std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), static_cast<int>(fraction * 100),
                     what.c_str());
        drawn_ = true;
    }
    void finish() {
        if (drawn_) {
            std::fprintf(stderr, "\r%80s\r", "");
        }
    }

  private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point start_;
};

void Warn(const std::string &text) {
    std::fprintf(stderr, "orvalen-render: warning: %s\n", text.c_str());
}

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
            camera.setKey(setting.channel, *setting.keyTime, setting.value);
        } else {
            camera.setValue(setting.channel, setting.value);
        }
    }
    camera.setTime(options.time.value_or(camera.host().time()));
}

// Settings that cannot do what the user meant are rendered as the camera defines them, with a
// word on stderr: a time with nothing keyed, values outside the settings panel's ranges.
void WarnAboutSettings(const RenderOptions &options, minihost::Session &session,
                       minihost::Camera &camera) {
    if (options.time) {
        bool keyed = false;
        for (const minihost::HostParam *param : camera.item().group.channels) {
            keyed = keyed || !param->envelope.keys().empty();
        }
        if (!keyed) {
            Warn("--time " + common::ShortNumber(*options.time) +
                 " changes nothing: no channel of the camera is keyed");
        }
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
    const std::vector<PlannedFrame> &frames = plan.frames;

    // The outputs are opened before their render, so that a place that cannot be written
    // fails before a long render, and replaced after it, so that nothing is written unless
    // everything worked. The scene is saved once every frame is done.
    std::unique_ptr<common::OutputFile> sceneFile;
    if (!options.saveScene.empty()) {
        sceneFile = std::make_unique<common::OutputFile>(options.saveScene);
    }
    std::unique_ptr<common::OutputFile> firstImage =
        std::make_unique<common::OutputFile>(frames.front().out);
    ReadReport read;
    const std::unique_ptr<Environment> environment =
        options.environment.empty()
            ? MakeGridSky(options.colour)
            : LoadPanorama(options.environment, options.colour, options.filter, &read);
    for (const std::string &message : read.libraryMessages) {
        Warn(options.environment + ": " + message);
    }
    if (read.nonFiniteTexels > 0) {
        Warn(options.environment + ": " + std::to_string(read.nonFiniteTexels) +
             " texels are not finite numbers (NaN or infinite); they are rendered black");
    }

    RenderSettings settings{options.width, options.height, options.samples, options.threads,
                            options.mask};
    if (settings.threads == 0) {
        settings.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    ProgressBar bar;
    const double count = static_cast<double>(frames.size());
    double seconds = 0.0;
    int threads = settings.threads;
    long clampedToHalf = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const PlannedFrame &frame = frames[i];
        if (frame.time) {
            camera.setTime(*frame.time);
        }
        std::unique_ptr<common::OutputFile> image =
            i == 0 ? std::move(firstImage) : std::make_unique<common::OutputFile>(frame.out);
        // Of each frame's share of the bar, the render takes the first four fifths.
        const RenderResult result = Render(camera, *environment, settings, [&](double done) {
            bar.update("rendering " + frame.out, (i + 0.8 * done) / count);
        });
        if (result.threads < threads) {
            threads = result.threads;
            Warn("the system gave only " + std::to_string(result.threads) + " of the " +
                 std::to_string(settings.threads) + " render threads asked for; rendering with " +
                 std::to_string(result.threads));
        }
        seconds += result.seconds;
        long clamped = 0;
        const std::vector<unsigned char> bytes = EncodeImage(
            frame.out, result.image, plan.format, plan.bits, options.colour, threads,
            [&](double done) {
                bar.update("writing " + frame.out, (i + 0.8 + 0.2 * done) / count);
            },
            &clamped);
        clampedToHalf += clamped;
        image->write(bytes.data(), bytes.size());
        image->commit();
    }
    if (sceneFile) {
        sceneFile->write(minihost::FormatScene(camera.save()));
        sceneFile->commit();
    }
    bar.finish();
    if (clampedToHalf > 0) {
        Warn(std::to_string(clampedToHalf) +
             " values were beyond the largest half float and were written as 65504 (or -65504); "
             "--bits 32 keeps them");
    }

    const double rays = count * options.width * options.height * options.samples * options.samples;
    const std::string what =
        options.frames ? std::to_string(frames.size()) + " frames of " : std::string();
    // With the image on standard output, the summary goes where the messages go.
    std::FILE *summary = common::IsStandardOutput(options.out) ? stderr : stdout;
    std::fprintf(summary,
                 "%s: %s%dx%d, %dx%d samples per pixel, %.0f rays in %.2f s (%.1f million "
                 "rays/s, %d threads)\n",
                 options.out.c_str(), what.c_str(), options.width, options.height, options.samples,
                 options.samples, rays, seconds, rays / std::max(seconds, 1e-9) / 1e6, threads);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    common::RemoveTemporariesOnSignals();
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
        std::fprintf(stderr, "orvalen-render: %s\n", e.what());
        return 2;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "orvalen-render: out of memory\n");
    } catch (const std::exception &e) {
        // The host's, the files' and the images' errors name their cause in one line.
        std::fprintf(stderr, "orvalen-render: %s\n", e.what());
    }
    return 1;
}
