/*
 * Checks how browsers cache font textures and how texts are built from them. Some tests ask the
 * browser for textures directly and look at its cache; others build a small text node under a
 * browser and measure the resulting shell. A texture is found by its key text and character range,
 * and stays cached until an option switches font textures off while nothing else holds it. The
 * last test runs whole builds on several threads and compares them with one made alone.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerOptions.h"
#include "geometry/GShell.h"
#include "nodes/text/GvFontStyle.h"
#include "nodes/text/GvText.h"
#include "nodes/texturing/GvFontTexture.h"
#include "vrml/GTraversal.h"

namespace {

void setStrings(GvMFString& field, std::initializer_list<const wchar_t*> values)
{
    std::vector<const wchar_t*> list(values);
    field.setValues(int32_t(list.size()), list.data());
}

// A Text with its font style, built under a browser.
struct BrowserText {
    // The handles keep the nodes alive for the references below, and must be declared before them
    // because members are initialised in declaration order.
    GvNodeHandle textHandle{new GvText};
    GvNodeHandle styleHandle{new GvFontStyle};
    GvText& text = static_cast<GvText&>(*textHandle);
    GvFontStyle& style = static_cast<GvFontStyle&>(*styleHandle);

    BrowserText(std::initializer_list<const wchar_t*> strings, const wchar_t* words)
    {
        text.fontStyle.setValue(&style);
        setStrings(text.string, strings);
        style.style.setValue(words);
    }

    // Builds the text and returns its shell, which may be null. The pointer is taken from the text
    // node, so use it only while this object lives.
    GShell* build(GPlayer& player)
    {
        GTraversal traversal;
        // The build takes its font texture from this browser, whose cache then holds it.
        traversal.browser = &player;
        text.buildShell(traversal);
        return text.getShell();
    }
};

}  // namespace

TEST(GPlayerFontTextures, ACoveredRangeSharesATextureAndAWiderOneMakesANewOne)
{
    const GPlayerHandle player = GPlayer::create();
    GvNode* first = player->getFontTexture(L"Arial 400 0 0 2 0 33 127 ", 33, 127);
    ASSERT_NE(rtCast<GvFontTexture>(first), nullptr);
    // 40 to 100 lies within 33 to 127, so the same texture serves. The next request starts at 20,
    // below 33, and gets a second texture under the same key. The third range would fit too, but
    // its key differs.
    EXPECT_EQ(player->getFontTexture(L"Arial 400 0 0 2 0 33 127 ", 40, 100), first);
    GvNode* wider = player->getFontTexture(L"Arial 400 0 0 2 0 33 127 ", 20, 127);
    EXPECT_NE(wider, first);
    GvNode* other = player->getFontTexture(L"Courier New 400 0 0 2 0 33 127 ", 40, 100);
    EXPECT_NE(other, first);
    ASSERT_EQ(player->fontTextures.getCount(), 3);
    EXPECT_EQ(player->fontTextures.get1Value(1), wider);
    EXPECT_EQ(rtCast<GvFontTexture>(wider)->key(), GString(L"Arial 400 0 0 2 0 33 127 "));

    // Switching font textures off drops those only the cache holds.
    GvNodeHandle kept(first);
    // Only the first texture has a handle outside the cache. The pointers to the other two must
    // not be used after this call.
    EXPECT_TRUE(player->setOption(L"fontTexture", L"FALSE"));
    ASSERT_EQ(player->fontTextures.getCount(), 1);
    EXPECT_EQ(player->fontTextures.get1Value(0), first);
}

TEST(GPlayerFontTextures, TheTwoOptionsSetTheirKindsAndSwitchingOffEmptiesTheCache)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        bool textures;
        bool textures2D;
        int32_t left;
    };
    // "fontTexture" sets both kinds, "fontTexture2D" only its own; off drops what no text holds.
    const Case cases[] = {
        {L"fontTexture", L"TRUE", true, true, 2},
        {L"fontTexture2D", L"FALSE", false, false, 0},
        {L"fontTexture2D", L"on", false, true, 2},
        {L"fontTexture", L"0", false, false, 0},
    };
    for (const Case& c : cases) {
        // A new browser for each case, so that the options start from their defaults and the cache
        // holds just the two textures asked for here.
        const GPlayerHandle player = GPlayer::create();
        player->getFontTexture(L"Arial 400 0 0 2 0 33 127 ", 33, 127);
        player->getFontTexture(L"Courier New 400 0 0 2 0 33 127 ", 33, 127);
        EXPECT_TRUE(player->setOption(c.name, c.value));
        EXPECT_EQ(player->options().fontTextures, c.textures) << c.name << c.value;
        EXPECT_EQ(player->options().fontTextures2D, c.textures2D) << c.name << c.value;
        EXPECT_EQ(player->fontTextures.getCount(), c.left) << c.name << c.value;
    }
}

TEST(GPlayerFontTextures, TextSizesChooseTheAtlasFontHeight)
{
    struct Case {
        float size;
        int32_t height;
    };
    // Each size gets its own browser, so the cache count of one below belongs to this build alone.
    for (const Case& c : {Case{0.5f, 40}, Case{0.2f, 20}}) {
        const GPlayerHandle player = GPlayer::create();
        BrowserText t({L"Hello"}, L"USE_TEXTURE");
        t.style.size.setValue(c.size);
        GShell* shell = t.build(*player);
        ASSERT_NE(shell, nullptr);
        ASSERT_NE(t.text.textFlags() & GvText::kFontTextureMode, 0u);
        GvFontTexture* texture = t.text.heldFontTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->fontHeight(), c.height);
        EXPECT_TRUE(texture->isReady());
        // Four vertices a character, the quads as tall as the size.
        EXPECT_EQ(shell->vertices.getCount(), 20);
        // Vertex 0 is at the bottom of the first quad and vertex 3 at its top, so the difference
        // is the character height, 0.5 or 0.2.
        EXPECT_FLOAT_EQ(shell->vertices[3].y - shell->vertices[0].y, c.size);
        EXPECT_EQ(player->fontTextures.getCount(), 1);
    }
}

TEST(GPlayerFontTextures, WrappingQuadsEndWithOneCharacterPerLine)
{
    const GPlayerHandle player = GPlayer::create();
    BrowserText t({L"MM"}, L"USE_TEXTURE");
    setStrings(t.style.justify, {L"BEGIN", L"FIRST", L"WRAP"});
    // A width of 0.1 is less than one M needs, so wrapping can never fit a line. It must stop at
    // one character per line: two quads, eight vertices.
    t.text.maxSize.setValue(Point2d<float>{0.1f, 0.0f});
    GShell* shell = t.build(*player);
    ASSERT_NE(shell, nullptr);
    ASSERT_EQ(shell->vertices.getCount(), 8);
    // Vertex 4 opens the second quad. It has the same left edge as the first and lies one line
    // lower, 1.0 with the default size and spacing.
    EXPECT_FLOAT_EQ(shell->vertices[0].x, shell->vertices[4].x);
    EXPECT_FLOAT_EQ(shell->vertices[0].y - shell->vertices[4].y, 1.0f);
}

TEST(GPlayerFontTextures, TextBuildsOnSeveralThreadsMatchThoseOneAfterTheOther)
{
    // Sessions build text on their own threads, each with its own browser.
    struct Result {
        std::vector<float> outline;
        std::vector<float> quads;
    };
    auto buildBoth = [] {
        Result result;
        const GPlayerHandle player = GPlayer::create();
        BrowserText outline({L"Text o", L"@%&"}, L"BOLD EXTRUDE");
        BrowserText quads({L"Text o", L"@%&"}, L"USE_TEXTURE");
        for (auto [t, out] : {std::pair{&outline, &result.outline}, std::pair{&quads, &result.quads}}) {
            // A missing shell leaves its list empty, which the checks on the lone build catch
            // first.
            if (GShell* shell = t->build(*player)) {
                // Coordinates and then face indices go into one flat list, so a single comparison
                // covers both the shape and its topology.
                for (const Point3<float>& p : shell->vertices)
                    out->insert(out->end(), {p.x, p.y, p.z});
                for (const int32_t index : shell->faces)
                    out->push_back(float(index));
            }
        }
        return result;
    };
    // The reference is built before any thread starts, so nothing can run beside it.
    const Result alone = buildBoth();
    ASSERT_FALSE(alone.outline.empty());
    ASSERT_FALSE(alone.quads.empty());
    // Sized up front: each thread writes only its own element, and the references stay valid
    // because the vector does not grow.
    std::vector<Result> results(4);
    std::vector<std::thread> threads;
    for (Result& r : results)
        threads.emplace_back([&r, &buildBoth] { r = buildBoth(); });
    // All threads must end before the results are read and before the lambda they refer to goes
    // away.
    for (std::thread& t : threads)
        t.join();
    for (const Result& r : results) {
        // Compared exactly, without tolerance: the same text must give the same numbers on every
        // thread.
        EXPECT_EQ(r.outline, alone.outline);
        EXPECT_EQ(r.quads, alone.quads);
    }
}
