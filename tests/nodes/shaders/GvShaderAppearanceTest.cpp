/*
 * Draws one box per world and reads its centre to tell whether a shader program or the plain
 * material coloured it. The material is red and the programs are green, so a single pixel shows
 * which side won. Worlds are built as text from shared fragments, loaded over one device and drawn
 * for two frames before the pixel is read.
 */
#include "nodes/shaders/GvShaderAppearance.h"

#include <gtest/gtest.h>

#include <string>

#include "nodes/lighting/GvDirectionalLight.h"
#include "support/WorldPlayer.h"

namespace {

constexpr const char* kVertexNode = "VertexShader { url \"glsl:void main(){gl_Position=ftransform();}\" }";
// The green comes from the declared field c and not from the source text, so a green pixel also
// proves that the field value reached the uniform.
constexpr const char* kGreenNode =
    "FragmentShader { field SFColor c 0 1 0 url \"glsl:uniform vec3 c;void main(){gl_FragColor=vec4(c,1.0);}\" }";
// With no diffuse colour and the headlight off, the plain look is pure red whatever the angle of
// the face.
constexpr const char* kRedMaterial = "material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 }";

std::string boxWithAppearance(const std::string& appearance)
{
    return "Viewpoint { position 0 0 6 }\nNavigationInfo { headlight FALSE }\n"
           "Shape { appearance " + appearance + " geometry Box { size 4 4 1 } }\n";
}

class ShaderAppearanceWorld : public testsupport::WorldPlayer {
protected:
    // Set before the test body loads a world, so messages raised while loading are recorded too.
    void SetUp() override { player->setReporter(&reporter); }
    // The centre's colour after two frames: 'g' green, 'r' red, '?' anything else.
    char centreAfterFrames(const std::string& world)
    {
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns char. After a failure the pixel is still read and compared.
        EXPECT_TRUE(load(world));
        EXPECT_TRUE(frames(2));
        const uint32_t value = centre();
        const uint32_t r = (value >> 16) & 0xFF;
        const uint32_t g = (value >> 8) & 0xFF;
        // Both channels are tested, so mixtures are neither: yellow (255, 255) and white both give
        // '?'.
        if (g > 200 && r < 60)
            return 'g';
        if (r > 200 && g < 60)
            return 'r';
        return '?';
    }
};

// Which side wins: the linked program's uniform colour, or the plain appearance's material.
TEST_F(ShaderAppearanceWorld, TheProgramDrawsWhenItsShadersWorkElseTheMaterial)
{
    // One row per way to attach shaders, with the colour letter that centreAfterFrames must
    // return.
    struct Case {
        const char* what;
        std::string appearance;
        char expected;
    };
    // Calls a function that is not declared, so compilation fails and the red material has to
    // show.
    const std::string failing = "FragmentShader { url \"glsl:void main(){ undeclared(); }\" }";
    // Nearly opaque: over the black background it still reads green, where the plain look would be white.
    const std::string seeThrough =
        "FragmentShader { field SFColor c 0 1 0 url \"glsl:uniform vec3 c;void main(){gl_FragColor=vec4(c,0.9);}\" }";
    // Red is expected only where a fragment shader fails or no shader appearance is given. In the
    // row with two composed shaders the lower-case "glsl" is passed over and the "GLSL" one draws.
    // The transparent row blends to about 0.9 * 255 = 230 over black, still above the limit of
    // 200.
    const Case cases[] = {
        {"both shaders", std::string("ShaderAppearance { ") + kRedMaterial + " vertexShader " + kVertexNode +
                             " fragmentShader " + kGreenNode + " }", 'g'},
        {"fragment shader alone", std::string("ShaderAppearance { ") + kRedMaterial + " fragmentShader " + kGreenNode +
                                      " }", 'g'},
        {"fragment shader that fails", std::string("ShaderAppearance { ") + kRedMaterial + " vertexShader " +
                                           kVertexNode + " fragmentShader " + failing + " }", 'r'},
        {"multi without shader appearances", std::string("MultiShaderAppearance { ") + kRedMaterial + " }", 'r'},
        {"multi with one", std::string("MultiShaderAppearance { ") + kRedMaterial +
                               " shaderAppearance ShaderAppearance { fragmentShader " + kGreenNode + " } }", 'g'},
        {"appearance with a lower-case language first",
         std::string("Appearance { ") + kRedMaterial +
             " shaders [ ComposedShader { language \"glsl\" } ComposedShader { language \"GLSL\" field SFColor c 0 1 0"
             " parts ShaderPart { type \"FRAGMENT\" url \"glsl:uniform vec3 c;void main(){gl_FragColor=vec4(c,1.0);}\" }"
             " } ] }", 'g'},
        {"transparent, drawn in the transparent pass", std::string("ShaderAppearance { transparent TRUE ") +
                                                           kRedMaterial + " vertexShader " + kVertexNode +
                                                           " fragmentShader " + seeThrough + " }", 'g'},
        {"appearance with a vertex and a fragment shader",
         std::string("Appearance { ") + kRedMaterial + " shaders [ " + kVertexNode + " " + kGreenNode + " ] }", 'g'},
        {"appearance with the fragment shader first",
         std::string("Appearance { ") + kRedMaterial + " shaders [ " + kGreenNode + " " + kVertexNode + " ] }", 'g'},
        {"appearance whose fragment shader fails",
         std::string("Appearance { ") + kRedMaterial + " shaders [ " + kVertexNode + " " + failing + " ] }", 'r'},
    };
    ASSERT_TRUE(attachDevice(32, 32));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(centreAfterFrames(boxWithAppearance(c.appearance)), c.expected);
    }
}

