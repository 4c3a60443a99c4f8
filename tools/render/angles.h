#pragma once

// Angles as the renderer works with them: the camera and the host take radians, people give
// degrees.

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;

constexpr double Radians(double degrees) {
    return degrees * kRadiansPerDegree;
}
