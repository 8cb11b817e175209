/*
 * Runs a flat-coloured material through its two forms of apply: a short one that takes just a
 * render state and marks, and a full one that works on a traversal. The full one also decides
 * blending and lighting, reuses device materials and selects the current line properties. Results
 * come back as a set of marks, while the side effects are read from a recording state. An
 * invisible material returns early and must leave that state untouched.
 */
#include "nodes/shape/GvMaterial2D.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "nodes/shape/GvLineProperties.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

TEST(GvMaterial2D, TransparencyDecidesMarksAndColour)
{
    struct Case {
        float transparency;
        int32_t wantMarks;
        bool coloured;
    };
    // Invisibility starts a little below full transparency: 0.9995 already counts as invisible and
    // sets both marks, while 0.5 is transparent but still sends its colour.
    const Case cases[] = {
        {0.0f, 0, true},
        {0.5f, GvMaterial::kTransparent, true},
        {0.9995f, GvMaterial::kTransparent | GvMaterial::kInvisible, false},
        {1.0f, GvMaterial::kTransparent | GvMaterial::kInvisible, false},
    };
    for (const Case& c : cases) {
        GvNodeHandle hold(new GvMaterial2D);
        auto& node = static_cast<GvMaterial2D&>(*hold);
        node.transparency.setValue(c.transparency);
        RecordingRenderState renderState;
        // Starting from black makes the two outcomes distinct: 0.8 means that apply sent the
        // colour, 0.0 that it left the state alone.
        renderState.setColor(0.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(node.apply(renderState, 0), c.wantMarks) << c.transparency;
        EXPECT_FLOAT_EQ(renderState.currentColor.x, c.coloured ? 0.8f : 0.0f) << c.transparency;
    }
}

TEST(GvMaterial2D, TableHoldsOnlyTheFlatColourFields)
{
    GvNodeHandle hold(new GvMaterial2D);
    EXPECT_NE(hold->getFieldByName(L"emissiveColor"), nullptr);
    EXPECT_NE(hold->getFieldByName(L"lineProps"), nullptr);
    // The lookup by name must not find diffuseColor, although the marks used here are those of
    // GvMaterial.
    EXPECT_EQ(hold->getFieldByName(L"diffuseColor"), nullptr);
    EXPECT_EQ(static_cast<GvMaterial2D&>(*hold).getLineProperties(), nullptr);
}

}  // namespace

namespace {

TEST(GvMaterial2D, FullApplySetsAlphaBlendingAndLighting)
{
    struct Case {
        const char* name;
        float transparency;
        int32_t marks;
        int32_t hints;
        int32_t wantMarks;
        float wantAlpha;
        bool wantBlending;
        bool wantLightingAllowed;
    };
    // The visible rows all carry this mark because each case starts with a new traversal, for
    // which any line properties are new. The invisible row returns before that step and lacks it.
    const int32_t lineChange = GvMaterial2D::kNewLineProperties;
    // Alpha is 1 minus the transparency, so 0.5 gives 0.5. Blending follows from transparency or
    // from the hint alone, as the second row shows for an opaque material. The alpha and blending
    // values of the invisible row are not compared, since the loop leaves that case early.
    const Case cases[] = {
        {"opaque, no hints", 0.0f, 0, 0, lineChange, 1.0f, false, true},
        {"opaque, blending hinted", 0.0f, 0, GvMaterial2D::kBlendHint, lineChange, 1.0f, true, true},
        {"half transparent", 0.5f, 0, 0, GvMaterial::kTransparent | lineChange, 0.5f, true, true},
        {"lit mark switches lighting off", 0.0f, GvMaterial2D::kLitMark, 0, GvMaterial2D::kLitMark | lineChange,
         1.0f, false, false},
        {"invisible", 0.9995f, 0, 0, GvMaterial::kTransparent | GvMaterial::kInvisible, 1.0f, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        GvNodeHandle hold(new GvMaterial2D);
        auto& node = static_cast<GvMaterial2D&>(*hold);
        node.transparency.setValue(test.transparency);
        RecordingRenderState state;
        state.setLightingAllowed(true);
        GglRenderTraversal traversal(&state);
        traversal.initStacks();

        EXPECT_EQ(node.apply(traversal, test.marks, test.hints), test.wantMarks);
        if ((test.wantMarks & GvMaterial::kInvisible) != 0) {
            // Nothing reaches the render state.
            EXPECT_TRUE(state.calls.empty());
            // An invisible material must not be remembered as the last one applied, since none of
            // its values reached the device.
            EXPECT_EQ(traversal.lastMaterial, nullptr);
            continue;
        }
        EXPECT_FLOAT_EQ(state.currentAlpha, test.wantAlpha);
        // The recording state cannot reuse a cached material, so the material is defined.
        EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "setMaterialColor"), 1);
        EXPECT_EQ(state.blending, test.wantBlending);
        EXPECT_EQ(state.lightingAllowed, test.wantLightingAllowed);
        EXPECT_EQ(traversal.lastMaterial, &node);
    }
}

