#pragma once

// Names of the camera's animation channels, as the user sees them in the host, and the units
// their values are in. A leaf of its own, so that tools setting channels through the host know
// them without the module's tables.
constexpr char kFovChannel[] = "FOV";
constexpr char kHShiftChannel[] = "HShift";
constexpr char kVShiftChannel[] = "VShift";
constexpr char kTiltDirectionChannel[] = "TiltDirection";
constexpr char kTiltAngleChannel[] = "TiltAngle";

enum class ChannelUnit {
    kRadians,
    kFilmFraction, // of the film width for a horizontal shift, of its height for a vertical one
};

struct CameraChannel {
    const char *name;
    ChannelUnit unit;
    bool shapesImage; // false for the channels the camera stores and animates only
};

// In the order the camera creates, saves and loads its parameters; the scene data depends on it.
inline constexpr CameraChannel kCameraChannels[] = {
    {kFovChannel, ChannelUnit::kRadians, true},
    {kHShiftChannel, ChannelUnit::kFilmFraction, true},
    {kVShiftChannel, ChannelUnit::kFilmFraction, true},
    {kTiltDirectionChannel, ChannelUnit::kRadians, false},
    {kTiltAngleChannel, ChannelUnit::kRadians, false},
};
