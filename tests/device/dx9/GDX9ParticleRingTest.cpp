// Particle quads streamed through the Direct3D 9 render state's ring of dynamic buffers on the recording
// device: full buffers drawn while the next one fills, discard locks, the shared quad index list, and a
// failing draw ending the frame's drawing.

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
        node().maxParticles.setValue(1100);
        node().creationRate.setValue(100000.0f);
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

// 1100 quads: one full buffer of 4080 vertices (2040 triangles), then 320 vertices in the next; each made
// once as a dynamic write-only buffer in the default pool with the 16-bit quad list, locked with discard.
TEST(Dx9ParticleRing, QuadsFillOneBufferThenTheNext)
{
    ParticlesOnDx9 p{D3D9Description{}};
    ASSERT_TRUE(p.s.initialized);
    p.frame(kStart);
    p.s.clearLog();
    EXPECT_EQ(p.frame(kStart + 0.04), 1);
    ASSERT_EQ(p.node().liveParticles(), 1100);

    const std::vector<std::string> creates = p.s.calls("CreateVertexBuffer");
    ASSERT_EQ(creates.size(), 2u);
    for (const std::string& c : creates) {
        EXPECT_TRUE(has(c, "length=97920")) << c;
        EXPECT_TRUE(has(c, "usage=0x208")) << c;
        EXPECT_TRUE(has(c, "fvf=0x142")) << c;
        EXPECT_TRUE(has(c, "pool=0")) << c;
    }
    const std::vector<std::string> indexes = p.s.calls("CreateIndexBuffer");
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_TRUE(has(indexes[0], "length=12240")) << indexes[0];
    EXPECT_TRUE(has(indexes[0], "format=101")) << indexes[0];

    std::vector<std::string> discards;
    for (const std::string& lock : p.s.calls("Lock"))
        if (has(lock, "flags=0x2000"))
            discards.push_back(lock);
    EXPECT_EQ(discards.size(), 2u);

    const std::vector<std::string> draws = p.s.calls("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_TRUE(has(draws[0], "vertexCount=4080")) << draws[0];
    EXPECT_TRUE(has(draws[0], "primitiveCount=2040")) << draws[0];
    EXPECT_TRUE(has(draws[1], "vertexCount=320")) << draws[1];
    EXPECT_TRUE(has(draws[1], "primitiveCount=160")) << draws[1];

    // Each frame starts on the buffer the last one ended on, so the ring grows to ten buffers and no more.
    size_t made = 0;
    for (int32_t f = 2; f < 14; ++f) {
        p.s.clearLog();
        EXPECT_EQ(p.frame(kStart + 0.04 * f), 1);
        made += p.s.calls("CreateVertexBuffer").size();
    }
    EXPECT_EQ(made, 8u);
    EXPECT_TRUE(p.s.calls("CreateVertexBuffer").empty());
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
