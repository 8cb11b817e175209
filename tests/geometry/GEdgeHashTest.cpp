#include "geometry/GEdgeHash.h"

#include <gtest/gtest.h>

#include <vector>

#include "ShellTestSupport.h"

namespace {

using shelltest::toVector;

TEST(GEdgeHash, DropsDuplicatesInEitherDirectionAndListsBySmallerIndex)
{
    GEdgeHash hash;
    hash.init(5);
    EXPECT_EQ(hash.addEdge(3, 1), 1);
    EXPECT_EQ(hash.addEdge(0, 4), 1);
    EXPECT_EQ(hash.addEdge(1, 2), 1);
    EXPECT_EQ(hash.addEdge(1, 3), 0);
    EXPECT_EQ(hash.addEdge(2, 1), 0);
    EXPECT_EQ(hash.addEdge(0, 1), 1);
    EXPECT_EQ(hash.addEdge(1, 7), -1);
    EXPECT_EQ(hash.addEdge(-1, 2), -1);
    Array<int32_t> pairs;
    hash.listEdges(pairs);
    // By smaller index, then in order of first appearance.
    EXPECT_EQ(toVector(pairs), (std::vector<int32_t>{0, 4, 0, 1, 1, 3, 1, 2}));
}

TEST(GEdgeHash, AnEdgeOfThreeFacesGivesTwoRecords)
{
    GEdgeHash hash;
    hash.init(4);
    EXPECT_EQ(hash.addFaceEdge(2, 1, 0), 1);
    EXPECT_EQ(hash.addFaceEdge(1, 2, 1), 0);
    EXPECT_EQ(hash.addFaceEdge(1, 2, 2), 1);
    EXPECT_EQ(hash.addFaceEdge(0, 3, 1), 1);
    Array<EdgeFaceRecord> records;
    ASSERT_EQ(hash.exportEdgeFaces(records), 3);
    auto same = [](const EdgeFaceRecord& r, int32_t a, int32_t b, int32_t f1, int32_t f2) {
        return r.a == a && r.b == b && r.face1 == f1 && r.face2 == f2;
    };
    EXPECT_TRUE(same(records[0], 0, 3, 1, -1));
    EXPECT_TRUE(same(records[1], 1, 2, 0, 1));
    EXPECT_TRUE(same(records[2], 1, 2, 2, -1));
}

// A hub vertex on thousands of edges and an edge on thousands of faces: the index outgrows its first
// size several times and still answers what the chains list.
TEST(GEdgeHash, HubsAndCrowdedEdgesKeepTheirOrderThroughGrowth)
{
    constexpr int32_t kCount = 5000;
    GEdgeHash hash;
    hash.init(kCount + 1);
    for (int32_t i = kCount; i >= 1; --i)
        ASSERT_EQ(hash.addEdge(i, 0), 1) << i;
    for (int32_t i = 1; i <= kCount; ++i)
        ASSERT_EQ(hash.addEdge(0, i), 0) << i;
    Array<int32_t> pairs;
    hash.listEdges(pairs);
    ASSERT_EQ(pairs.getCount(), 2 * kCount);
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(pairs[2 * i + 1], kCount - i) << i;

    hash.init(3);
    for (int32_t face = 0; face < kCount; ++face)
        ASSERT_EQ(hash.addFaceEdge(face % 2 == 0 ? 1 : 2, face % 2 == 0 ? 2 : 1, face), face % 2 == 0 ? 1 : 0);
    Array<EdgeFaceRecord> records;
    ASSERT_EQ(hash.exportEdgeFaces(records), kCount / 2);
    for (int32_t i = 0; i < kCount / 2; ++i)
        ASSERT_TRUE(records[i].face1 == 2 * i && records[i].face2 == 2 * i + 1) << i;
}

}  // namespace
