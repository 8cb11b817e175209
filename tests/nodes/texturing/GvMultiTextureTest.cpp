// The multi-texture: its mode words parsed into stage records, the unit loop on a recording render state
// (kind 6 sends whole records), the transparency pass, the importers' texture roles, and the appearance
// dropping a multi-texture's extra units on an off-screen OpenGL state.

#include "nodes/texturing/GvMultiTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nodes/shape/GvAppearance.h"
#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvBumpTransform.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "support/RecordingReporter.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

using Stage = GTextureStageRecord;

TEST(MultiTextureModes, WordsBecomeStageRecords)
{
    // Expected record for one mode word and one function word; a null word stands for a unit that
    // has none set.
    struct Case {
        const wchar_t* mode;
        const wchar_t* function;
        int32_t colorOp, colorArg1, colorArg2, alphaOp, flags;
    };
    // A comma splits the word into a colour half and an alpha half. "MODULATE,ADD" gives 4 and 7,
    // while a word with no comma leaves the alpha operation at 4 whatever the colour one becomes.
    // LERP in either half raises the three-argument flag. The function word adds bits to
    // colorArg1: COMPLEMENT turns 2 into 0x12, and COMPLEMENTALPHAREPLICATE adds a further 0x20 to
    // make 0x32.
    const Case cases[] = {
        {nullptr, nullptr, 4, 2, 1, 4, 0},
        {L"DIFFUSE_TEXTURE_MODULATE2X", nullptr, 5, 2, 0, 4, 0},
        {L"MODULATE,ADD", nullptr, 4, 2, 1, 7, 0},
        {L"LERP", nullptr, 26, 2, 1, 4, Stage::kThreeArguments},
        {L"COMPLEMENT_SELECTARG1", nullptr, 2, 0x12, 1, 4, 0},
        {L"MODULATE", L"COMPLEMENT", 4, 0x12, 1, 4, 0},
        {L"MODULATE", L"COMPLEMENTALPHAREPLICATE", 4, 0x32, 1, 4, 0},
        {L"ADD,LERP", nullptr, 7, 2, 1, 26, Stage::kThreeArguments},
    };
    for (const Case& c : cases) {
        // The trace carries the length of the mode word, not its text; a null mode is measured as
        // "(none)", which gives 6.
        SCOPED_TRACE(testing::Message() << (c.mode != nullptr ? std::wstring(c.mode) : L"(none)").size());
        testsupport::RecordingReporter reporter;
        // A new record for each row, so flags or arguments set by one mode cannot leak into the
        // next.
        Stage stage;
        GvMultiTexture::parseStageMode(stage, c.mode, nullptr, c.function, true, &reporter);
        EXPECT_EQ(stage.colorOp, c.colorOp);
        EXPECT_EQ(stage.colorArg1, c.colorArg1);
        EXPECT_EQ(stage.colorArg2, c.colorArg2);
        EXPECT_EQ(stage.alphaOp, c.alphaOp);
        EXPECT_EQ(stage.flags, c.flags);
        EXPECT_TRUE(reporter.records().empty());
    }
}

// An unknown word in either half falls back to operation 4 and gives one warning per parse.
TEST(MultiTextureModes, UnknownWordsWarnAndKeepModulate)
{
    testsupport::RecordingReporter reporter;
    Stage stage;
    GvMultiTexture::parseStageMode(stage, L"FOO", nullptr, nullptr, true, &reporter);
    EXPECT_EQ(stage.colorOp, 4);
    // The colour half is valid here, so only the alpha half takes the fallback.
    GvMultiTexture::parseStageMode(stage, L"MODULATE,BAR", nullptr, nullptr, true, &reporter);
    EXPECT_EQ(stage.alphaOp, 4);
    const std::vector<std::wstring> warnings = reporter.texts(testsupport::Level::Warning);
    // Asserted rather than expected, because the lines below index both entries.
    ASSERT_EQ(warnings.size(), 2u);
    // A find result of 0 means the message starts with this text; what follows it is left open.
    // The whole mode string is quoted, even when only its alpha half is unknown.
    EXPECT_EQ(warnings[0].find(L"Error parsing texture mode \"FOO\""), 0u);
    EXPECT_EQ(warnings[1].find(L"Error parsing texture mode \"MODULATE,BAR\""), 0u);
}

