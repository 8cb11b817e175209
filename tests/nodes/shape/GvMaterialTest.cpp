// The Material node on the render state: invisibility, alpha and blending, lit and unlit device materials,
// reuse of an unchanged device material and the default marks.

#include "nodes/shape/GvMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "nodes/shape/GvAppearance.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// The node is held by handle and reached through material(), an unchecked cast that is valid
// because node is created as a GvMaterial.
class MaterialApply : public ::testing::Test {
protected:
    GvMaterial& material() { return static_cast<GvMaterial&>(*node); }
    // Counts exact matches over everything recorded since the fixture was built, so later
    // expectations in a test include the earlier calls.
    size_t callsNamed(const std::string& name) const
    {
        return static_cast<size_t>(std::count(state.calls.begin(), state.calls.end(), name));
    }

    RecordingRenderState state;
    GGvglRenderTraversal traversal{&state};
    GvNodeHandle node{new GvMaterial};
};

TEST_F(MaterialApply, TransparencyDecidesVisibilityAlphaAndBlending)
{
    struct Case {
        float transparency;
        int32_t flags;
        bool touchesState;
        float alpha;
    };
    // Alpha is 1 minus the transparency: 0.5 gives 0.5 and 0.0 gives 1.0. From 0.9995 up the
    // material is invisible and its alpha is not compared, because nothing is sent.
    const Case cases[] = {
        {1.0f, GvMaterial::kTransparent | GvMaterial::kInvisible, false, 0.0f},
        {0.9995f, GvMaterial::kTransparent | GvMaterial::kInvisible, false, 0.0f},
        {0.5f, GvMaterial::kTransparent, true, 0.5f},
        {0.0f, 0, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transparency);
        // A new state for each row, so that an empty call list speaks for this row alone.
        RecordingRenderState fresh;
        fresh.lightingAllowed = true;
        GGvglRenderTraversal walk(&fresh);
        GvNodeHandle held(new GvMaterial);
        auto& m = static_cast<GvMaterial&>(*held);
        m.transparency.setValue(c.transparency);
        const Point4<float> colourBefore = fresh.currentColor;
        EXPECT_EQ(m.apply(walk, 0, 0), c.flags);
        if (!c.touchesState) {
            EXPECT_TRUE(fresh.calls.empty());
            EXPECT_EQ(fresh.currentColor.x, colourBefore.x);
            // The device material is built once the material becomes visible.
            EXPECT_TRUE(m.needsRebuild());
            continue;
        }
        EXPECT_FLOAT_EQ(fresh.currentAlpha, c.alpha);
        // Blending is requested for alpha 0.5 and not for the opaque 1.0.
        EXPECT_EQ(fresh.blendingRequested, c.alpha < 1.0f);
        EXPECT_FALSE(m.needsRebuild());
    }
}

TEST_F(MaterialApply, LitMaterialGetsPowerFromShininess)
{
    state.lightingAllowed = true;
    material().diffuseColor.setValue(0.0f, 0.5f, 1.0f);
    EXPECT_EQ(material().apply(traversal, 0, 0), 0);
    EXPECT_EQ(callsNamed("setMaterial"), 1u);
    // Shininess is left at its default, 0.2 in the VRML standard, and 0.2 * 128 gives the exponent
    // 25.6.
    EXPECT_FLOAT_EQ(state.lastShininess, 25.6f);
    // The diffuse colour also becomes the current colour while lighting stays on.
    EXPECT_FLOAT_EQ(state.currentColor.y, 0.5f);
    EXPECT_TRUE(state.lightingAllowed);
}

