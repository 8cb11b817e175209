#include "nodes/shape/GvLineProperties.h"

#include <gtest/gtest.h>

#include "nodes/shape/GvMaterialKey.h"
#include "vrml/GvFieldTable.h"

namespace {

TEST(GvLineProperties, PatternFollowsAppliedTypeAndScale)
{
    struct Case {
        bool applied;
        int32_t linetype;
        float scale;
        int32_t wantType;
        float wantWidth;
    };
    const Case cases[] = {
        {true, 1, 0.0f, 1, 1.0f},
        {true, 3, 2.0f, 3, 3.0f},
        {false, 3, 2.0f, 0, 1.0f},
    };
    for (const Case& c : cases) {
        GvNodeHandle hold(new GvLineProperties);
        auto& node = static_cast<GvLineProperties&>(*hold);
        node.applied.setValue(c.applied);
        node.linetype.setValue(c.linetype);
        node.linewidthScaleFactor.setValue(c.scale);
        EXPECT_EQ(node.lineType(), c.wantType) << c.applied << " " << c.linetype;
        EXPECT_FLOAT_EQ(node.lineWidth(), c.wantWidth) << c.applied << " " << c.scale;
    }
}

TEST(GvMaterialKey, DefaultsAreKeyedRgb)
{
    GvNodeHandle hold(new GvMaterialKey);
    auto& node = static_cast<GvMaterialKey&>(*hold);
    EXPECT_TRUE(node.isKeyed.getValue());
    EXPECT_TRUE(node.isRGB.getValue());
    EXPECT_NE(node.getFieldByName(L"highThreshold"), nullptr);
}

}  // namespace