TEST(MultiTextureModes, SourceWordsAndMissingTexturesSetTheArguments)
{
    Stage stage;
    // The source word decides the second argument of both colour and alpha. The false says that
    // the unit has no texture, so both first arguments switch to the factor.
    GvMultiTexture::parseStageMode(stage, L"MODULATE", L"DIFFUSE_COLOR", nullptr, false, nullptr);
    EXPECT_EQ(stage.colorArg2, Stage::kArgDiffuse);
    EXPECT_EQ(stage.alphaArg2, Stage::kArgDiffuse);
    EXPECT_EQ(stage.colorArg1, Stage::kArgFactor);
    EXPECT_EQ(stage.alphaArg1, Stage::kArgFactor);
    // The same record held the diffuse argument a moment ago, so this also shows that a new parse
    // overwrites the old second argument.
    GvMultiTexture::parseStageMode(stage, L"MODULATE", L"OTHER", nullptr, true, nullptr);
    EXPECT_EQ(stage.colorArg2, Stage::kArgCurrent);
}

// Gives each test a two-unit multi-texture and a traversal that writes to the recording state.
class MultiTextureRecording : public ::testing::Test {
protected:
    MultiTextureRecording()
    {
        multi = new GvMultiTexture;
        node.set(multi);
        for (int i = 0; i < 2; ++i)
            multi->texture.append(new GvPixelTexture);
        state.kindAnswer = 6;
    }

    // Members are destroyed in reverse order, so the node goes first and the traversal goes before
    // the state it points to. Keep this order.
    RecordingRenderState state;
    GGvglRenderTraversal traversal{&state};
    GvNodeHandle node;
    // Plain pointer for typed access to the node that the handle above holds.
    GvMultiTexture* multi = nullptr;
};

