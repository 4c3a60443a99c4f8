#include "run/camera_settings.h"

#include "base/angles.h"
#include "base/messages.h"
#include "camera/channel_names.h"
#include "common/text.h"
#include "plan/numbered_names.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Whether the channel changes what the camera sees; the tilt channels are stored and animated
// only.
bool ShapesImage(const std::string &channel) {
    for (const CameraChannel &known : kCameraChannels) {
        if (channel == known.name) {
            return known.shapesImage;
        }
    }
    // A channel missing from kCameraChannels counts as shaping the image, so it is never reported
    // as unused.
    return true;
}

} // namespace

void ApplySettings(const RenderOptions &options, minihost::Camera &camera) {
    minihost::HostItem &item = camera.item();
    // The render defaults belong to rendering: a panel shows the camera as it is.
    const bool keepCamera = !options.scene.empty() || options.panel;
    if (options.headingRadians) {
        item.heading = *options.headingRadians;
    }
    // Pitch is the one rotation with a render default: a render without --pitch gets
    // kDefaultPitchDegrees, while a scene or a panel keeps the camera's own pitch.
    if (options.pitchRadians || !keepCamera) {
        item.pitch = options.pitchRadians.value_or(Radians(kDefaultPitchDegrees));
    }
    if (options.bankRadians) {
        item.bank = *options.bankRadians;
    }
    for (const RotationKey &key : options.rotationKeys) {
        minihost::SetKey(&item.rotationKeys[key.axis], {key.time, key.radians, key.keyShape});
    }
    // Only an unkeyed setting of the field of view counts here, so a key on it alone still lets
    // the default value be set first.
    const bool fovGiven =
        std::any_of(options.channels.begin(), options.channels.end(),
                    [](const ChannelSetting &s) { return s.channel == kFovChannel && !s.keyTime; });
    if (!fovGiven && !keepCamera) {
        camera.setValue(kFovChannel, Radians(kDefaultFovDegrees));
    }
    // These are applied after the defaults and in command-line order, so a later plain value for
    // the same channel replaces an earlier one.
    for (const ChannelSetting &setting : options.channels) {
        if (setting.keyTime) {
            camera.setKey(setting.channel, *setting.keyTime, setting.value, setting.keyShape);
        } else {
            camera.setValue(setting.channel, setting.value);
        }
    }
    // The time is set last, after every value and key, to --time or else to the host's current
    // time.
    camera.setTime(options.time.value_or(camera.host().time()));
}

bool AnyChannelKeyed(minihost::Camera &camera, bool shapingOnly) {
    for (const minihost::HostParam *param : camera.item().group.channels) {
        // With shapingOnly, keys on the stored-only tilt channels are ignored, so a camera keyed
        // only there reads as unkeyed.
        if (!param->envelope.keys().empty() && (!shapingOnly || ShapesImage(param->channelName))) {
            return true;
        }
    }
    return false;
}

namespace {

// A key time past the run's last frame that is a whole number, no less than the frames in a
// second, was probably meant as a frame number: says that key times are seconds.
void WarnAboutKeyTimes(const RenderOptions &options, const RenderPlan &plan) {
    // With no frames there is no last time to compare keys against.
    if (plan.frames.empty()) {
        return;
    }
    double lastSeconds = plan.frames.front().time;
    for (const PlannedFrame &frame : plan.frames) {
        lastSeconds = std::max(lastSeconds, frame.time);
    }
    std::vector<double> times;
    for (const ChannelSetting &setting : options.channels) {
        if (setting.keyTime) {
            times.push_back(*setting.keyTime);
        }
    }
    for (const RotationKey &key : options.rotationKeys) {
        times.push_back(key.time);
    }
    std::sort(times.begin(), times.end());
    // Duplicates are dropped so that a time shared by several keys warns once.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    // At 30 fps with the last frame at 2 s, a key at 48 warns: it is whole, past 2, at least 30
    // and within kMaxFrameNumber, and the message gives frame 48 as 1.6 s.
    for (double time : times) {
        // A frame number is a whole number, and a key a second's frames or more away is one a
        // frame number would give where seconds were meant.
        if (time > lastSeconds && time == std::floor(time) && time >= plan.fps.perSecond() &&
            time <= kMaxFrameNumber) {
            Warn("--key: a key at " + common::ShortNumber(time) +
                 " s is past the run's last frame, at " + common::ShortNumber(lastSeconds) +
                 " s: key times are seconds, and frame " + common::ShortNumber(time) + " is at " +
                 common::ShortNumber(plan.fps.secondsOf(static_cast<std::int64_t>(time))) + " s");
        }
    }
}

} // namespace