// A node of another type in a shader field goes with one message; the shape draws with what is left.
TEST_F(ShaderAppearanceWorld, AMaterialInTheFragmentShaderFieldIsRemoved)
{
    ASSERT_TRUE(attachDevice(32, 32));
    EXPECT_EQ(centreAfterFrames(boxWithAppearance(std::string("DEF SA ShaderAppearance { ") + kRedMaterial +
                                        " fragmentShader Material { } }")),
              'r');
    // Matched as a part of the recorded text, so whatever the reporter adds around the message
    // does not matter.
    const std::wstring message = L"ShaderAppearance: field fragmentShader must contain a FragmentShader node";
    // Two frames are drawn, so a complaint made on every frame would count 2.
    int32_t count = 0;
    for (const std::wstring& text : reporter.errors())
        count += text.find(message) != std::wstring::npos ? 1 : 0;
    EXPECT_EQ(count, 1);
    auto* appearance = named<GvShaderAppearance>(L"SA");
    ASSERT_NE(appearance, nullptr);
    // The field itself is emptied, not merely ignored while drawing.
    EXPECT_EQ(appearance->fragmentShader.getValue(), nullptr);
}

// Light nodes of a node field reach the program as the light records of their index: light 0's colour
// and light 1's "on" (FALSE here, else the centre turns yellow) colour the box.
TEST_F(ShaderAppearanceWorld, LightsOfANodeFieldAreTheProgramsLightsByIndex)
{
    // Red is lights[1].on and green is lights[0].diffuseColor.g times lights[0].on. With light 1
    // off and light 0 on by default this gives 0 and 1 * 1, hence 'g'. If the two lights were
    // swapped, the green factor would be multiplied by 0.
    const std::string fragment =
        "FragmentShader { field MFNode lights [ DEF L0 DirectionalLight { color 0 1 0 }"
        " DirectionalLight { on FALSE } ]"
        " url \"glsl:struct Light { float on; vec3 diffuseColor; }; uniform Light lights[2];"
        "void main(){gl_FragColor=vec4(lights[1].on,lights[0].diffuseColor.g*lights[0].on,0.0,1.0);}\" }";
    ASSERT_TRUE(attachDevice(32, 32));
    EXPECT_EQ(centreAfterFrames(boxWithAppearance(std::string("ShaderAppearance { ") + kRedMaterial +
                                                  " vertexShader " + kVertexNode + " fragmentShader " + fragment +
                                                  " }")),
              'g');
    // The light is found by name although it exists only inside the shader's declared field.
    auto* light = named<GvDirectionalLight>(L"L0");
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->usedByShader);
}

}  // namespace
