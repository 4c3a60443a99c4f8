/*
 * Tests of an envelope that maps a time to a value: with no keys it gives its plain value, and
 * with keys it interpolates between the keys around the time, along a straight line or, after a
 * smooth key, an eased curve, and holds the end keys' values outside them.
 */
#include "minihost/envelope.h"

#include <gtest/gtest.h>

namespace {

TEST(Envelope, PlainValueWithoutKeys) {
    minihost::Envelope envelope;
    envelope.setValue(2.5);
    EXPECT_EQ(envelope.evaluate(-100.0), 2.5);
    EXPECT_EQ(envelope.evaluate(100.0), 2.5);
}

// The keys are set out of time order and still interpolate by time, and the plain value 99 is
// never returned once keys exist; 1.5 lies halfway from 20 to 30, giving 25.
TEST(Envelope, LinearBetweenKeysConstantOutside) {
    minihost::Envelope envelope;
    envelope.setValue(99.0);
    envelope.setKey(2.0, 30.0);
    envelope.setKey(0.0, 10.0);
    envelope.setKey(1.0, 20.0);
    struct Case {
        double time;
        double value;
    };
    const Case cases[] = {
        {-1.0, 10.0}, {0.0, 10.0}, {0.25, 12.5}, {1.0, 20.0}, {1.5, 25.0}, {2.0, 30.0}, {7.0, 30.0},
    };
    int checked = 0;
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(envelope.evaluate(c.time), c.value) << "at time " << c.time;
        ++checked;
    }
    EXPECT_EQ(checked, 7);
}

// Subtracting the end values or the end times directly would overflow, since 1e308 minus -1e308 is
// infinite. In the second case, 1e308 weighted by 0.75 plus -1e308 weighted by 0.25 gives 5e307.
TEST(Envelope, KeysAtTheEndsOfTheDoublesStayFinite) {
    struct Case {
        double firstTime, firstValue, lastTime, lastValue, time, value;
    };
    const Case cases[] = {
        {0, -1e308, 1, 1e308, 0.5, 0},
        {0, 1e308, 1, -1e308, 0.25, 5e307},
        {-1e308, 0, 1e308, 2, 0, 1},
        {-1e308, -1e308, 1e308, 1e308, 1e307, 1e307},
    };
    for (const Case &c : cases) {
        minihost::Envelope envelope;
        envelope.setKey(c.firstTime, c.firstValue);
        envelope.setKey(c.lastTime, c.lastValue);
        EXPECT_DOUBLE_EQ(envelope.evaluate(c.time), c.value) << "at time " << c.time;
    }
}

TEST(Envelope, ASmoothKeyEasesOutOfItAndIntoTheNext) {
    minihost::Envelope envelope;
    envelope.setKey(0.0, 10.0, minihost::KeyShape::kSmooth);
    envelope.setKey(4.0, 30.0);
    envelope.setKey(8.0, 50.0);
    // From 10 to 30 along 3t^2 - 2t^3: flat at both ends, through the middle at the linear value.
    struct Case {
        double time, value;
    };
    // At t = 0.25, 3t^2 - 2t^3 is 0.15625, so 10 + 20 * 0.15625 = 13.125. The key at 4 is not
    // smooth, so from 4 to 8 the value is linear and 6 gives 40.
    const Case cases[] = {{0, 10}, {1, 13.125}, {2, 20}, {3, 26.875}, {4, 30}, {6, 40}};
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(envelope.evaluate(c.time), c.value) << "at time " << c.time;
    }
    // Between the linear value and the key it is nearer to.
    EXPECT_GT(envelope.evaluate(1.0), 10.0);
    EXPECT_LT(envelope.evaluate(1.0), 15.0);
    EXPECT_LT(envelope.evaluate(3.0), 30.0);
    EXPECT_GT(envelope.evaluate(3.0), 25.0);
}

TEST(Envelope, KeyAtSameTimeReplaces) {
    minihost::Envelope envelope;
    envelope.setKey(1.0, 5.0);
    envelope.setKey(1.0, 6.0);
    ASSERT_EQ(envelope.keys().size(), 1u);
    EXPECT_EQ(envelope.evaluate(1.0), 6.0);
}

} // namespace
