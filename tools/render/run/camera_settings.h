#pragma once

// The command line's camera settings through the host, as a user's edits reach a camera, and a
// word where a setting cannot do what was meant.

#include "cli/options.h"
#include "minihost/session.h"
#include "plan/plan.h"

// The item's orientation, then each channel's value or keys through the parameter service,
// then the time: --time, or the camera's own. A render without a scene starts from a dome
// master; a scene, or a panel, shows the camera as it is.
void ApplySettings(const RenderOptions &options, minihost::Camera &camera);

// Settings that cannot do what the user meant are rendered as the camera defines them, with a
// warning: channels that do not change the image, a time or frames with nothing keyed that
// changes the image and an input that is one picture, values outside the settings panel's
// ranges, and a key time past the run's last frame that is a whole number, no less than the
// frames in a second, which was probably meant as a frame number. plan is null for a panel.
void WarnAboutSettings(const RenderOptions &options, const RenderPlan *plan,
                       minihost::Session &session, minihost::Camera &camera);

// Whether any channel of the camera has keys (those that shape the image, or all): then what it
// sees may change from frame to frame.
bool AnyChannelKeyed(minihost::Camera &camera, bool shapingOnly = false);

// Whether the camera, at its time, sees 180 degrees or less across its film's height: a dome
// master, whose corners lie outside the dome.
bool IsDomeMaster(minihost::Camera &camera);

// What the camera makes at its time, in a dome producer's words, for the run's summary: "dome
// master (180° equidistant fisheye, zenith at the centre, front at the bottom, corners black)",
// with a tilt, a heading or bank, keys and the mask said where they are.
std::string ViewText(minihost::Camera &camera, Mask mask);
