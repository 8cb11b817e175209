#include <gtest/gtest.h>

#include <string>

#include "geometry/GShell.h"
#include "geometry/GShellPart.h"
#include "nodes/text/GvText.h"
#include "device/opengl/GglRenderState.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvScene.h"
#include "support/WorldPlayer.h"

namespace {

constexpr int32_t kFrameWidth = 64;
constexpr int32_t kFrameHeight = 48;

struct TextFrames : testsupport::WorldPlayer {
    void SetUp() override { ASSERT_TRUE(attachDevice(kFrameWidth, kFrameHeight)); }

    // The pixels whose red and green (0..255) pass the test.
    template <class Test>
    int32_t pixelsWhere(Test test)
    {
        int32_t count = 0;
        for (int32_t y = 0; y < kFrameHeight; ++y) {
            for (int32_t x = 0; x < kFrameWidth; ++x) {
                const uint32_t value = pixel(x, y);
                count += test((value >> 16) & 0xff, (value >> 8) & 0xff) ? 1 : 0;
            }
        }
        return count;
    }

    int32_t redPixels()
    {
        return pixelsWhere([](uint32_t r, uint32_t) { return r > 0x80; });
    }
};

// Half-transparent green atlas text in front of a red wall that the world lists after it: queued, the text
// is drawn over the wall, so its pixels mix both colours; drawn at once it would cover black or be hidden.
TEST_F(TextFrames, FontTextureTextIsDrawnAfterTheShapesBehindIt)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0.35 4 }\n"
                     "NavigationInfo { headlight FALSE }\n"
                     "Shape {\n"
                     "  appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 0 1 0 "
                     "transparency 0.5 } }\n"
                     "  geometry Text { string \"MMMM\" fontStyle FontStyle { justify \"MIDDLE\" style "
                     "\"USE_TEXTURE\" } }\n"
                     "}\n"
                     "Transform { translation 0 0 -1 children Shape {\n"
                     "  appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } }\n"
                     "  geometry Box { size 100 100 0.1 }\n"
                     "} }\n"));
    ASSERT_TRUE(frames(2));
    EXPECT_GT(pixelsWhere([](uint32_t r, uint32_t g) { return r > 0x40 && g > 0x40; }), 0);
    EXPECT_EQ(pixelsWhere([](uint32_t r, uint32_t) { return r < 0x20; }), 0);
}

// A device whose largest texture holds no atlas of the font's characters, or a world without room for the
// atlas (reported once): the build fails and the text is drawn as geometry, still green.
TEST_F(TextFrames, TextWhoseAtlasDoesNotFitTheDeviceOrTheBudgetIsDrawnAsGeometry)
{
    auto* state = static_cast<GglRenderState*>(player->getRenderState());
    ASSERT_NE(state, nullptr);
    const GTextureOptions device = state->textureOptions;
    for (const bool budgetTooSmall : {false, true}) {
        SCOPED_TRACE(budgetTooSmall);
        reporter.clear();
        player->setReporter(&reporter);
        state->textureOptions.hardwareMaxWidth = budgetTooSmall ? device.hardwareMaxWidth : 128;
        state->textureOptions.hardwareMaxHeight = budgetTooSmall ? device.hardwareMaxHeight : 128;
        ASSERT_TRUE(load("Viewpoint { position 0 0.35 4 }\n"
                         "NavigationInfo { headlight FALSE }\n"
                         "Shape {\n"
                         "  appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 0 1 0 } }\n"
                         "  geometry DEF T Text { string \"MMMM\" fontStyle FontStyle { justify \"MIDDLE\" style "
                         "\"USE_TEXTURE\" } }\n"
                         "}\n"));
        auto* text = named<GvText>(L"T");
        ASSERT_NE(text, nullptr);
        if (budgetTooSmall) {
            // A character past the atlas's range asks for another atlas: the world has room for the glyphs
            // of the text, not for that atlas (at least 256 x 256 pixels twice).
            ASSERT_TRUE(frames(1));
            const std::shared_ptr<GvMemoryBudget>& budget = player->getScene()->memoryBudget();
            budget->setLimit(budget->charged() + (256 << 10));
            const wchar_t* wider[] = {L"MMM\u00C9"};
            text->string.setValues(1, wider);
        }
        ASSERT_TRUE(frames(1));
        EXPECT_EQ(text->textFlags() & GvText::kFontTextureMode, 0u);
        EXPECT_EQ(text->heldFontTexture(), nullptr);
        int32_t green = 0;
        for (int32_t y = 0; y < kFrameHeight; ++y) {
            for (int32_t x = 0; x < kFrameWidth; ++x)
                green += ((pixel(x, y) >> 8) & 0xff) > 0x80 ? 1 : 0;
        }
        EXPECT_GT(green, 0);
        const auto errors = reporter.texts(testsupport::Level::Error);
        ASSERT_EQ(errors.size(), budgetTooSmall ? 1u : 0u) << reporter.all();
        if (budgetTooSmall) {
            EXPECT_NE(errors[0].find(L"its font atlas passes the world's memory limit"), std::wstring::npos)
                << errors[0];
        }
    }
}

