// A FloorShadow drawn through the browser's frames: its map is drawn again only after a change, and a
// moved caster moves the shadow in the very next frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "nodes/grouping/GvTransform.h"
#include "support/WorldPlayer.h"
#include "traversal/GRenderState.h"

namespace {

constexpr int32_t kSide = 64;

// Seen from above over a white background: the shadow of a unit box at height 1, the box itself not drawn.
constexpr const char* kWorld = "Viewpoint { position 0 6 0 orientation 1 0 0 -1.5708 }\n"
                               "NavigationInfo { headlight FALSE }\n"
                               "Background { skyColor 1 1 1 }\n"
                               "FloorShadow { emitter DEF CASTER Transform { translation 0 1 0\n"
                               "  children Shape { geometry Box { size 1 1 1 } } } }\n";

class GvFloorShadowFrame : public testsupport::WorldPlayer {
protected:
    void SetUp() override { ASSERT_TRUE(createDevice(kSide, kSide)); }

    // The red channel across the middle row, one value per pixel.
    std::vector<int32_t> middleRow()
    {
        std::vector<int32_t> row;
        for (int32_t x = 0; x < kSide; ++x)
            row.push_back(static_cast<int32_t>((pixel(x, kSide / 2) >> 16) & 0xFFu));
        return row;
    }
};

// The frames run under the browser's lock, as the session's do: the changes made there are counted.
TEST_F(GvFloorShadowFrame, AMovedCasterMovesTheShadowInTheNextFrame)
{
    ASSERT_TRUE(load(kWorld));
    player->lock();
    ASSERT_TRUE(frames(3));
    const std::vector<int32_t> still = middleRow();
    auto* caster = named<GvTransform>(L"CASTER");
    ASSERT_NE(caster, nullptr);
    caster->translation.setValue(Point3<float>{0.4f, 1.0f, 0.0f});
    ASSERT_TRUE(frames(1));
    const std::vector<int32_t> moved = middleRow();
    ASSERT_TRUE(frames(2));
    const std::vector<int32_t> later = middleRow();
    player->unlock();

    // The shadow lies under the caster: a grey run about the centre, white beside it.
    const auto darkRun = [](const std::vector<int32_t>& row) {
        int32_t first = -1;
        int32_t last = -1;
        for (int32_t x = 0; x < static_cast<int32_t>(row.size()); ++x) {
            if (row[static_cast<size_t>(x)] < 160) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        return std::pair{first, last};
    };
    const auto [stillFirst, stillLast] = darkRun(still);
    ASSERT_GE(stillFirst, 0);
    EXPECT_NEAR(stillFirst + stillLast, kSide, 4);
    // Moved along +x by 0.4 (about 5 pixels): the run starts further right in the next frame (the floor's
    // edge cuts its end), and the frames after it keep the moved map.
    const int32_t movedFirst = darkRun(moved).first;
    EXPECT_GE(movedFirst, stillFirst + 4);
    EXPECT_EQ(later, moved);
}

}  // namespace
