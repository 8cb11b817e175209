// Applying appearances: wrong node types in the fields, untextured drawing with the stand-in textures,
// the texture transform's matrix and the MultiAppearance's choice of appearance.

#include "nodes/shape/GvAppearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvMultiAppearance.h"
#include "nodes/texturing/GvImageTexture.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "nodes/texturing/GvTextureTransform.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"
#include "vrml/GvProto.h"

namespace {

// The fixture holds one appearance and a traversal that sends its device calls to a recording
// state. The members are built in the order they are declared, so state must stay above traversal,
// which takes its address.
class AppearanceApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The node reports through its browser's services, so the recorder is hooked in before the
        // node gets that browser. Otherwise the error counts below would have nothing to read.
        services.reporter = &reporter;
        node->setBrowser(&services);
        // Lighting starts out allowed, so a test that finds it off knows that apply switched it
        // off.
        state.lightingAllowed = true;
    }
    GvAppearance& appearance() { return static_cast<GvAppearance&>(*node); }

    testsupport::RecordingReporter reporter;
    RecordingBrowserServices services;
    RecordingRenderState state;
    GGvglRenderTraversal traversal{&state};
    GvNodeHandle node{new GvAppearance};
};

TEST_F(AppearanceApply, WrongNodeTypeEmptiesItsFieldAndIsReportedOnce)
{
    // A row pairs one field, named by a pointer to member, with a factory for a node of a type
    // that does not belong there and the exact text expected in the report.
    struct Case {
        GvSFNode GvAppearance::*field;
        GvNode* (*make)();
        const wchar_t* message;
    };
    // The casts inside the lambdas are needed: a captureless lambda converts only to a function
    // pointer with its own return type, so one returning GvMaterial* would not fit make.
    const Case cases[] = {
        {&GvAppearance::texture, [] { return static_cast<GvNode*>(new GvMaterial); },
         L"Appearance: field texture must contain a Texture node"},
        {&GvAppearance::material, [] { return static_cast<GvNode*>(new GvImageTexture); },
         L"Appearance: field material must contain a Material node"},
        {&GvAppearance::textureTransform, [] { return static_cast<GvNode*>(new GvMaterial); },
         L"Appearance: field textureTransform must contain a TextureTransform node"},
    };
    for (const Case& c : cases) {
        reporter.clear();
        // Each row gets its own appearance, so a field that was emptied or reported for one row
        // cannot influence the next.
        GvNodeHandle held(new GvAppearance);
        held->setBrowser(&services);
        auto& look = static_cast<GvAppearance&>(*held);
        GvNodeHandle wrong(c.make());
        (look.*c.field).setValue(wrong.get());
        traversal.reset();
        // The first pass finds the wrong type, returns -1 and empties the field. The second pass
        // then sees an empty field and returns 0.
        EXPECT_EQ(look.apply(traversal), -1);
        EXPECT_EQ((look.*c.field).getValue(), nullptr);
        traversal.reset();
        EXPECT_EQ(look.apply(traversal), 0);
        // Counted after both passes, so a report repeated by the second apply would show up as 2.
        // The total shows that nothing else was reported, the count by text that it was the right
        // message.
        EXPECT_EQ(reporter.errors().size(), 1u) << reporter.all();
        EXPECT_EQ(reporter.count(testsupport::Level::Error, c.message), 1u) << reporter.all();
    }
}