TEST_F(MultiTextureRecording, BumpUnitsSendTheirBumpTransformOrTheIdentity)
{
    multi->mode.setValues(2, std::vector<const wchar_t*>{L"BUMPENVMAP", L"BUMPENVMAPLUMINANCE"}.data());
    auto* bump = new GvBumpTransform;
    bump->s.setValue(2.0f, 3.0f);
    bump->l.setValue(4.0f, 5.0f);
    // The null entry keeps the indices aligned: unit 0 has no transform and falls back to the
    // identity, and the real one lands on unit 1.
    multi->bumpTransform.append(nullptr);
    multi->bumpTransform.append(bump);
    const int32_t answer = multi->apply(traversal);
    EXPECT_NE(answer & GvMultiTexture::kResultTakesUnits, 0);
    EXPECT_NE(answer & GvTexture::kResultApplied, 0);
    ASSERT_EQ(state.sentStages.size(), 2u);
    const Stage& first = state.sentStages[0].stage;
    EXPECT_EQ(state.sentStages[0].unit, 0);
    EXPECT_EQ(first.flags & Stage::kHasBump, Stage::kHasBump);
    EXPECT_EQ((std::vector<float>(first.bumpMatrix, first.bumpMatrix + 4)), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(first.luminanceScale, 1.0f);
    EXPECT_EQ(first.luminanceOffset, 0.0f);
    const Stage& second = state.sentStages[1].stage;
    // The first two entries come from s, and the other two stay at 0 and 1 because t was not set.
    // The two components of l become luminance scale and offset.
    EXPECT_EQ((std::vector<float>(second.bumpMatrix, second.bumpMatrix + 4)), (std::vector<float>{2, 3, 0, 1}));
    EXPECT_EQ(second.luminanceScale, 4.0f);
    EXPECT_EQ(second.luminanceOffset, 5.0f);
    // The unit loop must leave unit 0 active, since later texture calls act on the active unit.
    EXPECT_EQ(state.textureUnit, 0);
}

TEST_F(MultiTextureRecording, RecordsAreParsedAgainOnlyAfterModeOrTextureChanges)
{
    multi->mode.setValue(GString(L"ADD"));
    multi->apply(traversal);
    // A source change alone does not trigger a parse, so the next apply still sends the current
    // argument for unit 0.
    multi->source.setValue(GString(L"DIFFUSE"));
    multi->apply(traversal);
    // Each apply sends two records, so the last but one is unit 0 of the latest apply.
    auto unitZero = [&] { return state.sentStages[state.sentStages.size() - 2].stage; };
    EXPECT_EQ(unitZero().colorArg2, Stage::kArgCurrent);
    // Setting the same word again still counts as a change; the new parse then picks up the
    // waiting source word.
    multi->mode.setValue(GString(L"ADD"));
    multi->apply(traversal);
    EXPECT_EQ(unitZero().colorArg2, Stage::kArgDiffuse);
    EXPECT_EQ(unitZero().colorOp, 7);
    EXPECT_EQ(state.sentStages.back().stage.colorArg2, Stage::kArgCurrent) << "unit 1 has no source word";
}

TEST_F(MultiTextureRecording, TransparentInATransparencyPassBindsNothing)
{
    multi->transparent.setValue(true);
    traversal.transparencyPass = 1;
    // Compared for equality, not by mask: the applied bit must be absent too.
    EXPECT_EQ(multi->apply(traversal), GvTexture::kResultAlphaBlends);
    EXPECT_TRUE(state.sentStages.empty());
    traversal.transparencyPass = 0;
    EXPECT_NE(multi->apply(traversal) & GvTexture::kResultAlphaBlends, 0);
    EXPECT_EQ(state.sentStages.size(), 2u);
}

// Takes unit 0's texture in place of the render state.
class RecordingOverride final : public GTextureOverride {
public:
    // Calls are kept as text in order of arrival, so a whole sequence can be compared at once.
    void setTexture(GRenderState&, int32_t argument, GTextureHandle* handle) override
    {
        calls.push_back("texture " + std::to_string(argument) + (handle != nullptr ? " handle" : " none"));
    }
    void setWrap(GRenderState&, int32_t, bool repeatS, bool repeatT) override
    {
        calls.push_back("wrap " + std::to_string(repeatS) + std::to_string(repeatT));
    }
    void setTextureMatrix(int32_t, const Matrix&) override { calls.push_back("matrix"); }
    void setStages(int32_t request, GTextureStageRecord* const*, int32_t count) override
    {
        calls.push_back("stages " + std::to_string(request) + " " + std::to_string(count));
    }
    std::vector<std::string> calls;
};

TEST_F(MultiTextureRecording, AnOverrideTakesUnitZeroAndTheStageRecords)
{
    RecordingOverride override;
    // The override is local to this test, so nothing may apply through the traversal once the body
    // ends.
    traversal.textureOverride.object = &override;
    traversal.textureOverride.argument = 3;
    traversal.textureOverride.stageRequest = 9;
    auto* single = static_cast<GvPixelTexture*>(multi->texture.get1Value(0));
    // Only one direction is switched off, so "wrap 10" also proves that S and T are not swapped.
    single->repeatT.setValue(false);
    EXPECT_EQ(single->applyToRenderState(traversal, true, false, false, false), GvTexture::kResultApplied);
    EXPECT_EQ(override.calls, (std::vector<std::string>{"texture 3 handle", "wrap 10"}));
    for (const std::string& call : state.calls)
        EXPECT_NE(call, "bindTexture");

    // Drops the calls of the single texture, so that what follows belongs to the multi-texture
    // alone.
    override.calls.clear();
    multi->apply(traversal);
    ASSERT_FALSE(override.calls.empty());
    // The stage records come after the texture calls, in one call that carries the request 9 and
    // both units.
    EXPECT_EQ(override.calls.back(), "stages 9 2");
    EXPECT_TRUE(state.sentStages.empty()) << "records go to the override, not the state";
}

TEST(MultiTextureRoles, TexturesBeyondTheDiffuseOneMakeAMultiTexture)
{
    GvNodeHandle appearanceNode(new GvAppearance);
    auto& appearance = static_cast<GvAppearance&>(*appearanceNode);
    GvNodeHandle diffuse(new GvPixelTexture);
    GvNodeHandle bump(new GvPixelTexture);
    GvNodeHandle specular(new GvPixelTexture);
    // A lone diffuse texture goes straight into the field, with no multi-texture around it.
    EXPECT_TRUE(appearance.setTextureForRole(L"DIFFUSE", diffuse.get()));
    EXPECT_EQ(appearance.texture.getValue(), diffuse.get());
    // The second role wraps what is there: the diffuse texture moves to index 0 and the new ones
    // follow, with type and texture kept in parallel.
    EXPECT_TRUE(appearance.setTextureForRole(L"BUMP", bump.get()));
    EXPECT_TRUE(appearance.setTextureForRole(L"SPECULAR", specular.get()));
    auto* multi = rtCast<GvMultiTexture>(appearance.texture.getValue());
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->type.getCount(), 3);
    EXPECT_EQ(std::wstring(multi->type[1].text()), L"BUMP");
    EXPECT_EQ(multi->texture.get1Value(0), diffuse.get());
    EXPECT_EQ(multi->texture.get1Value(2), specular.get());

    GvNodeHandle emptyNode(new GvAppearance);
    auto& empty = static_cast<GvAppearance&>(*emptyNode);
    // With no diffuse texture present, a bump texture still needs a multi-texture, because only
    // that can carry the role name.
    EXPECT_TRUE(empty.setTextureForRole(L"BUMP", bump.get()));
    ASSERT_NE(rtCast<GvMultiTexture>(empty.texture.getValue()), nullptr);
}

