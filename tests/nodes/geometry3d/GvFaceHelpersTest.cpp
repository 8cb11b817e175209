#include "nodes/geometry3d/GvFaceHelpers.h"

#include <gtest/gtest.h>

#include "geometry/GShell.h"
#include "nodes/rendering/GvCoordinate.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/texturing/GvMultiTextureCoordinate.h"
#include "nodes/texturing/GvTextureCoordinate.h"
#include "nodes/texturing/GvTextureCoordinate3D.h"
#include "nodes/texturing/GvTextureCoordinate4D.h"

namespace {

// A quad of four vertices.
GvNodeHandle newQuad()
{
    const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const int32_t faces[] = {4, 0, 1, 2, 3};
    return GvNodeHandle(GShell::constructWithFaces(4, points, 5, faces));
}

GvNodeHandle newTexCoord(int32_t n)
{
    GvNodeHandle hold(new GvTextureCoordinate);
    auto& node = static_cast<GvTextureCoordinate&>(*hold);
    for (int32_t i = 0; i < n; ++i) {
        const float st[] = {static_cast<float>(i), 0.5f};
        node.point.set1Value(i, st);
    }
    return hold;
}

GShell& shellOf(GvNodeHandle& hold)
{
    return static_cast<GShell&>(*hold);
}

TEST(ApplyTexCoordNode, PlainCoordinatesMustCoverEveryVertex)
{
    GvNodeHandle hold = newQuad();
    GShell& shell = shellOf(hold);
    GvNodeHandle shortList = newTexCoord(3);
    EXPECT_FALSE(applyTexCoordNode(&shell, shortList.get()));
    EXPECT_EQ(shell.texCoords[0].getCount(), 0);

    GvNodeHandle fullList = newTexCoord(4);
    EXPECT_TRUE(applyTexCoordNode(&shell, fullList.get()));
    ASSERT_EQ(shell.texCoords[0].getCount(), 4);
    EXPECT_FLOAT_EQ(shell.texCoords[0][3].x, 3.0f);
    EXPECT_EQ(shell.getTexCoordDimension(0), 2);
    EXPECT_EQ(shell.texCoordSetCount, 1u);

    EXPECT_TRUE(applyTexCoordNode(&shell, nullptr));
    EXPECT_EQ(shell.texCoords[0].getCount(), 0);
    EXPECT_EQ(shell.texCoordSetCount, 0u);

    GvNodeHandle material(new GvMaterial);
    EXPECT_FALSE(applyTexCoordNode(&shell, material.get()));
    EXPECT_FALSE(applyTexCoordNode(nullptr, fullList.get()));
}

TEST(ApplyTexCoordNode, MultiTextureEntriesFillTheirSets)
{
    GvNodeHandle hold = newQuad();
    GShell& shell = shellOf(hold);
    GvNodeHandle multiHold(new GvMultiTextureCoordinate);
    auto& multi = static_cast<GvMultiTextureCoordinate&>(*multiHold);

    // A short 2D list is padded with zeros; 3D coordinates and a Coordinate give 3-component sets.
    GvNodeHandle two = newTexCoord(2);
    GvNodeHandle threeHold(new GvTextureCoordinate3D);
    const Point3<float> strs[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}};
    static_cast<GvTextureCoordinate3D&>(*threeHold).point.setValues(4, strs);
    GvNodeHandle coordHold(new GvCoordinate);
    static_cast<GvCoordinate&>(*coordHold).point.setValues(4, strs);
    multi.coord.append(two.get());
    multi.coord.append(threeHold.get());
    multi.coord.append(coordHold.get());

    EXPECT_TRUE(applyTexCoordNode(&shell, multiHold.get()));
    EXPECT_EQ(shell.texCoordSetCount, 3u);
    ASSERT_EQ(shell.texCoords[0].getCount(), 4);
    EXPECT_FLOAT_EQ(shell.texCoords[0][1].x, 1.0f);
    EXPECT_FLOAT_EQ(shell.texCoords[0][3].x, 0.0f);
    EXPECT_EQ(shell.getTexCoordDimension(1), 3);
    EXPECT_FLOAT_EQ(shell.texCoords[1][1].z, 6.0f);
    EXPECT_EQ(shell.getTexCoordDimension(2), 3);

    // 4D coordinates have no 12-byte layout.
    GvNodeHandle fourHold(new GvTextureCoordinate4D);
    const Point4<float> strq[] = {{1, 2, 3, 4}};
    static_cast<GvTextureCoordinate4D&>(*fourHold).point.setValues(1, strq);
    multi.coord.append(fourHold.get());
    EXPECT_FALSE(applyTexCoordNode(&shell, multiHold.get()));
}

TEST(ApplyTexCoordNode, MultiTextureUsesTheFirstEightEntriesOnly)
{
    GvNodeHandle hold = newQuad();
    GShell& shell = shellOf(hold);
    GvNodeHandle multiHold(new GvMultiTextureCoordinate);
    auto& multi = static_cast<GvMultiTextureCoordinate&>(*multiHold);
    GvNodeHandle list = newTexCoord(4);
    GvNodeHandle material(new GvMaterial);
    for (int32_t i = 0; i < 8; ++i)
        multi.coord.append(list.get());
    // Entries past the eighth are never looked at, not even a wrong one.
    for (int32_t i = 0; i < 3; ++i)
        multi.coord.append(material.get());
    EXPECT_TRUE(applyTexCoordNode(&shell, multiHold.get()));
    EXPECT_EQ(shell.texCoordSetCount, 8u);
    EXPECT_EQ(shell.texCoords[7].getCount(), 4);
}

}  // namespace
