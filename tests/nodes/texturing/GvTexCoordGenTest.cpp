// The texture-coordinate generators: the software modes into a shell's set, the device paths on a
// recording render state (OpenGL generation, another back end handed the mode word), and the tangent sets with their set
// numbers checked.

#include "nodes/texturing/GvTexCoordGenNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/GNoise.h"
#include "geometry/ShellTestSupport.h"
#include "nodes/texturing/GvTextureCoordGen.h"
#include "nodes/texturing/GvTextureCoordinateGenerator.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

using P3 = Point3<float>;
using shelltest::HeldShell;

// Two triangles on the z axis (vertex 0 at x = y = 0), their normals given.
HeldShell shellWithNormals(const P3& normal)
{
    HeldShell shell = shelltest::makeShell({{0, 0, 0.25f}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 0, 1, 2, 3, 0, 2, 3});
    shell->update();
    const std::vector<P3> normals(4, normal);
    shell->setNormals(4, normals.data(), false);
    return shell;
}

class TexCoordGen : public ::testing::Test {
protected:
    // A camera looking down -z: view space keeps the model's axes.
    TexCoordGen()
    {
        camera.setEyeTargetUp({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
        camera.updateMatrices();
        traversal.viewCamera = &camera;
    }

    int32_t run(GvTexCoordGenNode& generator, GShell& shell, int32_t set = 0)
    {
        return generator.generate(traversal, shell, set);
    }

    GCamera camera;
    RecordingRenderState state;
    GGvglRenderTraversal traversal{&state};
    GvNodeHandle coordGenNode{new GvTextureCoordGen};
    GvNodeHandle generatorNode{new GvTextureCoordinateGenerator};
    GvTexCoordGenNode& coordGen = static_cast<GvTexCoordGenNode&>(*coordGenNode);
    GvTexCoordGenNode& generator = static_cast<GvTexCoordGenNode&>(*generatorNode);
};

TEST_F(TexCoordGen, SoftwareModesComputeTheSet)
{
    struct Case {
        const wchar_t* mode;
        P3 normal;
        int32_t result;
        P3 first;
    };
    const Case cases[] = {
        {L"SPHERE", {0, 0, 1}, 10, {0.5f, 0.5f, 0}},
        {L"SPHERE-LOCAL", {1, 0, 0}, 8, {0, 0.5f, 0}},
        {L"CYLINDER", {0, 0, 1}, 12, {0.5f, 0.75f, 0}},
        {L"BOX", {0, 0, 1}, 12, {0.5f, 0.5f, 0.625f}},
        {L"OBJECTSPACEPOSITION3", {0, 0, 1}, 4, {0, 0, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.mode).size());
        HeldShell shell = shellWithNormals(c.normal);
        generator.mode.setValue(c.mode);
        EXPECT_EQ(run(generator, *shell), c.result);
        const PointArray& set = shell->texCoords[0];
        ASSERT_GE(set.getCount(), 4);
        EXPECT_NEAR(set[0].x, c.first.x, 1e-5f);
        EXPECT_NEAR(set[0].y, c.first.y, 1e-5f);
        EXPECT_NEAR(set[0].z, c.first.z, 1e-5f);
    }
    HeldShell shell = shellWithNormals({0, 0, 1});
    generator.mode.setValue(L"FOO");
    EXPECT_EQ(run(generator, *shell), -1);
}

TEST_F(TexCoordGen, NoiseScalesByItsParameters)
{
    HeldShell shell = shellWithNormals({0, 0, 1});
    generator.mode.setValue(L"NOISE");
    const float values[] = {2.0f, 3.0f};
    generator.parameter.setValues(2, values);
    EXPECT_EQ(run(generator, *shell), 4);
    const P3 p{1, 1, 0};
    const float g = gradientNoise3({p.x * 2.0f, p.y * 3.0f, 0.0f});
    EXPECT_FLOAT_EQ(shell->texCoords[0][2].x, g);
    // Vertex 0's z (0.25) is scaled by 0.
    EXPECT_FLOAT_EQ(shell->texCoords[0][0].x, gradientNoise3({0, 0, 0}));
}

TEST_F(TexCoordGen, TangentsGoToTheSetAndBinormalsToTheNextOneOrTheNamedOne)
{
    HeldShell shell = shellWithNormals({0, 0, 1});
    const std::vector<P3> st = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    shell->setTexCoords2(0, 4, st.data());
    coordGen.mode.setValue(L"TANGENT");
    EXPECT_EQ(run(coordGen, *shell, 1), 4);
    EXPECT_EQ(shell->texCoords[1].getCount(), 4);
    EXPECT_EQ(shell->texCoords[2].getCount(), 4);
    EXPECT_NE(shell->attributes & GShell::kAttributeTangents, 0u);

    // Set numbers outside the shell's eight, or a source set it lacks, generate nothing.
    struct Case {
        std::vector<float> parameter;
    };
    for (const Case& c : {Case{{9.0f}}, Case{{5.0f}}, Case{{0.0f, 12.0f}}, Case{{-1.0f}}}) {
        coordGen.parameter.setValues(static_cast<int32_t>(c.parameter.size()), c.parameter.data());
        HeldShell fresh = shellWithNormals({0, 0, 1});
        fresh->setTexCoords2(0, 4, st.data());
        EXPECT_EQ(run(coordGen, *fresh, 1), 0) << c.parameter[0];
        EXPECT_EQ(fresh->texCoords[3].getCount(), 0);
    }
}

TEST_F(TexCoordGen, OpenGlGeneratesThePlanesItHasFourValuesFor)
{
    state.generatesTexCoords = true;
    HeldShell shell = shellWithNormals({0, 0, 1});
    generator.mode.setValue(L"OBJECTPLANE");
    std::vector<float> values(8, 1.0f);
    generator.parameter.setValues(8, values.data());
    EXPECT_EQ(run(generator, *shell, 1), 5);
    EXPECT_EQ(state.calls.back(), "setTexGen 1 3 1");
    EXPECT_EQ(state.texGenMask(), 2u);

    generator.disable(traversal, 1);
    EXPECT_EQ(state.texGenMask(), 0u);
    state.calls.clear();
    generator.parameter.setValues(3, values.data());
    EXPECT_EQ(run(generator, *shell, 1), 5);
    EXPECT_TRUE(state.calls.empty());
    EXPECT_EQ(state.texGenMask(), 0u);

    EXPECT_EQ(run(generator, *shell, state.textureUnitCount()), 0);

    // Reflection maps need the extension; without it the word is unknown to the software path too.
    generator.mode.setValue(L"REFLECTION");
    EXPECT_EQ(run(generator, *shell, 0), -1);
    state.generatesReflectionMaps = true;
    EXPECT_EQ(run(generator, *shell, 0), 11);
    EXPECT_EQ(state.texGenMask(), 1u);
    generator.disable(traversal, 0);
    EXPECT_EQ(state.texGenMask(), 0u);

    state.generatesTexCoords = false;
    generator.mode.setValue(L"OFF");
    EXPECT_EQ(run(generator, *shell, 0), -1);
}

TEST_F(TexCoordGen, AnotherBackEndGetsTheWordAndItsRefusalLeavesTheSoftwarePath)
{
    state.generatesTexCoords = true;
    state.kindAnswer = 6;
    HeldShell shell = shellWithNormals({0, 0, 1});
    coordGen.mode.setValue(L"SPHERE-LOCAL");
    EXPECT_EQ(run(coordGen, *shell, 2), 8);
    EXPECT_EQ(state.calls, (std::vector<std::string>{"generateTexCoords 2 SPHERE-LOCAL 0"}));
    EXPECT_EQ(shell->getTexCoords(2, true).getCount(), 4);

    state.generateAnswer = 11;
    state.calls.clear();
    coordGen.mode.setValue(L"CAMERASPACEREFLECTIONVECTOR3");
    EXPECT_EQ(run(coordGen, *shell, 2), 11);
    coordGen.disable(traversal, 2);
    EXPECT_EQ(state.calls, (std::vector<std::string>{"generateTexCoords 2 CAMERASPACEREFLECTIONVECTOR3 0",
                                                     "stopTexCoordGeneration 2"}));
}

}  // namespace
