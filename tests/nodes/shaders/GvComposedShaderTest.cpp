#include "nodes/shaders/GvComposedShader.h"

#include <gtest/gtest.h>

#include <string>

#include "nodes/shaders/GvShaderPart.h"
#include "support/WorldPlayer.h"

namespace {

constexpr const char* kVertex = "\"glsl:void main(){gl_Position=ftransform();}\"";
constexpr const char* kGreen = "\"glsl:uniform vec3 c;void main(){gl_FragColor=vec4(c,1.0);}\"";

// A red box whose appearance holds the composed shader written in body.
std::string boxWith(const std::string& shader)
{
    return "Viewpoint { position 0 0 6 }\nNavigationInfo { headlight FALSE }\n"
           "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 }"
           " shaders [ " + shader + " ] } geometry Box { size 4 4 1 } }\n";
}

std::string composed(const std::string& language, const std::string& vertexType, const std::string& fragment)
{
    return "DEF CS ComposedShader { language \"" + language + "\" field SFColor c 0 1 0 parts [ ShaderPart { type \"" +
           vertexType + "\" url " + kVertex + " } ShaderPart { type \"FRAGMENT\" url " + fragment + " } ] }";
}

class ComposedShaderWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override { player->setReporter(&reporter); }
    bool reported(const wchar_t* part) { return anyText(reporter.warnings(), part) || anyText(reporter.errors(), part); }
    uint32_t green() { return (centre() >> 8) & 0xFF; }
    uint32_t red() { return (centre() >> 16) & 0xFF; }
};

// Two GLSL parts link once into a program that draws in the declared colour and sends both events.
TEST_F(ComposedShaderWorld, VertexAndFragmentPartsLinkOnceAndDrawTheUniform)
{
    ASSERT_TRUE(attachDevice(32, 32));
    ASSERT_TRUE(load(boxWith(composed("GLSL", "VERTEX", kGreen))));
    ASSERT_TRUE(frames());
    auto* shader = named<GvComposedShader>(L"CS");
    ASSERT_NE(shader, nullptr);
    GShader* linked = shader->program();
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(out(L"CS", L"isSelected"), L"TRUE");
    EXPECT_EQ(out(L"CS", L"isValid"), L"TRUE");
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(shader->program(), linked) << "linked once";
    EXPECT_GT(green(), 200u);
    EXPECT_LT(red(), 60u);
}

// Shaders the render state does not take, or that never make a working program, leave the material's
// colour: a lower-case language is taken by no appearance, a geometry part gives its url up, and a
// program that failed to link is not used.
TEST_F(ComposedShaderWorld, ShadersThatDoNotRunLeaveTheMaterial)
{
    struct Case {
        const char* what;
        std::string shader;
        const wchar_t* message;
    };
    // Compiles, but the function it calls exists nowhere.
    const std::string unresolved = "\"glsl:void missing();void main(){missing();gl_FragColor=vec4(0.0,1.0,0.0,1.0);}\"";
    const Case cases[] = {
        {"lower-case language", composed("glsl", "VERTEX", kGreen), nullptr},
        {"geometry part", composed("GLSL", "GEOMETRY", kGreen), L"Can't load any URL"},
        {"link failure", composed("GLSL", "VERTEX", unresolved), L"Error linking GL shader"},
    };
    ASSERT_TRUE(attachDevice(32, 32));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reporter.clear();
        ASSERT_TRUE(load(boxWith(c.shader)));
        ASSERT_TRUE(frames(2));
        EXPECT_GT(red(), 200u);
        EXPECT_LT(green(), 60u);
        if (c.message != nullptr) {
            EXPECT_TRUE(reported(c.message));
        }
    }
}

TEST(GvComposedShaderTest, PartsAreListedOnceAndKeyedByDigest)
{
    GvNodeHandle held(new GvComposedShader);
    auto& shader = static_cast<GvComposedShader&>(*held);
    GString key;
    EXPECT_FALSE(shader.appendSourceKey(key));
    EXPECT_EQ(key.length(), 16);

    GvNodeHandle part(new GvShaderPart);
    EXPECT_TRUE(shader.addChild(part.get()));
    EXPECT_TRUE(shader.addChild(part.get()));
    EXPECT_EQ(shader.parts.getCount(), 1);
}

}  // namespace
