#include "nodes/shape/GvMaterial2D.h"

#include <gtest/gtest.h>

#include "traversal/RecordingRenderState.h"

namespace {

TEST(GvMaterial2D, TransparencyDecidesMarksAndColour)
{
    struct Case {
        float transparency;
        int32_t wantMarks;
        bool coloured;
    };
    const Case cases[] = {
        {0.0f, 0, true},
        {0.5f, GvMaterial::kTransparent, true},
        {0.9995f, GvMaterial::kTransparent | GvMaterial::kInvisible, false},
        {1.0f, GvMaterial::kTransparent | GvMaterial::kInvisible, false},
    };
    for (const Case& c : cases) {
        GvNodeHandle hold(new GvMaterial2D);
        auto& node = static_cast<GvMaterial2D&>(*hold);
        node.transparency.setValue(c.transparency);
        RecordingRenderState renderState;
        renderState.setColor(0.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(node.apply(renderState, 0), c.wantMarks) << c.transparency;
        EXPECT_FLOAT_EQ(renderState.currentColor.x, c.coloured ? 0.8f : 0.0f) << c.transparency;
    }
}

TEST(GvMaterial2D, TableHoldsOnlyTheFlatColourFields)
{
    GvNodeHandle hold(new GvMaterial2D);
    EXPECT_NE(hold->getFieldByName(L"emissiveColor"), nullptr);
    EXPECT_NE(hold->getFieldByName(L"lineProps"), nullptr);
    EXPECT_EQ(hold->getFieldByName(L"diffuseColor"), nullptr);
    EXPECT_EQ(static_cast<GvMaterial2D&>(*hold).getLineProperties(), nullptr);
}

}  // namespace
