/*
 * Drives a camera-like frame that follows regions of interest inside a view. A target rectangle is
 * computed from the live regions, or from the whole view when there are none, and a damped spring
 * moves the frame toward it on each update. The tests set the framer's public fields by hand and
 * call the single steps (target, spring, sanitize, ageing) as well as the full update, so each
 * rule can be checked with numbers worked out on paper.
 */
#include "qel_common/kit/PluginViewFramer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
void expectRect(juce::Rectangle<float> r, float x, float y, float w, float h)
{
    EXPECT_NEAR(r.getX(), x, 1e-3f);
    EXPECT_NEAR(r.getY(), y, 1e-3f);
    EXPECT_NEAR(r.getWidth(), w, 1e-3f);
    EXPECT_NEAR(r.getHeight(), h, 1e-3f);
}

TEST(PluginViewFramer, targetsKeepTheRegionsCentreAndTheZoomLimit)
{
    struct Case
    {
        const char* name;
        float maxZoom;
        float aspect;
        float width, height; // expected target size
    };
    const Case cases[] = {
        {"zoom 4: the lower bounds win", 4.0f, 2.0f, 200.0f, 100.0f},
        {"zoom 1: the whole view's size", 1.0f, 2.0f, 800.0f, 400.0f},
        {"zoom 0.5 counts as 1", 0.5f, 2.0f, 800.0f, 400.0f},
        {"zoom 100: the padded union", 100.0f, 0.0f, 120.0f, 70.0f},
        {"zoom 100 with aspect 2 widens", 100.0f, 2.0f, 140.0f, 70.0f},
        {"zoom 100 with aspect 1 heightens", 100.0f, 1.0f, 120.0f, 120.0f},
    };
    const juce::Rectangle<float> view(0, 0, 800, 400);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluginViewFramer framer;
        framer.regionMargin = 10.0f;
        framer.minimumWidth = 0.0f;
        framer.maxZoom = c.maxZoom;
        // With a margin of 10 on each side the 100 x 50 region grows to 120 x 70. Each side of the
        // target is then at least the view's side divided by maxZoom: at zoom 4 that is 200 x 100,
        // which wins; at zoom 100 it is 8 x 4, which does not.
        framer.regions.push_back({"meter", {300, 150, 100, 50}, 5.0});
        auto target = framer.computeTarget(view);
        // An aspect of 0 in the table means the target is taken as computed. Otherwise one side
        // grows and neither shrinks: 120 x 70 becomes 140 x 70 for aspect 2 and 120 x 120 for
        // aspect 1.
        if (c.aspect > 0.0f)
            target = PluginViewFramer::coverAspect(target, c.aspect);
        EXPECT_NEAR(target.getWidth(), c.width, 1e-3f);
        EXPECT_NEAR(target.getHeight(), c.height, 1e-3f);
        // The centre holds even when the target reaches past the view: at zoom 1 it spans x from
        // -50 to 750, and it is not pushed back inside.
        EXPECT_NEAR(target.getCentreX(), 350.0f, 1e-3f);
        EXPECT_NEAR(target.getCentreY(), 175.0f, 1e-3f);
    }
}

TEST(PluginViewFramer, unionSkipsEmptyRegionsAndMinimumWidthApplies)
{
    PluginViewFramer framer;
    framer.regionMargin = 0.0f;
    framer.minimumWidth = 256.0f;
    framer.maxZoom = 100.0f;
    framer.regions.push_back({"a", {0, 0, 0, 0}, 1.0}); // an empty first region is replaced
    framer.regions.push_back({"b", {10, 10, 20, 20}, 1.0});
    framer.regions.push_back({"c", {50, 10, 0, 40}, 1.0}); // no width: ignored
    framer.regions.push_back({"d", {40, 40, 10, 10}, 1.0});
    // Regions b and d span 10 to 50 on both axes, so the union is 40 x 40 around 30. The minimum
    // of 256 widens it about that centre and leaves the height alone. Had the empty region a
    // counted, the union would start at 0 and its centre would be 25.
    const auto target = framer.computeTarget({0, 0, 1000, 1000});
    EXPECT_NEAR(target.getWidth(), 256.0f, 1e-3f);
    EXPECT_NEAR(target.getHeight(), 40.0f, 1e-3f);
    EXPECT_NEAR(target.getCentreX(), 30.0f, 1e-3f);
}