TEST(MultiTextureRoles, ANestedMultiTextureIsNoUnitTexture)
{
    GvNodeHandle node(new GvMultiTexture);
    auto& multi = static_cast<GvMultiTexture&>(*node);
    // The node lists itself as its own unit 0. Apply must not descend into it; the unit counts as
    // having no texture, so its first argument becomes the factor.
    multi.texture.append(&multi);
    RecordingRenderState state;
    GGvglRenderTraversal traversal(&state);
    EXPECT_NE(multi.apply(traversal) & GvTexture::kResultApplied, 0);
    ASSERT_EQ(multi.stageRecords().size(), 1u);
    EXPECT_EQ(multi.stageRecords()[0].colorArg1, Stage::kArgFactor);
    // Takes the node out of its own field before the handle lets go, so that the self-reference
    // does not outlast the test.
    multi.texture.removeAll();
}

class MultiTextureGl : public GlTextureFixture {};

TEST_F(MultiTextureGl, ASingleTextureAfterAMultiTextureDrawsWithUnitOneOff)
{
    ASSERT_NE(state, nullptr);
    if (state->textureUnitCount() < 2)
        GTEST_SKIP() << "one texture unit";
    // Builds a one-pixel, three-component texture; 0xFF0000 is split into the bytes FF, 00, 00,
    // red first.
    auto pixel = [&](uint32_t rgb) {
        GvPixelTexture& texture = make<GvPixelTexture>();
        const uint8_t bytes[3] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                  static_cast<uint8_t>(rgb)};
        texture.image.setFromBytes(1, 1, 3, 0, bytes);
        return &texture;
    };
    GvMultiTexture& multi = make<GvMultiTexture>();
    multi.mode.setValues(2, std::vector<const wchar_t*>{L"MODULATE", L"ADD"}.data());
    multi.texture.append(pixel(0xFF0000));
    multi.texture.append(pixel(0x00FF00));
    GvAppearance& first = make<GvAppearance>();
    first.texture.setValue(&multi);
    GvAppearance& second = make<GvAppearance>();
    second.texture.setValue(pixel(0x0000FF));

    // The order matters: the first appearance has to switch unit 1 on before the second can be
    // seen to switch it off.
    ASSERT_EQ(first.apply(*traversal), 0);
    EXPECT_NE(first.appearanceFlags() & GvAppearance::kMultiTextureApplied, 0u);
    EXPECT_TRUE(state->unitTexturing[0]);
    EXPECT_TRUE(state->unitTexturing[1]);
    ASSERT_EQ(second.apply(*traversal), 0);
    EXPECT_TRUE(state->unitTexturing[0]);
    // Left on, unit 1 could go on adding its green to the blue of the second appearance.
    EXPECT_FALSE(state->unitTexturing[1]);
    EXPECT_EQ(state->textureUnit, 0);
}

}  // namespace