// An instance whose PROTO is still on its way (an EXTERNPROTO loading) is not the wrong type yet: the field
// keeps it for when it expands, and nothing is reported.
TEST_F(AppearanceApply, AnUnexpandedInstanceIsKeptAndNotReported)
{
    for (GvSFNode GvAppearance::*field : {&GvAppearance::material, &GvAppearance::texture,
                                          &GvAppearance::textureTransform}) {
        reporter.clear();
        GvNodeHandle held(new GvAppearance);
        held->setBrowser(&services);
        auto& look = static_cast<GvAppearance&>(*held);
        // A GvProtoInstance that has been given no PROTO plays the part of the instance still
        // waiting to expand.
        GvNodeHandle pending(new GvProtoInstance);
        (look.*field).setValue(pending.get());
        // Two passes, because a field that survives the first could still be dropped or reported
        // on a later frame.
        for (int32_t frame = 0; frame < 2; ++frame) {
            traversal.reset();
            // Any result from 0 up is accepted; a negative one is how apply signals the wrong type
            // in the test above.
            EXPECT_GE(look.apply(traversal), 0);
        }
        EXPECT_EQ((look.*field).getValue(), pending.get());
        EXPECT_TRUE(reporter.errors().empty()) << reporter.all();
    }
}

TEST_F(AppearanceApply, WrongTypeLeavesTheShapeDrawableThroughTheTraversal)
{
    GvNodeHandle wrong(new GvMaterial);
    appearance().texture.setValue(wrong.get());
    // The appearance is made current by hand, since applyAppearance is called here with a null
    // pointer.
    traversal.currentAppearance = node.get();
    // apply itself answers -1 for this node, and -1 has all bits set, so taken as marks it would
    // include kInvisible and the shape would vanish. The traversal must not hand that value on
    // unchanged.
    EXPECT_EQ(traversal.applyAppearance(nullptr, false) & GvMaterial::kInvisible, 0);
}

TEST_F(AppearanceApply, StandInTextureWithoutMaterialDrawsUntexturedInWhiteUnlit)
{
    // A frame hands its traversal a default material; a texture that did not load must not bring it in.
    GvNodeHandle frameMaterial(new GvMaterial);
    for (GvNode* texture : {static_cast<GvNode*>(new GvImageTexture), static_cast<GvNode*>(new GvPixelTexture)}) {
        GvNodeHandle held(texture);
        auto& image = static_cast<GvTexture&>(*held);
        appearance().texture.setValue(held.get());
        traversal.reset();
        traversal.defaultMaterial = frameMaterial.get();
        // A colour far from opaque white, so that the 1.0 values read back below can only come
        // from apply.
        state.setColor(0.2f, 0.3f, 0.4f, 0.5f);
        EXPECT_EQ(appearance().apply(traversal), 0);
        // The texture still counts as applied and current although texturing on unit 0 stays off.
        // Being applied and being drawn are separate things here.
        EXPECT_TRUE(image.isApplied());
        EXPECT_EQ(traversal.currentTexture, held.get());
        EXPECT_FALSE(state.unitTexturing[0]);
        // Compared as a whole and not bit by bit, so a mark brought in by the frame's default
        // material would fail the test.
        EXPECT_EQ(traversal.materialFlags, static_cast<uint32_t>(GvMaterial::kUnlit | GvMaterial::kWhiteForTexture));
        EXPECT_FLOAT_EQ(state.currentColor.x, 1.0f);
        EXPECT_FLOAT_EQ(state.currentColor.w, 1.0f);
        EXPECT_FALSE(state.lightingAllowed);
        EXPECT_EQ(reporter.records().size(), 0u);
    }
}

// The counterpart of the test above: with applyTextures off, a texture no longer forces white
// unlit drawing. The frame's default material becomes current and lighting stays on.
TEST_F(AppearanceApply, TextureWithoutMaterialKeepsItsShadingWhenTheFrameDrawsNoTextures)
{
    GvNodeHandle frameMaterial(new GvMaterial);
    GvNodeHandle held(new GvPixelTexture);
    appearance().texture.setValue(held.get());
    traversal.reset();
    traversal.defaultMaterial = frameMaterial.get();
    traversal.applyTextures = false;
    EXPECT_EQ(appearance().apply(traversal), 0);
    EXPECT_EQ(traversal.currentMaterial, frameMaterial.get());
    EXPECT_EQ(traversal.materialFlags & static_cast<uint32_t>(GvMaterial::kUnlit), 0u);
    EXPECT_TRUE(state.lightingAllowed);
}

