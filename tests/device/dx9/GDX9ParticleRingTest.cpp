// Particle quads streamed through the Direct3D 9 render state's ring of dynamic buffers on the recording
// device: one fill and one draw per buffer, a full buffer drawn while the next one fills, discard locks,
// the quad index list, and a failing draw ending the frame's drawing.

#include "device/dx9/Dx9StateOnDevice.h"
#include "nodes/particlesystems/GvParticles.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GGvglRenderTraversal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr double kStart = 10.0;

struct ParticlesOnDx9 {
    explicit ParticlesOnDx9(const D3D9Description& description) : s(description, 64, 64)
    {
        services.reporter = &reporter;
        services.setLastFrameSeconds(0.04);
        s.device.setReporter(&reporter);
        render.browser = &services;
        render.initStacks();
        render.viewCulling = false;
        node().setBrowser(&services);
        node().generatorA().seed(7);
        node().generatorB().seed(11);
        node().sparkGenerator().seed(13);
        node().maxParticles.setValue(16400);
        node().creationRate.setValue(1.0e6f);
        // Small enough that all of them stay within the area a frame may cover.
        node().particleRadius.setValue(0.001f);
    }
    GvParticles& node() { return static_cast<GvParticles&>(*held); }
    int32_t frame(double t)
    {
        services.time = t;
        return node().doRender(render);
    }

    Dx9StateOnDevice s;
    testsupport::RecordingReporter reporter;
    RecordingBrowserServices services;
    GGvglRenderTraversal render{s.state.get()};
    GvNodeHandle held{new GvParticles};
};

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// 16400 quads: one full buffer of 65532 vertices (16383 quads, as far as 16-bit indices reach), then 68
// vertices in the next, each sized to its batch by doubling, made once as a dynamic write-only buffer in
// the default pool with its 16-bit quad list, filled once with discard and drawn in one call. Each frame
// takes the ring from its first buffer again: later frames make none.
TEST(Dx9ParticleRing, QuadsFillOneBufferThenTheNext)
{
    ParticlesOnDx9 p{D3D9Description{}};
    ASSERT_TRUE(p.s.initialized);
    p.frame(kStart);
    p.s.clearLog();
    EXPECT_EQ(p.frame(kStart + 0.04), 1);
    ASSERT_EQ(p.node().liveParticles(), 16400);

    const std::vector<std::string> creates = p.s.calls("CreateVertexBuffer");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_TRUE(has(creates[0], "length=1572768")) << creates[0];
    EXPECT_TRUE(has(creates[1], "length=6144")) << creates[1];
    for (const std::string& c : creates) {
        EXPECT_TRUE(has(c, "usage=0x208")) << c;
        EXPECT_TRUE(has(c, "fvf=0x142")) << c;
        EXPECT_TRUE(has(c, "pool=0")) << c;
    }
    const std::vector<std::string> indexes = p.s.calls("CreateIndexBuffer");
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_TRUE(has(indexes[0], "length=196596")) << indexes[0];
    EXPECT_TRUE(has(indexes[0], "format=101")) << indexes[0];
    EXPECT_TRUE(has(indexes[1], "length=768")) << indexes[1];

    std::vector<std::string> discards;
    for (const std::string& lock : p.s.calls("Lock"))
        if (has(lock, "flags=0x2000"))
            discards.push_back(lock);
    EXPECT_EQ(discards.size(), 2u);

    const std::vector<std::string> draws = p.s.calls("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_TRUE(has(draws[0], "vertexCount=65532")) << draws[0];
    EXPECT_TRUE(has(draws[0], "primitiveCount=32766")) << draws[0];
    EXPECT_TRUE(has(draws[1], "vertexCount=68")) << draws[1];
    EXPECT_TRUE(has(draws[1], "primitiveCount=34")) << draws[1];

    size_t made = 0;
    for (int32_t f = 2; f < 6; ++f) {
        p.s.clearLog();
        EXPECT_EQ(p.frame(kStart + 0.04 * f), 1);
        made += p.s.calls("CreateVertexBuffer").size();
        EXPECT_EQ(p.s.calls("DrawIndexedPrimitive").size(), 2u);
    }
    EXPECT_EQ(made, 0u);
}

// A failing draw is reported and ends the frame's drawing with 0; the buffer is made again the next frame.
TEST(Dx9ParticleRing, AFailingDrawEndsTheDrawingWithZero)
{
    D3D9Description description;
    description.answers = {{"DrawIndexedPrimitive", "", D3DERR_INVALIDCALL, 1}};
    ParticlesOnDx9 p{description};
    ASSERT_TRUE(p.s.initialized);
    p.frame(kStart);
    p.s.clearLog();
    EXPECT_EQ(p.frame(kStart + 0.04), 0);
    EXPECT_EQ(p.s.calls("DrawIndexedPrimitive").size(), 1u);
    const auto errors = p.reporter.texts(testsupport::Level::Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find(L"Error DrawIndexedPrimitive"), std::wstring::npos);

    p.s.clearLog();
    EXPECT_EQ(p.frame(kStart + 0.08), 1);
    EXPECT_EQ(p.s.calls("CreateVertexBuffer").size(), 2u);
    EXPECT_EQ(p.s.calls("DrawIndexedPrimitive").size(), 2u);
}

}  // namespace
