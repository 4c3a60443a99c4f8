#pragma once

#include "camera/camera_instance.h"
#include "camera/channel_names.h"

// One animated parameter of the camera: its channel, the type code the parameter service is
// given, the instance members holding its value and its handle, and its value on a new camera.
struct CameraParamRow {
    const char *channelName;
    int typeCode;
    double CameraInstance::*value;
    host::ParamHandle CameraInstance::*handle;
    // The default as a multiple of pi: the handler's activation computes pi, so the default
    // can only be computed when an instance is created.
    double defaultTimesPi;
};

// Every walk over the parameters (create, evaluate, copy, destroy, save, load, the panel) follows
// this order; the scene data depends on it.
inline constexpr CameraParamRow kCameraParams[] = {
    {kFovChannel, 0x10, &CameraInstance::fov, &CameraInstance::fovParm, 0.5},
    {kHShiftChannel, 0x20, &CameraInstance::hShift, &CameraInstance::hShiftParm, 0.0},
    {kVShiftChannel, 0x20, &CameraInstance::vShift, &CameraInstance::vShiftParm, 0.0},
    {kTiltDirectionChannel, 0x40, &CameraInstance::tiltDirection,
     &CameraInstance::tiltDirectionParm, 0.0},
    {kTiltAngleChannel, 0x40, &CameraInstance::tiltAngle, &CameraInstance::tiltAngleParm, 0.0},
};
constexpr int kCameraParamCount = sizeof kCameraParams / sizeof kCameraParams[0];

constexpr bool ParamsFollowTheChannels() {
    if (kCameraParamCount != sizeof kCameraChannels / sizeof kCameraChannels[0]) {
        return false;
    }
    for (int i = 0; i < kCameraParamCount; ++i) {
        if (kCameraParams[i].channelName != kCameraChannels[i].name) {
            return false;
        }
    }
    return true;
}
static_assert(ParamsFollowTheChannels(), "one parameter per channel, in the channels' order");

// The parameter behind a channel, found while compiling.
constexpr const CameraParamRow *ParamOfChannel(const char *channelName) {
    for (const CameraParamRow &row : kCameraParams) {
        if (row.channelName == channelName) {
            return &row;
        }
    }
    return nullptr;
}

// Creates a parameter seeded with the double at valueAddress; null if the service refuses.
host::ParamHandle MakeParam(int typeCode, const char *channelName, host::GroupHandle group,
                            const double *valueAddress);

// Stores every parameter's value at the time into its value member.
void EvaluateParams(CameraInstance *inst, double time);