TEST_F(AppearanceApply, MaterialIsAppliedAgainAfterATextureStep)
{
    GvNodeHandle held(new GvMaterial);
    static_cast<GvMaterial&>(*held).diffuseColor.setValue(0.0f, 1.0f, 0.0f);
    appearance().material.setValue(held.get());
    traversal.reset();
    appearance().apply(traversal);
    EXPECT_FLOAT_EQ(state.currentColor.y, 1.0f);
    EXPECT_NE(appearance().appearanceFlags() & GvAppearance::kMaterialApplied, 0u);

    // Another colour in between; the same material after a texture change must show again.
    state.setColor(0.0f, 0.0f, 0.0f, 1.0f);
    GvNodeHandle image(new GvImageTexture);
    appearance().texture.setValue(image.get());
    // Just this mark is cleared, without a reset(), so the traversal still remembers the material
    // of the first pass. That is the situation in which a material could wrongly be skipped as
    // already applied.
    traversal.appearanceApplied = 0;
    appearance().apply(traversal);
    // Green is back at 1.0 after the black set in between, so the material was sent again.
    EXPECT_FLOAT_EQ(state.currentColor.y, 1.0f);
}

TEST_F(AppearanceApply, TextureTransformPutsItsMatrixOnTheCurrentUnit)
{
    GvNodeHandle held(new GvTextureTransform);
    auto& transform = static_cast<GvTextureTransform&>(*held);
    transform.rotation.setValue(static_cast<float>(std::numbers::pi / 2));
    transform.scale.setValue(1.0f, 2.0f);
    transform.translation.setValue(0.25f, 0.0f);
    appearance().textureTransform.setValue(held.get());
    traversal.reset();
    EXPECT_EQ(appearance().apply(traversal), 0);
    EXPECT_EQ(traversal.currentTextureTransform, held.get());
    EXPECT_NE(appearance().appearanceFlags() & GvAppearance::kTextureMatrixSet, 0u);
    // (1, 0) moves by the translation to (1.25, 0), turns a quarter to (0, 1.25) and scales to (0, 2.5).
    const Matrix& m = state.textureMatrices[0];
    // The point is a row vector multiplied from the left, so the translation sits in row 3 of the
    // matrix. The terms with 0.0f are kept to show the whole product for (1, 0).
    const float u = 1.0f * m(0, 0) + 0.0f * m(1, 0) + m(3, 0);
    const float v = 1.0f * m(0, 1) + 0.0f * m(1, 1) + m(3, 1);
    // A tolerance is needed because the cosine of pi/2 rounded to float is not exactly zero.
    EXPECT_NEAR(u, 0.0f, 1e-6f);
    EXPECT_NEAR(v, 2.5f, 1e-6f);

    // Without a transform the unit's matrix goes back to the identity.
    appearance().textureTransform.setValue(nullptr);
    // Without clearing this mark the second apply could take the appearance as already done and
    // leave the old matrix in place.
    traversal.appearanceApplied = 0;
    appearance().apply(traversal);
    EXPECT_TRUE(state.unitTextureMatrixIdentity[0]);
}

TEST_F(AppearanceApply, AddChildSortsNodesIntoTheirFields)
{
    GvNodeHandle material(new GvMaterial);
    GvNodeHandle image(new GvImageTexture);
    GvNodeHandle transform(new GvTextureTransform);
    GvNodeHandle other(new GvAppearance);
    EXPECT_TRUE(appearance().addChild(material.get()));
    EXPECT_TRUE(appearance().addChild(image.get()));
    EXPECT_TRUE(appearance().addChild(transform.get()));
    // An appearance has no field that takes another appearance, so the child is refused. The
    // checks below run after the refusal and show that it displaced none of the three accepted
    // nodes.
    EXPECT_FALSE(appearance().addChild(other.get()));
    EXPECT_EQ(appearance().material.getValue(), material.get());
    EXPECT_EQ(appearance().texture.getValue(), image.get());
    EXPECT_EQ(appearance().textureTransform.getValue(), transform.get());
}

