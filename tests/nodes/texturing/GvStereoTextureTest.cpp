// StereoTexture: the entry and the texture matrix each layout gives each view, viewMap, resolve, and the
// texture list through addChild.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "nodes/shape/GvMaterial.h"
#include "nodes/texturing/GvStereoTexture.h"
#include "traversal/GGvglRenderTraversal.h"

namespace {

// A texture that records its applications and answers what it is told.
class MarkedTexture : public GvTexture {
public:
    int32_t apply(GTraversal&) override
    {
        ++applied;
        return answer;
    }
    int32_t applied = 0;
    int32_t answer = kResultApplied;
};

struct Tile {
    float sx;
    float sy;
    float tx;
    float ty;
};

struct Stereo {
    GvNodeHandle held{new GvStereoTexture};
    GvStereoTexture& node = static_cast<GvStereoTexture&>(*held);
    std::vector<MarkedTexture*> textures;
    GGvglRenderTraversal traversal{nullptr};

    Stereo(const wchar_t* type, int32_t count, const wchar_t* viewMap = L"[]")
    {
        node.type.setValue(type);
        node.viewMap.fromText(viewMap);
        for (int32_t i = 0; i < count; ++i) {
            textures.push_back(new MarkedTexture);
            node.addChild(textures.back());
        }
        node.load(traversal);
    }

