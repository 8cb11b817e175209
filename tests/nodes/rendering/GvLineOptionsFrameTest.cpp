#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "support/WorldPlayer.h"
#include "traversal/GRenderState.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 32;

// The browser options "linesLighted" and "linesUseEmissive" reach the lines of a frame: two diagonals
// crossing at the centre under a Material with a green diffuse and a blue emissive colour.
class GvLineOptionsFrame : public testsupport::WorldPlayer {
protected:
    void SetUp() override { ASSERT_TRUE(createDevice(kWidth, kHeight)); }
};

TEST_F(GvLineOptionsFrame, LitLinesShowTheirEmissiveColourAndUnlitOnesTheChosenOne)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 3 }\n"
                     "Shape {\n"
                     "  appearance Appearance { material Material { diffuseColor 0 1 0 emissiveColor 0 0 1 } }\n"
                     "  geometry IndexedLineSet {\n"
                     "    coord Coordinate { point [-2 -2 0, 2 -2 0, 2 2 0, -2 2 0] }\n"
                     "    coordIndex [0 2 -1 1 3]\n"
                     "  }\n"
                     "}\n"));
    struct Case {
        const wchar_t* linesLighted;
        const wchar_t* linesUseEmissive;
        bool blue;
    } const cases[] = {
        {L"TRUE", L"TRUE", true},
        {L"TRUE", L"FALSE", true},
        {L"FALSE", L"TRUE", true},
        {L"FALSE", L"FALSE", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(player->setOption(L"linesLighted", c.linesLighted));
        ASSERT_TRUE(player->setOption(L"linesUseEmissive", c.linesUseEmissive));
        ASSERT_TRUE(frames());
        // The brightest of the pixels about the crossing, channel by channel.
        uint32_t green = 0;
        uint32_t blue = 0;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const uint32_t p = pixel(kWidth / 2 + dx, kHeight / 2 + dy);
                green = std::max(green, (p >> 8) & 0xFFu);
                blue = std::max(blue, p & 0xFFu);
            }
        }
        EXPECT_EQ(blue > 200, c.blue) << "linesLighted " << c.linesLighted << ", emissive " << c.linesUseEmissive;
        EXPECT_EQ(green > 200, !c.blue) << "linesLighted " << c.linesLighted << ", emissive " << c.linesUseEmissive;
    }
}

}  // namespace
