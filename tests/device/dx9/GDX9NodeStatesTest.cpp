// What nodes send through the Direct3D 9 render state to the recording device: a multi-texture's stage
// records with their bump values, and the coordinate generators' index modes.

#include "device/dx9/Dx9StateOnDevice.h"
#include "geometry/ShellTestSupport.h"
#include "nodes/texturing/GvBumpTransform.h"
#include "nodes/texturing/GvMultiTexture.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "nodes/texturing/GvTextureCoordGen.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace {

std::string stageState(int32_t stage, int32_t type, uint32_t value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "stage=%d, type=%d, value=0x%x", stage, type, value);
    return text;
}

bool sent(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class Dx9NodeStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.initialized);
        camera.setEyeTargetUp({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
        camera.updateMatrices();
        traversal.viewCamera = &camera;
        s.clearLog();
    }

    Dx9StateOnDevice s;
    GCamera camera;
    GGvglRenderTraversal traversal{s.state.get()};
};

TEST_F(Dx9NodeStates, MultiTextureBumpUnitsSendTheirRecords)
{
    GvNodeHandle node(new GvMultiTexture);
    auto& multi = static_cast<GvMultiTexture&>(*node);
    for (int i = 0; i < 2; ++i)
        multi.texture.append(new GvPixelTexture);
    multi.mode.setValues(2, std::vector<const wchar_t*>{L"BUMPENVMAP", L"BUMPENVMAPLUMINANCE"}.data());
    auto* bump = new GvBumpTransform;
    bump->s.setValue(2.0f, 3.0f);
    bump->l.setValue(4.0f, 5.0f);
    multi.bumpTransform.append(nullptr);
    multi.bumpTransform.append(bump);
    EXPECT_NE(multi.apply(traversal) & GvMultiTexture::kResultTakesUnits, 0);

    const std::vector<std::string> calls = s.calls("SetTextureStageState");
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    // Unit 0 has no bump transform: the identity; unit 1 its matrix, scale and offset.
    struct Case {
        int32_t stage, type;
        uint32_t value;
    };
    for (const Case& c : {Case{0, D3DTSS_COLOROP, 22}, Case{0, 7, bits(1.0f)}, Case{0, 10, bits(1.0f)},
                          Case{1, D3DTSS_COLOROP, 23}, Case{1, 7, bits(2.0f)}, Case{1, 8, bits(3.0f)},
                          Case{1, 22, bits(4.0f)}, Case{1, 23, bits(5.0f)}})
        EXPECT_TRUE(sent(calls, stageState(c.stage, c.type, c.value))) << stageState(c.stage, c.type, c.value);
    EXPECT_EQ(s.state->textureUnit, 0);
}

TEST_F(Dx9NodeStates, GeneratorsSetIndexModesOrFallBackToSoftware)
{
    GvNodeHandle node(new GvTextureCoordGen);
    auto& generator = static_cast<GvTexCoordGenNode&>(*node);
    shelltest::HeldShell shell =
        shelltest::makeShell({{0, 0, 0.25f}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 0, 1, 2, 3, 0, 2, 3});
    shell->update();
    const std::vector<Point3<float>> normals(4, Point3<float>{0, 0, 1});
    shell->setNormals(4, normals.data(), false);

    struct Case {
        const wchar_t* mode;
        int32_t answer;
        uint32_t indexMode;
    };
    for (const Case& c : {Case{L"CAMERASPACEREFLECTIONVECTOR3", 11, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
                          Case{L"CAMERASPACEPOSITION", 3, D3DTSS_TCI_CAMERASPACEPOSITION},
                          Case{L"GLSPHERE", 3, D3DTSS_TCI_SPHEREMAP}}) {
        s.clearLog();
        generator.mode.setValue(c.mode);
        EXPECT_EQ(generator.generate(traversal, *shell, 2), c.answer);
        EXPECT_EQ(s.calls("SetTextureStageState"),
                  std::vector<std::string>{stageState(2, D3DTSS_TEXCOORDINDEX, 2 | c.indexMode)});
        EXPECT_EQ(s.state->texGenMask(), 4u);
        generator.disable(traversal, 2);
        EXPECT_EQ(s.calls("SetTextureStageState").back(), stageState(2, D3DTSS_TEXCOORDINDEX, 2));
        EXPECT_EQ(s.state->texGenMask(), 0u);
    }

    // A mode the device has no index for is computed into the shell.
    s.clearLog();
    generator.mode.setValue(L"SPHERE-LOCAL");
    EXPECT_EQ(generator.generate(traversal, *shell, 2), 8);
    EXPECT_TRUE(s.calls("SetTextureStageState").empty());
    EXPECT_EQ(shell->getTexCoords(2, true).getCount(), 4);
}

}  // namespace