// Other roles and a second texture build a MultiTexture (the multi-texture tests).
TEST_F(AppearanceApply, DiffuseRoleStoresTheTextureDirectlyOnAnEmptyField)
{
    GvNodeHandle first(new GvImageTexture);
    EXPECT_TRUE(appearance().setTextureForRole(L"DIFFUSE", first.get()));
    // The same pointer comes back, so no wrapper node was put around the texture.
    EXPECT_EQ(appearance().texture.getValue(), first.get());
}

TEST(AppearanceKey, EachAppearanceAddsItsOwnKeyAndMultiAppearanceForwardsToItsFirst)
{
    GvNodeHandle a(new GvAppearance);
    GvNodeHandle b(new GvAppearance);
    GvNodeHandle multi(new GvMultiAppearance);
    GString keyA;
    GString keyB;
    GString keyMulti;
    static_cast<GvAppearance&>(*a).appendKey(keyA);
    static_cast<GvAppearance&>(*b).appendKey(keyB);
    // Both appearances have untouched, equal fields and still get different keys, so a key tells
    // nodes apart and not field values.
    EXPECT_FALSE(keyA.isEmpty());
    EXPECT_FALSE(keyA == keyB);
    static_cast<GvMultiAppearance&>(*multi).addChild(a.get());
    // appendKey adds to the string it is given, so keyMulti starts empty. Equality with keyA then
    // means that the MultiAppearance puts in nothing of its own.
    static_cast<GvMultiAppearance&>(*multi).appendKey(keyMulti);
    EXPECT_TRUE(keyMulti == keyA);
}

TEST(MultiAppearance, RenderPathChoosesTheAppearanceAndTheFirstIsTheFallback)
{
    RecordingRenderState state;
    state.lightingAllowed = true;
    GGvglRenderTraversal traversal(&state);
    GvNodeHandle multi(new GvMultiAppearance);
    auto& chooser = static_cast<GvMultiAppearance&>(*multi);
    // With no appearance to choose from there is no fallback either, and apply reports -1.
    EXPECT_EQ(chooser.apply(traversal), -1);

    GvNodeHandle looks[2] = {GvNodeHandle(new GvAppearance), GvNodeHandle(new GvAppearance)};
    GvNodeHandle materials[2] = {GvNodeHandle(new GvMaterial), GvNodeHandle(new GvMaterial)};
    // The two materials differ in their blue component, 0 against 1, which is what the colour
    // check in the loop reads.
    static_cast<GvMaterial&>(*materials[0]).diffuseColor.setValue(1.0f, 0.0f, 0.0f);
    static_cast<GvMaterial&>(*materials[1]).diffuseColor.setValue(0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 2; ++i) {
        static_cast<GvAppearance&>(*looks[i]).material.setValue(materials[i].get());
        EXPECT_TRUE(chooser.addChild(looks[i].get()));
    }
    // Path entries match appearances by index: "main" belongs to looks[0] and "mirror" to
    // looks[1].
    chooser.path.setValue(GString(L"main"));
    chooser.path.appendWithoutTouch(GString(L"mirror"));

    struct Case {
        const wchar_t* renderPath;
        int chosen;
    };
    // "elsewhere" matches no entry and must fall back to index 0. It runs right after "mirror", so
    // a choice left over from the previous pass would be noticed.
    for (const Case c : {Case{L"mirror", 1}, Case{L"elsewhere", 0}, Case{L"main", 0}}) {
        traversal.reset();
        traversal.renderPath = GString(c.renderPath);
        EXPECT_EQ(chooser.apply(traversal), 0);
        // The chosen appearance becomes current, not the MultiAppearance that chose it.
        EXPECT_EQ(traversal.currentAppearance, looks[c.chosen].get());
        EXPECT_FLOAT_EQ(state.currentColor.z, c.chosen == 1 ? 1.0f : 0.0f);
    }
}

}  // namespace