TEST(PluginViewFramer, withoutRegionsItSpringsTowardTheGrownView)
{
    PluginViewFramer framer;
    framer.viewMargin = 10.0f;
    const juce::Rectangle<float> view(0, 0, 400, 300);
    expectRect(framer.computeTarget(view), -10, -10, 420, 320);
    // The first update starts from the grown view, which is already the target.
    expectRect(framer.update(1.0 / 60.0, view, 0.0f), -10, -10, 420, 320);
}

TEST(PluginViewFramer, springStepIntegratesVelocityThenPosition)
{
    PluginViewFramer framer;
    framer.frequency = 1.0f;
    framer.damping = 0.9f;
    framer.frame = {0, 0, 100, 100};
    const double dt = 0.1;
    const auto r = framer.springStep({10, 0, 100, 100}, dt);
    const double omega = 2.0 * juce::MathConstants<double>::pi;
    // From rest the damping term is zero, so the acceleration is omega squared times the distance
    // of 10, about 394.8. One step of 0.1 gives a velocity of about 39.48.
    const double v = dt * (omega * omega * 10.0);
    EXPECT_NEAR(framer.velocity[0], v, 1e-3);
    // The position moves by the velocity just computed, about 3.95. Using the old velocity would
    // leave the frame at 0 in this step.
    EXPECT_NEAR(r.getX(), dt * v, 1e-3);
    EXPECT_FLOAT_EQ(r.getY(), 0.0f);
    EXPECT_FLOAT_EQ(framer.velocity[1], 0.0f);
}

TEST(PluginViewFramer, convergesAndDropsExpiredRegions)
{
    PluginViewFramer framer;
    framer.regionMargin = 0.0f;
    framer.minimumWidth = 0.0f;
    framer.maxZoom = 4.0f;
    const juce::Rectangle<float> view(0, 0, 800, 400);
    framer.reset(view);
    framer.regions.push_back({"short", {100, 100, 200, 100}, 0.5});
    // 20 updates of 1/60 s make a third of a second, still within the region's 0.5 s; the next 20
    // pass it.
    for (int i = 0; i < 20; ++i)
        framer.update(1.0 / 60.0, view, 2.0f);
    EXPECT_LT(framer.frame.getWidth(), 700.0f) << "zooming in toward the region";
    for (int i = 0; i < 20; ++i)
        framer.update(1.0 / 60.0, view, 2.0f);
    EXPECT_TRUE(framer.regions.empty()) << "the region's lifetime ran out";
    // Twenty simulated seconds let the spring settle back on the view, now that no region pulls at
    // it.
    for (int i = 0; i < 60 * 20; ++i)
        framer.update(1.0 / 60.0, view, 2.0f);
    expectRect(framer.frame, 0, 0, 800, 400);
}

TEST(PluginViewFramer, sanitizeKeepsTheFrameUsable)
{
    PluginViewFramer framer;
    framer.frame = {1, 2, 30, 40};
    framer.velocity = {1, 1, 5, 5};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One non-finite coordinate rejects the whole step, and the current frame is returned in its
    // place.
    expectRect(framer.sanitize({nan, 0, 10, 10}), 1, 2, 30, 40);
    EXPECT_EQ(framer.velocity[0], 0.0f) << "a non-finite step does not leave its velocity behind";

    framer.velocity = {1, 1, 5, 5};
    // Width and height are raised to at least 1. Just the velocities of those two sides are
    // cleared, so the position goes on moving.
    expectRect(framer.sanitize({0, 0, 0.5f, -3}), 0, 0, 1, 1);
    EXPECT_EQ(framer.velocity[2], 0.0f);
    EXPECT_EQ(framer.velocity[3], 0.0f);
    EXPECT_EQ(framer.velocity[0], 1.0f);

    // Ageing an empty list must do nothing.
    framer.ageRegions(1.0);
    framer.regions = {{"a", {}, 1.0}, {"b", {}, 2.0}, {"c", {}, 0.5}};
    // A lifetime that reaches exactly 0 has expired: a goes with 1 - 1 = 0, c with -0.5, and b
    // stays with 1 left.
    framer.ageRegions(1.0);
    ASSERT_EQ(framer.regions.size(), 1u);
    EXPECT_EQ(framer.regions[0].name, "b");
}
} // namespace
