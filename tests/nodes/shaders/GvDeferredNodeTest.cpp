/*
 * Loads small worlds whose DeferredNode has a missing, wrong or unloadable global shader, and
 * judges the result by the centre pixel and the reported messages. One device serves the four
 * cases, and the reporter is cleared before each load so that counts belong to a single case.
 */
#include "nodes/shaders/GvDeferredNode.h"

#include <gtest/gtest.h>

#include <string>

#include "support/WorldPlayer.h"

namespace {

constexpr const char* kRedBox =
    "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } }"
    " geometry Box { size 4 4 1 } }";

class DeferredWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override { player->setReporter(&reporter); }

    // Red is read from bits 16 to 23 and green from bits 8 to 15: 0xFF0000 passes with 255 and 0,
    // while white fails on its green of 255.
    bool centreIsRed()
    {
        const uint32_t value = centre();
        return ((value >> 16) & 0xFF) > 200 && ((value >> 8) & 0xFF) < 60;
    }
    size_t reports(const wchar_t* message) const { return reporter.count(message); }
};

// The global shader decides: no PackagedShader draws nothing in any frame; one that cannot load on OpenGL
// leaves the children to draw as a Group. Each reports once however many frames follow.
TEST_F(DeferredWorld, TheGlobalShaderDecidesWhetherTheChildrenDraw)
{
    struct Case {
        const char* shader;
        const wchar_t* message;
        bool drawn;
    };
    const Case cases[] = {
        {"ComposedShader { language \"GLSL\" }", L"DeferredNode: No PackagedShader node defined.", false},
        {"", L"DeferredNode: No PackagedShader node defined.", false},
        {"PackagedShader { url \"fx:x\" }", L"DeferredNode: Can not load global shader.", true},
        {"PackagedShader { url \"missing-effect.fx\" }", L"DeferredNode: Can not load global shader.", true},
    };
    ASSERT_TRUE(attachDevice(32, 32));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader);
        reporter.clear();
        // An empty string leaves the globalShader field out of the world altogether.
        const std::string shader = *c.shader != 0 ? std::string(" globalShader ") + c.shader : std::string();
        ASSERT_TRUE(load(std::string("Viewpoint { position 0 0 6 }\nDEF D DeferredNode {") + shader +
                         " children " + kRedBox + " }\n"));
        // With four frames, a message repeated per frame would count 4 instead of 1.
        ASSERT_TRUE(frames(4));
        EXPECT_EQ(centreIsRed(), c.drawn);
        EXPECT_EQ(reports(c.message), 1u);
        auto* node = named<GvDeferredNode>(L"D");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->globalState(), -1);
    }
}

}  // namespace
