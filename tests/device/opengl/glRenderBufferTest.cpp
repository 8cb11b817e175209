/*
 * Checks how glRenderBuffer shares out one large buffer: ranges are taken first-fit from sorted
 * free lists, given back with merging, and held by a shell's buffer through a counted reference to
 * its pool. The tests fill the free lists by hand and compare them after each step. The last two
 * tests cover the arithmetic beside that: the size of a new pool, and the offsets and stride of a
 * vertex layout.
 */
#include "device/opengl/glRenderBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Range = glRenderBuffer::Range;

// Turns the ranges into pairs, which gtest can compare and print.
std::vector<std::pair<int32_t, int32_t>> pairs(const std::vector<Range>& list)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const Range& range : list)
        out.emplace_back(range.offset, range.size);
    return out;
}

TEST(glRenderBufferRanges, FirstFitTakesExactRangesWholeAndShortensLargerOnesAtTheStart)
{
    std::vector<Range> free{{0, 100}, {200, 50}, {300, 400}};
    int32_t offset = -1;
    // The range at 200 would fit exactly, but {0, 100} comes first and is cut to {50, 50}.
    ASSERT_TRUE(glRenderBuffer::takeRange(free, 50, offset));
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(pairs(free), (std::vector<std::pair<int32_t, int32_t>>{{50, 50}, {200, 50}, {300, 400}}));
    // What was left at 50 now matches exactly, so its entry disappears instead of staying with
    // size 0.
    ASSERT_TRUE(glRenderBuffer::takeRange(free, 50, offset));
    EXPECT_EQ(offset, 50);
    EXPECT_EQ(pairs(free), (std::vector<std::pair<int32_t, int32_t>>{{200, 50}, {300, 400}}));
    ASSERT_TRUE(glRenderBuffer::takeRange(free, 60, offset));
    EXPECT_EQ(offset, 300);
    // Reset so that the last check shows a failed take leaves the offset alone.
    offset = -1;
    EXPECT_FALSE(glRenderBuffer::takeRange(free, 1000, offset));
    EXPECT_EQ(offset, -1);
}

TEST(glRenderBufferRanges, GivenBackRangesMergeWithBothNeighbours)
{
    std::vector<Range> free{{0, 10}, {30, 10}};
    // Bytes 10 to 30 close the gap between both entries, so three pieces become one.
    glRenderBuffer::giveRange(free, 10, 20);
    EXPECT_EQ(pairs(free), (std::vector<std::pair<int32_t, int32_t>>{{0, 40}}));
    // Given back out of order: the list stays sorted by offset, and 90 + 10 touches 100, which
    // makes {90, 20}.
    glRenderBuffer::giveRange(free, 100, 10);
    glRenderBuffer::giveRange(free, 60, 10);
    glRenderBuffer::giveRange(free, 90, 10);
    EXPECT_EQ(pairs(free), (std::vector<std::pair<int32_t, int32_t>>{{0, 40}, {60, 10}, {90, 20}}));
    glRenderBuffer::giveRange(free, 70, 20);
    EXPECT_EQ(pairs(free), (std::vector<std::pair<int32_t, int32_t>>{{0, 40}, {60, 50}}));
}

TEST(glRenderBufferRanges, APoolHandsOutBothRangesOrNeither)
{
    glRenderBuffer pool;
    pool.freeVertexRanges = {{0, 1000}};
    pool.freeIndexRanges = {{0, 12}};
    int32_t vertexAt = -1;
    int32_t indexAt = -1;
    // The 100 vertex bytes would fit but 24 does not fit in 12, so the vertex list must come out
    // unchanged.
    EXPECT_FALSE(pool.takeRanges(100, 24, vertexAt, indexAt));
    EXPECT_EQ(pairs(pool.freeVertexRanges), (std::vector<std::pair<int32_t, int32_t>>{{0, 1000}}));
    ASSERT_TRUE(pool.takeRanges(100, 12, vertexAt, indexAt));
    EXPECT_EQ(vertexAt, 0);
    EXPECT_EQ(indexAt, 0);
    EXPECT_TRUE(pool.freeIndexRanges.empty());
}