void WarnAboutSettings(const RenderOptions &options, const RenderPlan *plan,
                       minihost::Session &session, minihost::Camera &camera) {
    // Without a plan the input kind comes from --env, so the checks still run when no plan is
    // given.
    const InputKind input = plan ? plan->input : KindOfInput(options.environment);
    std::vector<std::string> unused;
    for (const ChannelSetting &setting : options.channels) {
        // Each channel that does not shape the image is named once, however often it is set.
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
    // The image can differ between times only through a keyed shaping channel, a keyed rotation or
    // an input read by time.
    const bool changing = AnyChannelKeyed(camera, true) || minihost::RotationKeyed(camera.item()) ||
                          ReadsByTime(input);
    // The wording tells apart a camera whose only keys are on channels that do not change its
    // image from one with no keys at all.
    const std::string noKeys =
        AnyChannelKeyed(camera)
            ? "no channel of the camera that changes its image is keyed, nor its rotation"
            : "no channel of the camera is keyed, nor its rotation";
    if (options.time && !changing) {
        Warn("--time " + common::ShortNumber(*options.time) + " changes nothing: " + noKeys);
    }
    // The warning needs more than one frame: an open end, or a last frame at least one step past
    // the first. For example, 1 to 10 step 5 warns, but 1 to 3 step 5 does not.
    if (options.frames &&
        (!options.frames->last ||
         *options.frames->last - options.frames->first >= options.frames->step) &&
        !changing) {
        Warn("--frames " + RangeText(*options.frames) + " renders frames that are all the same: " +
             noKeys + ", and the panorama is one picture");
    }
    const minihost::RecordedPanel *panel = nullptr;
    try {
        panel = &camera.openPanel();
    } catch (const minihost::HostError &) {
        // A host without the panel toolkit states no ranges.
    }
    for (const minihost::ControlRange &range :
         panel ? session.toolkit().ranges(*panel) : std::vector<minihost::ControlRange>()) {
        for (const ChannelSetting &setting : options.channels) {
            if (setting.channel != range.channel) {
                continue;
            }
            // The value is compared in the panel's display units, after the display scale, and the
            // limits are shown in those units too.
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
                // Only the first out-of-range setting of a channel is reported for each range;
                // later ones for that channel go unchecked.
                break;
            }
        }
    }
    // The key-time check needs the plan's frames and frame rate, so it runs only when there is a
    // plan.
    if (plan) {
        WarnAboutKeyTimes(options, *plan);
    }
}

bool IsDomeMaster(minihost::Camera &camera) {
    // A hair over 180 degrees still counts, for a field of view typed as a rounded decimal.
    return camera.channelValue(kFovChannel) <= Radians(kDefaultFovDegrees) + 1e-9;
}

std::string ViewText(minihost::Camera &camera, Mask mask) {
    const minihost::HostItem &item = camera.item();
    const double fov = Degrees(camera.channelValue(kFovChannel));
    // Elevation is the negated pitch, so a negative pitch puts the centre above the horizon.
    const double elevation = -Degrees(item.pitch), heading = Degrees(item.heading),
                 bank = Degrees(item.bank);
    const auto near = [](double a, double b) { return std::fabs(a - b) < 1e-6; };
    const auto angle = [](double degrees) { return common::ShortNumber(degrees) + "°"; };
    std::vector<std::string> parts = {angle(fov) + " equidistant fisheye"};
    // Between 0 and 90 the view is described by its tilt from the zenith: an elevation of 60 gives
    // "tilted 30°, the centre 60° above the horizon".
    if (near(elevation, 90)) {
        parts.push_back("zenith at the centre");
    } else if (elevation > 0 && elevation < 90) {
        parts.push_back("tilted " + angle(90 - elevation) + ", the centre " + angle(elevation) +
                        " above the horizon");
    } else if (near(elevation, 0)) {
        parts.push_back("looking at the horizon");
    } else {
        parts.push_back("the centre " + angle(std::fabs(elevation)) +
                        (elevation > 0 ? " above" : " below") + " the horizon");
    }
    // Front at the bottom is stated only for an unturned, unbanked camera whose centre is above
    // the horizon.
    if (near(heading, 0) && near(bank, 0) && elevation > 0) {
        parts.push_back("front at the bottom");
    }
    if (!near(heading, 0)) {
        parts.push_back("turned " + angle(heading) + " right");
    }
    if (!near(bank, 0)) {
        parts.push_back("banked " + angle(bank));
    }
    // The description is of the camera's current values, so a keyed camera is marked as described
    // at the first frame.
    if (minihost::RotationKeyed(item) || AnyChannelKeyed(camera, true)) {
        parts.push_back("keyed, as at the first frame");
    }
    const bool dome = IsDomeMaster(camera);
    // A dome master's square frame holds its whole circle, so only its corners are masked; a wider
    // fisheye is masked outside its circle.
    if (mask == Mask::kBlack) {
        parts.push_back(dome ? "corners black" : "outside the circle black");
    } else if (mask == Mask::kAlpha) {
        parts.push_back(dome ? "corners transparent" : "outside the circle transparent");
    } else if (dome) {
        parts.push_back("corners not masked");
    }
    // The list is joined with commas inside the parentheses, with no comma before the first item.
    std::string text = dome ? "dome master (" : "fisheye (";
    for (size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : ", ") + parts[i];
    }
    return text + ")";
}