TEST(GvMaterial2D, CachedMaterialIsReusedUntilAChange)
{
    GvNodeHandle hold(new GvMaterial2D);
    auto& node = static_cast<GvMaterial2D&>(*hold);
    RecordingRenderState state;
    // Lets the recording state answer that it still has a material, which the reuse path needs.
    state.keepsMaterials = true;
    GglRenderTraversal traversal(&state);
    traversal.initStacks();
    // Counts over the whole test and not since the last call, so the expected values run 1, 1, 2.
    auto definitions = [&state] { return std::count(state.calls.begin(), state.calls.end(), "setMaterialColor"); };

    node.apply(traversal, 0, 0);
    EXPECT_EQ(definitions(), 1);
    // Black is set in between to show that reuse skips the definition but not the colour: the
    // second apply must bring back 0.8.
    state.setColor(0.0f, 0.0f, 0.0f, 1.0f);
    node.apply(traversal, 0, 0);
    EXPECT_EQ(definitions(), 1);
    EXPECT_FLOAT_EQ(state.currentColor.x, 0.8f);

    node.emissiveColor.setValue(0.1f, 0.2f, 0.3f);
    EXPECT_TRUE(node.isChanged());
    // A change to one field marks all parts as changed. The next apply defines the material again
    // and clears the marks.
    EXPECT_EQ(node.changeMask(), GvMaterial2D::kAllParts);
    node.apply(traversal, 0, 0);
    EXPECT_FALSE(node.isChanged());
    EXPECT_EQ(definitions(), 2);
}

TEST(GvMaterial2D, LinePropsSelectTheCurrentLineProperties)
{
    GvNodeHandle hold(new GvMaterial2D);
    auto& node = static_cast<GvMaterial2D&>(*hold);
    GvNodeHandle fallback(new GvLineProperties);
    GvNodeHandle own(new GvLineProperties);
    RecordingRenderState state;
    GglRenderTraversal traversal(&state);
    traversal.initStacks();
    traversal.defaultLineProperties = fallback.get();

    // None given: the traversal's default, announced once.
    EXPECT_EQ(node.apply(traversal, 0, 0) & GvMaterial2D::kNewLineProperties, GvMaterial2D::kNewLineProperties);
    EXPECT_EQ(traversal.currentLineProperties, fallback.get());
    // Set by hand, as if the lines had been sent. The next apply finds the same line properties
    // and must leave this alone, or they would be sent again without need.
    traversal.linePropertiesApplied = true;
    EXPECT_EQ(node.apply(traversal, 0, 0) & GvMaterial2D::kNewLineProperties, 0);
    EXPECT_TRUE(traversal.linePropertiesApplied);

    node.lineProps.setValue(own.get());
    EXPECT_EQ(node.apply(traversal, 0, 0) & GvMaterial2D::kNewLineProperties, GvMaterial2D::kNewLineProperties);
    EXPECT_EQ(traversal.currentLineProperties, own.get());
    // New line properties clear the flag, so that they count as not yet sent.
    EXPECT_FALSE(traversal.linePropertiesApplied);
}

}  // namespace