TEST(glRenderBufferRanges, APooledBufferGivesItsRangesBackAndLetsThePoolGo)
{
    auto* pool = glRenderBuffer::create(nullptr);
    pool->addRef();
    pool->isPool = true;
    pool->vertexBuffer = 7;
    pool->freeVertexRanges = {{0, 1000}};
    pool->freeIndexRanges = {{0, 400}};
    {
        glRenderBuffer shellBuffer;
        int32_t vertexAt = 0;
        int32_t indexAt = 0;
        ASSERT_TRUE(pool->takeRanges(240, 48, vertexAt, indexAt));
        refAssign(shellBuffer.pool, pool);
        shellBuffer.vertexOffset = vertexAt;
        shellBuffer.indexOffset = indexAt;
        shellBuffer.dataSize = 240;
        // 12 indexes of 4 bytes are the 48 bytes taken above; the two must agree for the index
        // list to come back whole.
        shellBuffer.indexCount = 12;
        EXPECT_TRUE(shellBuffer.isValid());
        // One reference is the test's own, the other came from refAssign.
        EXPECT_EQ(pool->refCount, 2);
        shellBuffer.releaseResources();
        EXPECT_EQ(shellBuffer.pool, nullptr);
        EXPECT_FALSE(shellBuffer.isValid());
    }
    EXPECT_EQ(pool->refCount, 1);
    EXPECT_EQ(pairs(pool->freeVertexRanges), (std::vector<std::pair<int32_t, int32_t>>{{0, 1000}}));
    EXPECT_EQ(pairs(pool->freeIndexRanges), (std::vector<std::pair<int32_t, int32_t>>{{0, 400}}));
    // The 7 was made up by this test and names no buffer it created, so it is cleared before the
    // last reference goes.
    pool->vertexBuffer = 0;
    pool->release();
}

TEST(glRenderBufferRanges, NewPoolsDoubleUpToTheLimit)
{
    struct Case {
        int32_t largest, need, expected;
    };
    // First size 100, limit 1000.
    const Case cases[] = {
        {0, 10, 100},     // the first pool
        {0, 250, 400},    // a first shell larger than the first size
        {100, 10, 200},   // twice the largest
        {200, 700, 800},  // doubled until the shell fits
        {800, 10, 1000},  // at most the limit
    };
    // A need of 250 goes 100, 200, 400; from 800 the doubled 1600 is cut to 1000.
    for (const Case& c : cases)
        EXPECT_EQ(glRenderBuffer::newPoolBytes(c.largest, c.need, 100, 1000), c.expected)
            << c.largest << " " << c.need;
}

TEST(glRenderBufferLayout, ElementsLineUpByTheBytesOfTheirType)
{
    glRenderBuffer buffer;
    EXPECT_TRUE(buffer.addElement(3, 0x1406, glRenderBuffer::kUsagePosition));
    EXPECT_TRUE(buffer.addElement(4, 0x1401, glRenderBuffer::kUsageColor));
    EXPECT_TRUE(buffer.addElement(2, 0x140A, glRenderBuffer::kUsageTexCoord));
    // Three components of 4 bytes end at 12, four of 1 byte at 16, and two of 8 bytes at 32, the
    // stride.
    EXPECT_EQ(buffer.elements[1].offset, 12);
    EXPECT_EQ(buffer.elements[2].offset, 16);
    EXPECT_EQ(buffer.stride, 32);
    EXPECT_EQ(glRenderBuffer::typeBytes(0x1402), 2);
    // An unknown type answers 0 bytes.
    EXPECT_EQ(glRenderBuffer::typeBytes(0x9999), 0);
}

}  // namespace
