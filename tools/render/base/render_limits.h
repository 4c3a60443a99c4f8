#pragma once

// The limits the renderer's steps share: the largest frame number a numbered name takes, the
// widest panorama a pixel's record can name a column of, and the largest image rendered.

constexpr int kMaxFrameNumber = 9999999;
constexpr int kMaxRecordColumns = 65535;
constexpr int kMaxSide = 16384;
constexpr double kMaxPixels = 64.0 * 1024 * 1024;
// The largest side the size a panorama's detail asks for is given, when --size is not: a
// square of it is the most pixels an image may have.
constexpr int kLargestSizedSide = 8192;