    // The entry applied for view of views (-1 for none) and the matrix the node left.
    int32_t applyView(int32_t view, int32_t views, int32_t& flags)
    {
        traversal.stereoPass = view;
        traversal.stereoPassCount = views;
        traversal.textureNodeMatrix.setIdentity();
        std::vector<int32_t> before;
        for (MarkedTexture* texture : textures)
            before.push_back(texture->applied);
        flags = node.apply(traversal);
        for (size_t i = 0; i < textures.size(); ++i) {
            if (textures[i]->applied != before[i])
                return static_cast<int32_t>(i);
        }
        return -1;
    }
};

TEST(GvStereoTexture, EachLayoutChoosesTheEntryAndTheTileOfEachView)
{
    struct Case {
        const wchar_t* type;
        int32_t textures;
        const wchar_t* viewMap;
        int32_t views;
        std::vector<int32_t> entries;
        std::vector<std::optional<Tile>> tiles;
    };
    constexpr float kThird = 0.33333334f;
    const Tile left{0.5f, 1.0f, 0.0f, 0.0f};
    const Tile right{0.5f, 1.0f, 0.5f, 0.0f};
    auto tile = [&](int32_t column, int32_t row) {
        return Tile{kThird, kThird, static_cast<float>(column) * kThird, static_cast<float>(row) * kThird};
    };
    const std::vector<Case> cases = {
        {L"", 2, L"[]", 2, {0, 1}, {std::nullopt, std::nullopt}},
        {L"LEFT-RIGHT", 2, L"[1 0]", 2, {1, 0}, {std::nullopt, std::nullopt}},
        // A viewMap shorter than the view count is ignored.
        {L"LEFT-RIGHT", 2, L"[1]", 2, {0, 1}, {std::nullopt, std::nullopt}},
        {L"RIGHT-LEFT", 2, L"[]", 2, {1, 0}, {std::nullopt, std::nullopt}},
        {L"SPLIT-HORIZONTAL", 1, L"[]", 2, {0, 0}, {left, right}},
        {L"SPLIT-HORIZONTAL", 1, L"[]", 5, {0, 0, 0, 0, 0}, {right, left, right, left, right}},
        {L"SideBySideRF", 1, L"[]", 2, {0, 0}, {right, left}},
        {L"SPLIT-VERTICAL-FLIP", 1, L"[]", 2, {0, 0}, {Tile{1.0f, 0.5f, 0.0f, 0.5f}, Tile{1.0f, 0.5f, 0.0f, 0.0f}}},
        {L"TILED-3x3", 1, L"[]", 1, {0}, {tile(1, 1)}},
        {L"TILED-3x3", 1, L"[]", 2, {0, 0}, {tile(0, 0), tile(2, 2)}},
        // Tiles 8, 6, 4, 2 and 0.
        {L"TILED-9", 1, L"[]", 5, {0, 0, 0, 0, 0}, {tile(2, 0), tile(0, 0), tile(1, 1), tile(2, 2), tile(0, 2)}},
        {L"N-VIEWS", 3, L"[]", 3, {2, 1, 0}, {std::nullopt, std::nullopt, std::nullopt}},
        {L"MultiStream", 3, L"[2 2 0]", 3, {2, 2, 0}, {std::nullopt, std::nullopt, std::nullopt}},
        {L"TILED-5", 2, L"[1 1]", 2, {0, 0}, {std::nullopt, std::nullopt}},
        {L"RED-CYAN", 2, L"[]", 2, {0, 0}, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        Stereo stereo(c.type, c.textures, c.viewMap);
        for (int32_t view = 0; view < c.views; ++view) {
            SCOPED_TRACE(testing::Message() << stringToUtf8(c.type) << " view " << view << " of " << c.views);
            int32_t flags = 0;
            EXPECT_EQ(stereo.applyView(view, c.views, flags), c.entries[static_cast<size_t>(view)]);
            const Matrix& m = stereo.traversal.textureNodeMatrix;
            if (const auto& expected = c.tiles[static_cast<size_t>(view)]) {
                EXPECT_EQ(flags & GvTexture::kResultOwnMatrix, GvTexture::kResultOwnMatrix);
                EXPECT_FLOAT_EQ(m.m[0][0], expected->sx);
                EXPECT_FLOAT_EQ(m.m[1][1], expected->sy);
                EXPECT_FLOAT_EQ(m.m[3][0], expected->tx);
                EXPECT_FLOAT_EQ(m.m[3][1], expected->ty);
            } else {
                EXPECT_EQ(flags & GvTexture::kResultOwnMatrix, 0);
                EXPECT_EQ(m.kind, Matrix::kIdentity);
            }
        }
    }
}

TEST(GvStereoTexture, TheViewsCutActsAfterTheTexturesOwnMatrix)
{
    Stereo stereo(L"SPLIT-HORIZONTAL", 1);
    stereo.textures[0]->answer = GvTexture::kResultApplied | GvTexture::kResultOwnMatrix;
    stereo.traversal.stereoPass = 1;
    stereo.traversal.stereoPassCount = 2;
    stereo.traversal.textureNodeMatrix.m[3][0] = 0.25f;
    stereo.traversal.textureNodeMatrix.kind = Matrix::kTranslation;
    // As a texture with a matrix of its own leaves it.
    EXPECT_EQ(stereo.node.apply(stereo.traversal) & 0x81, 0x81);
    EXPECT_FLOAT_EQ(stereo.traversal.textureNodeMatrix.m[3][0], 0.25f * 0.5f + 0.5f);
}

TEST(GvStereoTexture, ResolveChoosesByViewWithoutViewMap)
{
    Stereo views(L"N-VIEWS", 3, L"[2 2 2]");
    views.traversal.stereoPass = 1;
    views.traversal.stereoPassCount = 3;
    EXPECT_EQ(views.node.resolve(views.traversal), views.textures[1]);
    views.traversal.stereoPass = 4;
    EXPECT_EQ(views.node.resolve(views.traversal), nullptr);

    Stereo eyes(L"RIGHT-LEFT", 2);
    eyes.traversal.stereoPass = 0;
    eyes.traversal.stereoPassCount = 2;
    EXPECT_EQ(eyes.node.resolve(eyes.traversal), eyes.textures[1]);
    eyes.traversal.stereoPass = 2;
    eyes.traversal.stereoPassCount = 5;
    EXPECT_EQ(eyes.node.resolve(eyes.traversal), eyes.textures[1]);

    Stereo split(L"SPLIT-VERTICAL", 1);
    EXPECT_EQ(split.node.resolve(split.traversal), split.textures[0]);
}

TEST(GvStereoTexture, TexturesJoinOnceAndAnEmptyListAppliesNothing)
{
    Stereo stereo(L"LEFT-RIGHT", 0);
    EXPECT_TRUE(stereo.node.isApplied());
    EXPECT_EQ(stereo.node.load(stereo.traversal), 0);
    EXPECT_EQ(stereo.node.apply(stereo.traversal), 0);

    auto* texture = new MarkedTexture;
    EXPECT_TRUE(stereo.node.addChild(texture));
    EXPECT_FALSE(stereo.node.isApplied());
    EXPECT_TRUE(stereo.node.addChild(texture));
    EXPECT_EQ(stereo.node.texture.getCount(), 1);
    EXPECT_FALSE(stereo.node.texture.isDefault());

    GvNodeHandle material(new GvMaterial);
    EXPECT_FALSE(stereo.node.addChild(material.get()));
    EXPECT_EQ(stereo.node.texture.getCount(), 1);

    // A new type word takes effect at the next load.
    stereo.node.type.setValue(L"SPLIT-VERTICAL");
    EXPECT_EQ(stereo.node.layout(), GvStereoTexture::kLeftRight);
    stereo.node.load(stereo.traversal);
    EXPECT_EQ(stereo.node.layout(), GvStereoTexture::kSplitVertical);
}

}  // namespace

TEST(GvStereoTexture, LayoutWordsMapToTheirCodesAndUnknownWordsToLeftRight)
{
    const struct {
        const wchar_t* word;
        int32_t code;
    } cases[] = {
        {L"MONO", 0},        {L"DualStream", 1}, {L"RIGHT-LEFT", 2},   {L"SideBySideRF", 4},
        {L"OverUnderLT", 5}, {L"TILED-9", 9},    {L"N-VIEWS", 10},     {L"MULTISTREAM", 11},
        {L"INTERLACED", 15}, {L"", 1},           {L"mono", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GvStereoTexture::layoutCode(GString(c.word)), c.code) << GString(c.word).text();
}
