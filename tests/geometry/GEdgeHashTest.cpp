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

}  // namespace
