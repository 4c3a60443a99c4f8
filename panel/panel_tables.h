#pragma once

#include "camera/camera_params.h"
#include "host/panel_service.h"
#include "panel/panel_ids.h"

// Texts of the panel, as the user sees them.
constexpr char kFovLabel[] = "Vertical FOV";
constexpr char kHShiftLabel[] = "Horizontal Shift";
constexpr char kVShiftLabel[] = "Vertical Shift";
constexpr char kAngleEnvClass[] = "angle-env";
constexpr char kPercentEnvClass[] = "percent-env";

// A limit a hint may give a control, in the units the control shows.
struct PanelLimit {
    bool given;
    long value;
};
constexpr PanelLimit kNoLimit = {false, 0};

// One element of the settings panel: the group that lists it and, for a control, the camera
// parameter it edits, its label, its control class (also its data type) and the limits its
// hints give. An element that is no control is listed in its group and nothing else.
struct PanelRow {
    host::PanelElementId id;
    host::PanelElementId group;
    bool control; // said apart from param, which compile-time code may not compare with null
    const CameraParamRow *param;
    const char *label;
    const char *controlClass;
    PanelLimit minimum;
    PanelLimit maximum;
    PanelLimit step;
};

// The controls and the group lists follow this order.
// clang-format off
inline constexpr PanelRow kPanelRows[] = {
    // id, group, control, parameter, label, control class, minimum, maximum, step
    {ID_FOV, ID_FOV_GROUP, true, ParamOfChannel(kFovChannel), kFovLabel, kAngleEnvClass,
     {true, 0}, kNoLimit, {true, 1}},
    {ID_FOV_GROUP_SPARE, ID_FOV_GROUP, false, nullptr, nullptr, nullptr,
     kNoLimit, kNoLimit, kNoLimit},
    {ID_HSHIFT, ID_SHIFT_GROUP, true, ParamOfChannel(kHShiftChannel), kHShiftLabel,
     kPercentEnvClass, {true, -1000}, {true, 1000}, kNoLimit},
    {ID_VSHIFT, ID_SHIFT_GROUP, true, ParamOfChannel(kVShiftChannel), kVShiftLabel,
     kPercentEnvClass, {true, -1000}, {true, 1000}, kNoLimit},
};
// clang-format on

// The parameter a panel element edits, or null when it edits none.
inline const CameraParamRow *ParamForPanelElement(host::PanelElementId id) {
    for (const PanelRow &row : kPanelRows) {
        if (row.id == id) {
            return row.param;
        }
    }
    return nullptr;
}

// The panel's controls, data description and hints, walked from the rows and each ended the
// way the toolkit expects.
extern const host::PanelControl *const kPanelControls;
extern const host::PanelDataDesc *const kPanelData;
extern const host::HintWord *const kPanelHints;
