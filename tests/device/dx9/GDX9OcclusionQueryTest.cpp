#include "Dx9StateOnDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string stateCall(D3DRENDERSTATETYPE state, uint32_t value)
{
    char text[48];
    std::snprintf(text, sizeof(text), "state=%u, value=0x%x", state, value);
    return text;
}

// A query the device answers counts its samples; one it cannot answer, or does not answer in time, and a
// device without queries hide nothing.
TEST(GDX9OcclusionQueryTest, UnansweredQueriesHideNothing)
{
    const struct {
        const char* name;
        std::vector<D3D9Answer> answers;
        bool begins;
        int32_t samples;
    } cases[] = {
        {"answered", {}, true, 0},
        {"GetData fails", {{"GetData", "", D3DERR_DEVICELOST, -1}}, true, INT32_MAX},
        {"never answered", {{"GetData", "", S_FALSE, -1}}, true, INT32_MAX},
        {"no occlusion queries", {{"CreateQuery", "", D3DERR_NOTAVAILABLE, -1}}, false, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3D9Description description;
        description.answers = c.answers;
        Dx9StateOnDevice test(description);
        ASSERT_TRUE(test.initialized);
        EXPECT_EQ(test.state->beginQuery(false), c.begins);
        EXPECT_EQ(test.state->canQueryOcclusion(), c.begins);
        int32_t samples = -1;
        // A query never answered is given up on: the call returns.
        EXPECT_TRUE(test.state->endQuery(samples, false));
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(test.state->queriesIssued(), c.begins ? 1 : 0);
        EXPECT_EQ(test.state->queriesHidden(), c.samples == 0 ? 1 : 0);
    }
}

TEST(GDX9OcclusionQueryTest, QueriesSwitchWritesOffAndBack)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    test.state->setColorWriteMask(0xB);
    test.clearLog();
    ASSERT_TRUE(test.state->beginQuery(true));
    const std::vector<std::string> during = test.calls("SetRenderState");
    EXPECT_NE(std::find(during.begin(), during.end(), stateCall(D3DRS_ZWRITEENABLE, 0)), during.end());
    EXPECT_NE(std::find(during.begin(), during.end(), stateCall(D3DRS_COLORWRITEENABLE, 0)), during.end());
    EXPECT_FALSE(test.state->depthWrite);
    test.clearLog();
    int32_t samples = -1;
    ASSERT_TRUE(test.state->endQuery(samples, true));
    const std::vector<std::string> after = test.calls("SetRenderState");
    EXPECT_NE(std::find(after.begin(), after.end(), stateCall(D3DRS_ZWRITEENABLE, 1)), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), stateCall(D3DRS_COLORWRITEENABLE, 0xB)), after.end());
    EXPECT_TRUE(test.state->depthWrite);
    EXPECT_EQ(test.state->colorWriteMask, 0xBu);

    // The query goes before a reset and is made again on next use.
    test.state->releaseForReset();
    test.clearLog();
    EXPECT_TRUE(test.state->beginQuery(false));
    EXPECT_EQ(test.calls("CreateQuery").size(), 2u);
    EXPECT_TRUE(test.state->endQuery(samples, false));
}

}  // namespace
