#pragma once

// The limits the renderer's steps share: the largest frame number a numbered name takes, and
// the widest panorama a pixel's record can name a column of.

constexpr int kMaxFrameNumber = 9999999;
constexpr int kMaxRecordColumns = 65535;
