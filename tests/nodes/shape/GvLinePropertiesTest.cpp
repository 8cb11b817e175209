/*
 * Checks that line properties turn their fields into a line type and width, send both to the
 * render state and register themselves on the traversal as current and applied. A second, separate
 * test covers the field defaults of GvMaterialKey.
 */
#include "nodes/shape/GvLineProperties.h"

#include <gtest/gtest.h>

#include "nodes/shape/GvMaterialKey.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"
#include "vrml/GvFieldTable.h"

namespace {

TEST(GvLineProperties, ApplySendsThePatternAndBecomesTheCurrentLineProperties)
{
    struct Case {
        bool applied;
        int32_t linetype;
        float scale;
        int32_t wantType;
        float wantWidth;
    };
    // The width is 1 plus the scale factor, so 2.0 gives 3.0 and a factor of 0 still gives a line
    // of width 1. With applied off, type and factor are ignored: 3 and 2.0 become type 0 and width
    // 1.
    const Case cases[] = {
        {true, 1, 0.0f, 1, 1.0f},
        {true, 3, 2.0f, 3, 3.0f},
        {true, 2, 1.5f, 2, 2.5f},
        {false, 3, 2.0f, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.applied << " " << c.linetype << " " << c.scale);
        GvNodeHandle hold(new GvLineProperties);
        auto& node = static_cast<GvLineProperties&>(*hold);
        node.applied.setValue(c.applied);
        node.linetype.setValue(c.linetype);
        node.linewidthScaleFactor.setValue(c.scale);
        EXPECT_EQ(node.lineType(), c.wantType);
        EXPECT_FLOAT_EQ(node.lineWidth(), c.wantWidth);

        RecordingRenderState state;
        GglRenderTraversal traversal(&state);
        EXPECT_EQ(node.apply(traversal), 0);
        EXPECT_EQ(state.lineStipplePattern, c.wantType);
        EXPECT_FLOAT_EQ(state.lineWidth, c.wantWidth);
        EXPECT_EQ(traversal.currentLineProperties, &node);
        EXPECT_TRUE(traversal.linePropertiesApplied);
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
