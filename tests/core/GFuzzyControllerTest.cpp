/*
 * Checks a controller that turns a frame rate into a signed answer, negative when frames come too
 * slowly and positive when they come too fast. The triangular sets come first, since the answers
 * rest on how strongly such sets fire. The later tests take the controller from plain evaluation,
 * through building one for a target rate, to the scale it adjusts from a frame's duration.
 */
#include "core/GFuzzyController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/GFuzzySetLinearElement.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(GFuzzySetLinearElement, MembershipRisesToThePeakAndIsZeroAtBothEnds)
{
    // Feet at 0 and 40 with a peak of 2 at 20: x = 10 is halfway up, so 2 * 10 / 20 = 1. The area
    // is 40 * 2 / 2 = 40.
    const GFuzzySetLinearElement set(0.0f, 20.0f, 40.0f, 2.0f);
    const struct {
        float x;
        float expected;
    } cases[] = {{-5.0f, 0.0f}, {0.0f, 0.0f}, {10.0f, 1.0f}, {20.0f, 2.0f},
                 {30.0f, 1.0f}, {40.0f, 0.0f}, {45.0f, 0.0f}, {kNaN, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(set.membership(c.x), c.expected) << "x " << c.x;
    EXPECT_FLOAT_EQ(set.area(), 40.0f);
}

TEST(GFuzzySetLinearElement, CentroidOfAnUnfiredSetIsZeroWithNoArea)
{
    GFuzzySetLinearElement set(-1.5f, -1.0f, -0.5f);
    // A stale area set by hand shows that centroid() itself writes clippedArea back to zero.
    set.clippedArea = 7.0f;
    EXPECT_EQ(set.centroid(), 0.0f);
    EXPECT_EQ(set.clippedArea, 0.0f);
}

TEST(GFuzzyController, AnswersForATargetOfTwenty)
{
    GFuzzyController controller(20.0f);
    // A tolerance of 0 asks for exactly zero, and a NaN answer would fail it as well.
    const struct {
        float frameRate;
        float expected;
        float tolerance;
    } cases[] = {
        // Only the on-target set fires; the 0.666 and 0.333 factors leave a small negative answer.
        {20.0f, -0.00025f, 1e-6f},
        // Too slow with 8/19 and on target with 0.5.
        {10.0f, -0.46993f, 1e-4f},
        {30.0f, 0.23806f, 1e-4f},
        {0.0f, -1.00021f, 1e-4f},
        // No set covers these rates.
        {150.0f, 0.0f, 0.0f},
        {1000.0f, 0.0f, 0.0f},
        {-20.0f, 0.0f, 0.0f},
        {kInf, 0.0f, 0.0f},
        {kNaN, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(controller.evaluate(c.frameRate), c.expected, c.tolerance) << "rate " << c.frameRate;
}

TEST(GFuzzyController, WithoutRulesAnswersZero)
{
    GFuzzyController controller;
    EXPECT_EQ(controller.evaluate(10.0f), 0.0f);
}

TEST(GFuzzyController, BuildClampsTheTargetAndReplacesTheController)
{
    const struct {
        float asked;
        float built;
    } cases[] = {{5.0f, 10.0f}, {100.0f, 80.0f}, {kNaN, 10.0f}, {45.0f, 45.0f}};
    // One slot serves all the cases, so every build after the first has to replace a controller
    // that is already there.
    std::unique_ptr<GFuzzyController> slot;
    for (const auto& c : cases) {
        EXPECT_EQ(GFuzzyController::build(slot, c.asked), c.built) << "asked " << c.asked;
        ASSERT_NE(slot, nullptr);
        // The controller sits on target at the clamped rate and not at the asked one.
        EXPECT_NEAR(slot->evaluate(c.built), -0.00025f, 1e-6f) << "asked " << c.asked;
    }
    // 20 fps is far too slow for the last target of 45.
    EXPECT_LT(slot->evaluate(20.0f), -0.5f);
}

TEST(GFuzzyController, AdaptScaleMovesByAFifthOfTheAnswerWithinItsRange)
{
    GFuzzyController controller(20.0f);
    // The duration becomes a rate: 0.1 s is 10 fps, whose answer of -0.46993 times 0.2 takes a
    // scale of 1 down to about 0.906. From 0.02 the same step would end below zero, so the floor
    // of 0.01 holds instead.
    const struct {
        float scale;
        float frameSeconds;
        float expected;
    } cases[] = {
        {1.0f, 0.1f, 1.0f - 0.46993f * 0.2f},
        {1.0f, 1.0f / 30.0f, 1.0f + 0.23806f * 0.2f},
        {0.02f, 0.1f, 0.01f},
        {49.99f, 1.0f / 30.0f, 50.0f},
        // A zero or very short duration is a rate no set covers: the scale stays.
        {3.0f, 0.0f, 3.0f},
        {3.0f, 0.001f, 3.0f},
        {kNaN, 0.05f, 0.01f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(controller.adaptScale(c.scale, c.frameSeconds), c.expected, 1e-4f)
            << "scale " << c.scale << " seconds " << c.frameSeconds;
}

TEST(GFuzzyController, SlowFramesShrinkTheScaleDownToItsFloor)
{
    GFuzzyController controller(20.0f);
    float scale = 1.0f;
    float previous = scale;
    // 0.2 s is 5 fps against a target of 20, so no step may raise the scale. The last comparison
    // can be exact because clamping yields the limit itself.
    for (int frame = 0; frame < 20; ++frame) {
        scale = controller.adaptScale(scale, 0.2f);
        EXPECT_LE(scale, previous);
        EXPECT_LE(previous - scale, 0.3f);
        previous = scale;
    }
    EXPECT_EQ(scale, GFuzzyController::kMinScale);
}

}  // namespace