// "fontTexture2D" gives text in 2D layers font textures, "fontTexture" gives them to all text.
TEST_F(TextFrames, TheTwoDimensionalOptionReachesTextInLayer2D)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0.35 4 }\n"
                     "Shape { geometry DEF T3 Text { string \"MM\" } }\n"
                     "Layer2D { children Shape { geometry DEF T2 Text { string \"MM\" } } }\n"));
    auto* flat = named<GvText>(L"T2");
    auto* deep = named<GvText>(L"T3");
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(deep, nullptr);
    struct Case {
        const wchar_t* option;
        const wchar_t* value;
        bool flatMode;
        bool deepMode;
    } const cases[] = {
        {L"fontTexture", L"FALSE", false, false},
        {L"fontTexture2D", L"TRUE", true, false},
        {L"fontTexture", L"TRUE", true, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(player->setOption(c.option, c.value));
        // Options are read when a text builds.
        flat->fieldChanged(&flat->string);
        deep->fieldChanged(&deep->string);
        ASSERT_TRUE(frames(1));
        EXPECT_EQ((flat->textFlags() & GvText::kFontTextureMode) != 0, c.flatMode) << c.option << " " << c.value;
        EXPECT_EQ((deep->textFlags() & GvText::kFontTextureMode) != 0, c.deepMode) << c.option << " " << c.value;
    }
}

// Outline text drawn as one shell (transparent text is sorted as one) of more than 16000 vertices is drawn
// in parts no larger than the browser's vertex limit.
TEST_F(TextFrames, LargeOutlineTextIsSplitToTheVertexLimit)
{
    ASSERT_TRUE(player->setOption(L"maxverts", L"5000"));
    const std::string line(400, 'O');
    const std::string appearance = "appearance Appearance { material Material { transparency 0.5 } } ";
    ASSERT_TRUE(load("Shape { " + appearance + "geometry DEF T Text { string [ \"" + line + "\", \"" + line +
                     "\" ] } }\n"));
    ASSERT_TRUE(frames());
    GShell* shell = named<GvText>(L"T")->getShell();
    ASSERT_NE(shell, nullptr);
    ASSERT_GT(shell->getVertexCount(), 16000);
    ASSERT_NE(shell->parts, nullptr);
    int32_t parts = 0;
    for (GShellPart* part = shell->parts.get(); part != nullptr; part = part->next.get()) {
        EXPECT_LE(part->shell()->getVertexCount(), 5000);
        ++parts;
    }
    EXPECT_GT(parts, 1);

    // A short text stays whole.
    ASSERT_TRUE(load("Shape { " + appearance + "geometry DEF T Text { string \"OO\" } }\n"));
    ASSERT_TRUE(frames());
    ASSERT_NE(named<GvText>(L"T")->getShell(), nullptr);
    EXPECT_EQ(named<GvText>(L"T")->getShell()->parts, nullptr);
}

// Filled text draws its characters from the world's glyphs, and past the world's memory limit it is not
// drawn, with one message for the world that names the first Text's line.
TEST_F(TextFrames, TextDrawsTheWorldsGlyphsAndNothingPastItsMemoryLimit)
{
    const std::string world = "Viewpoint { position 0 0.35 4 }\n"
                              "NavigationInfo { headlight FALSE }\n"
                              "Shape { appearance Appearance { material Material { emissiveColor 1 0 0 } }\n"
                              "  geometry DEF T Text { string \"MMM\" fontStyle FontStyle { justify \"MIDDLE\" } } }\n"
                              "Shape { appearance Appearance { material Material { emissiveColor 1 0 0 } }\n"
                              "  geometry DEF U Text { string \"MM\" } }\n";
    player->setReporter(&reporter);
    ASSERT_TRUE(load(world));
    ASSERT_TRUE(frames(1));
    auto* text = named<GvText>(L"T");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->hasPlacedGlyphs());
    EXPECT_EQ(text->placedGlyphs().size(), 3u);
    EXPECT_GT(redPixels(), 0);
    EXPECT_TRUE(reporter.texts(testsupport::Level::Error).empty());

    // Longer strings need more places than the world has room for.
    const wchar_t* longer[] = {L"MMMM"};
    text->string.setValues(1, longer);
    named<GvText>(L"U")->string.setValues(1, longer);
    const std::shared_ptr<GvMemoryBudget>& budget = player->getScene()->memoryBudget();
    budget->setLimit(budget->charged());
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(redPixels(), 0);
    const auto errors = reporter.texts(testsupport::Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(L"Text at line 5:"), std::wstring::npos) << errors[0];
    EXPECT_NE(errors[0].find(L"the world's memory limit"), std::wstring::npos) << errors[0];
}

// Outline text is lines: lit from the front it still shows its material's emissive green, not the white
// of a lit shape's vertex colour.
TEST_F(TextFrames, OutlineTextIsDrawnInItsEmissiveColour)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0.35 2 }\n"
                     "DirectionalLight { direction 0 0 -1 }\n"
                     "Shape {\n"
                     "  appearance Appearance { material Material { emissiveColor 0.2 1 0.2 } }\n"
                     "  geometry Text { string \"HHH\" fontStyle FontStyle { justify \"MIDDLE\" style "
                     "\"OUTLINE\" } }\n"
                     "}\n"));
    ASSERT_TRUE(frames(2));
    EXPECT_GT(pixelsWhere([](uint32_t r, uint32_t g) { return g > 0x80 && r < 0x60; }), 0);
    EXPECT_EQ(pixelsWhere([](uint32_t r, uint32_t g) { return g > 0x80 && r > 0xa0; }), 0);
}

}  // namespace
