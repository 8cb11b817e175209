#include "traversal/GFogState.h"

#include <gtest/gtest.h>

TEST(GFogState, InitRestoresTheDefaults)
{
    GFogState fog;
    fog.on = true;
    fog.rangeBased = true;
    fog.useClearColor = true;
    fog.mode = 3;
    fog.start = 5.0f;
    fog.end = 50.0f;
    fog.density = 0.2f;
    fog.color = {1.0f, 1.0f, 1.0f, 0.5f};
    fog.init();
    EXPECT_FALSE(fog.on || fog.rangeBased || fog.useClearColor);
    EXPECT_EQ(fog.mode, 1);
    EXPECT_EQ(fog.start, 0.0f);
    EXPECT_EQ(fog.end, 1.0f);
    EXPECT_EQ(fog.density, 1.0f);
    EXPECT_TRUE(fog.color.equals({0.0f, 0.0f, 0.0f, 1.0f}));
}
