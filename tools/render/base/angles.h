#pragma once

// Angles as the renderer works with them: the camera and the host take radians, people give
// degrees.

#include <cmath>

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;

constexpr double Radians(double degrees) {
    return degrees * kRadiansPerDegree;
}

constexpr double Degrees(double radians) {
    return radians / kRadiansPerDegree;
}

// The angle of (x, y) from the +x axis, in -pi to pi, as std::atan2 gives it to within 2e-10
// radians (a millionth of a texel of the widest panorama), in half its time or less on
// directions that turn little from one to the next, as a row of the map's do; the map takes
// two for every sample of every pixel. The smaller side over the larger is a tangent of
// 0 to 1; past tan(pi/8) it is turned back by pi/4 (atan t = pi/4 + atan((t - 1) / (t + 1))),
// and the arc tangent of what remains, within tan(pi/8) of 0, is a polynomial fitted by least
// squares over that range. Zeros, infinities and NaN go to std::atan2.
inline double ArcTangent2(double y, double x) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (!(ax + ay > 0.0 && ax + ay < HUGE_VAL)) {
        return std::atan2(y, x);
    }
    constexpr double kTanEighthPi = 0.41421356237309504880;
    const double t = ay <= ax ? ay / ax : ax / ay;
    const bool turned = t > kTanEighthPi;
    const double z = turned ? (t - 1.0) / (t + 1.0) : t;
    const double z2 = z * z;
    double angle = z * (0.9999999960837141 +
                        z2 * (-0.33333268987040493 +
                              z2 * (0.1999695523677404 +
                                    z2 * (-0.14223268017142007 +
                                          z2 * (0.1047544427168239 + z2 * -0.05826956924155912)))));
    angle += turned ? kPi / 4 : 0.0;
    angle = ay <= ax ? angle : kPi / 2 - angle;
    angle = x < 0.0 ? kPi - angle : angle;
    return std::signbit(y) ? -angle : angle;
}