// Through the appearance, which decides self-lighting before the material applies itself.
TEST_F(MaterialApply, SelfLitMaterialsDrawUnlitInTheirOwnColour)
{
    struct Case {
        const char* name;
        Point3<float> diffuse;
        Point3<float> specular;
        Point3<float> emissive;
        Point3<float> shown;
    };
    // Two ways to be self-lit. White emissive is enough even with a grey diffuse colour, and black
    // diffuse and specular leave just the emissive colour to show. In both rows the shown colour
    // equals the emissive one.
    const Case cases[] = {
        {"white emissive", {0.8f, 0.8f, 0.8f}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
        {"black diffuse and specular", {0, 0, 0}, {0, 0, 0}, {0, 0.5f, 0}, {0, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRenderState fresh;
        fresh.lightingAllowed = true;
        GGvglRenderTraversal walk(&fresh);
        GvNodeHandle look(new GvAppearance);
        GvNodeHandle held(new GvMaterial);
        auto& m = static_cast<GvMaterial&>(*held);
        m.diffuseColor.setValue(c.diffuse);
        m.specularColor.setValue(c.specular);
        m.emissiveColor.setValue(c.emissive);
        static_cast<GvAppearance&>(*look).material.setValue(held.get());
        EXPECT_TRUE(m.isSelfLit());
        EXPECT_EQ(static_cast<GvAppearance&>(*look).apply(walk), 0);
        // The test passes no kUnlit itself. The appearance has to ask isSelfLit() and add the
        // mark, which then also switches lighting off.
        EXPECT_NE(walk.materialFlags & GvMaterial::kUnlit, 0u);
        EXPECT_FALSE(fresh.lightingAllowed);
        EXPECT_FLOAT_EQ(fresh.currentColor.x, c.shown.x);
        EXPECT_FLOAT_EQ(fresh.currentColor.y, c.shown.y);
        EXPECT_FLOAT_EQ(fresh.currentColor.z, c.shown.z);
    }
}

TEST_F(MaterialApply, UnchangedMaterialReusesItsDeviceMaterialUntilAFieldChanges)
{
    // Without this the recording state would not offer its material for reuse and the second apply
    // would define it again.
    state.keepsMaterials = true;
    material().apply(traversal, GvMaterial::kUnlit, 0);
    material().apply(traversal, GvMaterial::kUnlit, 0);
    EXPECT_EQ(callsNamed("setMaterialColor"), 1u);
    material().emissiveColor.setValue(0.0f, 1.0f, 0.0f);
    // Setting a field must mark the device material as out of date, or the third apply would go on
    // drawing with the old colours.
    EXPECT_TRUE(material().needsRebuild());
    material().apply(traversal, GvMaterial::kUnlit, 0);
    EXPECT_EQ(callsNamed("setMaterialColor"), 2u);
    // Unlit: the brighter of emissive and diffuse per component.
    EXPECT_FLOAT_EQ(state.currentColor.x, 0.8f);
    EXPECT_FLOAT_EQ(state.currentColor.y, 1.0f);
}

TEST_F(MaterialApply, SelfLitCacheFollowsFieldChanges)
{
    // This first question may fill the cache, so both changes below have to invalidate it. Black
    // diffuse with the default black specular gives true, and a specular red of 0.1 is enough to
    // make it false again.
    EXPECT_FALSE(material().isSelfLit());
    material().diffuseColor.setValue(0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(material().isSelfLit());
    material().specularColor.setValue(0.1f, 0.0f, 0.0f);
    EXPECT_FALSE(material().isSelfLit());
}

TEST_F(MaterialApply, FieldsEqualToTheirDefaultsGetTheDefaultMarkBack)
{
    // These two fields are set explicitly, but to the values they have by default. The third gets
    // a value that differs.
    material().ambientIntensity.setValue(0.2f);
    material().diffuseColor.setValue(0.8f, 0.8f, 0.8f);
    material().transparency.setValue(0.25f);
    // The answer is false because transparency differs from its default. The other two fields get
    // their mark back all the same.
    EXPECT_FALSE(material().markDefaultFields());
    EXPECT_TRUE(material().ambientIntensity.isDefault());
    EXPECT_TRUE(material().diffuseColor.isDefault());
    EXPECT_FALSE(material().transparency.isDefault());
}

}  // namespace
