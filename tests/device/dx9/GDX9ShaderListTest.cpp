#include "Dx9StateOnDevice.h"

#include "device/dx9/GDX9FXShader.h"
#include "device/dx9/GDX9FragmentShader.h"
#include "device/dx9/GDX9Texture.h"
#include "device/dx9/GDX9VertexShader.h"
#include "traversal/GSetStateParameter.h"
#include "traversal/GTextureHandle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kVertexText = "float4 main(float4 p : POSITION) : POSITION { return p; }";
constexpr const char* kPixelText = "float4 colour; float4 main() : COLOR { return colour; }";
constexpr const char* kEffectText = R"(
float4 colour = {1, 0, 0, 1};
float4 pixelMain() : COLOR { return colour; }
technique Main { pass p0 { PixelShader = compile ps_2_0 pixelMain(); } }
)";

template <class Shader>
Shader* compiled(GDX9RenderState& state, const char* text)
{
    auto* shader = new Shader();
    EXPECT_EQ(shader->compile(state, 8, nullptr, text, uint32_t(std::char_traits<char>::length(text)), nullptr,
                              nullptr),
              D3D_OK);
    state.addShader(shader);
    return shader;
}

GDX9FXShader* compiledEffect(GDX9RenderState& state, const wchar_t* name)
{
    auto* effect = new GDX9FXShader();
    EXPECT_EQ(effect->compile(state, nullptr, kEffectText, uint32_t(std::char_traits<char>::length(kEffectText)),
                              nullptr, nullptr),
              D3D_OK);
    effect->name = name;
    state.addEffect(effect);
    return effect;
}

TEST(GDX9ShaderListTest, ACurrentEffectRunsWithNoProgramBoundAndProgramsBindOnce)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    GDX9RenderState& state = *test.state;
    auto* vertex = compiled<GDX9VertexShader>(state, kVertexText);
    auto* pixel = compiled<GDX9FragmentShader>(state, kPixelText);
    EXPECT_EQ(vertex->refCount, 1);
    GDX9FXShader* effect = compiledEffect(state, L"flat.fx");
    EXPECT_EQ(state.findEffect(L"flat.fx"), effect);
    EXPECT_EQ(state.findEffect(L"other.fx"), nullptr);

    test.clearLog();
    EXPECT_TRUE(state.useVertexShader(vertex));
    EXPECT_TRUE(state.usePixelShader(pixel));
    EXPECT_TRUE(state.useVertexShader(vertex));
    EXPECT_EQ(test.calls("SetVertexShader").size(), 1u);
    EXPECT_EQ(state.currentVertexShader(), vertex);
    EXPECT_EQ(state.currentPixelShader(), pixel);

    state.frameNumber = 41;
    test.clearLog();
    state.setCurrentEffect(effect);
    EXPECT_EQ(state.currentEffect(), effect);
    EXPECT_EQ(effect->lastUsedFrame, 41);
    EXPECT_EQ(state.currentVertexShader(), nullptr);
    EXPECT_EQ(state.currentPixelShader(), nullptr);
    EXPECT_EQ(test.calls("SetVertexShader").size(), 1u);
    EXPECT_EQ(test.calls("SetPixelShader").size(), 1u);
    // The program bound before the effect binds again afterwards.
    state.clearCurrentEffect();
    EXPECT_EQ(state.currentEffect(), nullptr);
    test.clearLog();
    state.clearCurrentEffect();
    EXPECT_TRUE(test.calls("SetVertexShader").empty());
    EXPECT_TRUE(state.useVertexShader(vertex));
    EXPECT_EQ(test.calls("SetVertexShader").size(), 1u);
}

struct CountingSetter final : GSetStateParameter {
    void setStateParameter(int32_t, int32_t, GShaderParameters&) override { ++written; }
    int32_t written = 0;
};

TEST(GDX9ShaderListTest, AnOverrideProgramStaysBoundUntilRemovedOrShadersAreCleared)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    GDX9RenderState& state = *test.state;
    auto* receiver = compiled<GDX9VertexShader>(state, kVertexText);
    auto* own = compiled<GDX9VertexShader>(state, "float4x4 worldViewProjection : register(c4);\n"
                                                  "float4 main(float4 p : POSITION) : POSITION"
                                                  " { return mul(p, worldViewProjection); }");
    auto* pixel = compiled<GDX9FragmentShader>(state, kPixelText);
    EXPECT_FALSE(state.setOverrideProgram(pixel));
    EXPECT_EQ(state.overrideProgram(), nullptr);

    ASSERT_TRUE(state.setOverrideProgram(receiver));
    EXPECT_EQ(state.currentVertexShader(), receiver);
    // A shape's own vertex program neither binds nor writes its constants over the override's.
    CountingSetter setter;
    EXPECT_FALSE(state.useHlslProgram(own, setter));
    EXPECT_EQ(setter.written, 0);
    EXPECT_TRUE(state.useVertexShader(own));
    EXPECT_EQ(state.currentVertexShader(), receiver);
    // Appearances unbinding their shaders leave it bound; pixel programs still come and go.
    state.unbindShaders();
    state.unbindVertexShader();
    EXPECT_EQ(state.currentVertexShader(), receiver);
    EXPECT_TRUE(state.usePixelShader(pixel));
    EXPECT_EQ(state.currentPixelShader(), pixel);

    EXPECT_TRUE(state.setOverrideProgram(nullptr));
    EXPECT_EQ(state.currentVertexShader(), nullptr);
    EXPECT_TRUE(state.useHlslProgram(own, setter));
    EXPECT_EQ(state.currentVertexShader(), own);

    ASSERT_TRUE(state.setOverrideProgram(receiver));
    state.clearShaders();
    EXPECT_EQ(state.overrideProgram(), nullptr);
    EXPECT_EQ(state.currentVertexShader(), nullptr);
    EXPECT_EQ(state.currentPixelShader(), nullptr);
    EXPECT_TRUE(state.useVertexShader(own));
    EXPECT_EQ(state.currentVertexShader(), own);
}

TEST(GDX9ShaderListTest, PurgesKeepWhatOthersHoldAndDeviceLossDropsDeviceObjects)
{
    auto test = std::make_unique<Dx9StateOnDevice>();
    ASSERT_TRUE(test->initialized);
    GDX9RenderState& state = *test->state;
    auto* held = compiled<GDX9VertexShader>(state, kVertexText);
    held->addRef();
    compiled<GDX9FragmentShader>(state, kPixelText);
    GDX9FXShader* heldEffect = compiledEffect(state, L"held.fx");
    heldEffect->addRef();
    GDX9FXShader* current = compiledEffect(state, L"current.fx");
    compiledEffect(state, L"loose.fx");
    state.setCurrentEffect(current);
    state.purgeShaders();
    EXPECT_EQ(state.findEffect(L"loose.fx"), nullptr);
    EXPECT_EQ(state.findEffect(L"held.fx"), heldEffect);
    EXPECT_EQ(state.findEffect(L"current.fx"), current);
    EXPECT_TRUE(held->isValid());

    // The frame's purge takes what only the lists hold; a reset drops every device object.
    compiledEffect(state, L"loose again.fx");
    state.purgeResources();
    EXPECT_EQ(state.findEffect(L"loose again.fx"), nullptr);
    state.releaseForReset();
    EXPECT_FALSE(current->isValid());
    EXPECT_FALSE(held->isValid());
    state.bindDevice(&test->device);
    ASSERT_TRUE(held->compile(state, 8, nullptr, kVertexText, uint32_t(std::char_traits<char>::length(kVertexText)),
                              nullptr, nullptr) == D3D_OK);

    state.onDeviceLost(0);
    EXPECT_FALSE(held->isValid());
    EXPECT_FALSE(heldEffect->isValid());
    EXPECT_FALSE(current->isValid());
    EXPECT_EQ(state.findEffect(L"held.fx"), heldEffect);

    // The state goes first: what others hold goes with their last reference.
    test.reset();
    EXPECT_EQ(held->refCount, 1);
    refReleaseObject(held);
    refReleaseObject(heldEffect);
}

// Alpha 0x0F, 0x10, 0 and 0x80 in each format the device may offer for glyphs.
TEST(GDX9ShaderListTest, GlyphAlphaBecomesWhiteInTheDevicesAlphaFormat)
{
    const uint32_t glyph[4] = {0x0F123456, 0x10FFFFFF, 0x00FFFFFF, 0x80000000};
    const auto without = [](std::initializer_list<D3DFORMAT> missing) {
        D3D9Description description;
        std::erase_if(description.formats, [&](const D3D9FormatEntry& entry) {
            return std::find(missing.begin(), missing.end(), entry.format) != missing.end();
        });
        return description;
    };
    const struct {
        const char* name;
        D3D9Description description;
        uint32_t flags;
        D3DFORMAT format;
        std::vector<uint32_t> texels;
    } cases[] = {
        {"A8L8", D3D9Description{}, 0, D3DFMT_A8L8, {0x0FFF, 0x10FF, 0, 0x80FF}},
        {"A4R4G4B4", without({D3DFMT_A8L8}), 0, D3DFMT_A4R4G4B4, {0, 0x1FFF, 0, 0x8FFF}},
        {"A1R5G5B5", without({D3DFMT_A8L8, D3DFMT_A4R4G4B4}), 0, D3DFMT_A1R5G5B5, {0, 0xFFFF, 0, 0xFFFF}},
        {"A8R8G8B8", D3D9Description{}, 2, D3DFMT_A8R8G8B8, {0x0FFFFFFF, 0x10FFFFFF, 0, 0x80FFFFFF}},
        // One row: each pixel's left neighbour decides (the first counts its missing one as opaque), so
        // the last, beside a clear pixel, is an edge.
        {"A8R8G8B8 edges", D3D9Description{}, 1, D3DFMT_A8R8G8B8, {0x0F123456, 0x10FFFFFF, 0x00FFFFFF, 0x80808080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dx9StateOnDevice test(c.description);
        ASSERT_TRUE(test.initialized);
        GTextureHandle handle;
        ASSERT_TRUE(test.state->createAlphaTexture(handle, 4, -1, glyph, c.flags));
        auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->isValid());
        EXPECT_EQ(texture->pixelFormat, static_cast<int32_t>(c.format));
        auto* device = static_cast<IDirect3DTexture9*>(texture->deviceTexture());
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(device->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (size_t x = 0; x < 4; ++x) {
            const uint32_t texel = c.format == D3DFMT_A8R8G8B8 ? static_cast<const uint32_t*>(locked.pBits)[x]
                                                               : static_cast<const uint16_t*>(locked.pBits)[x];
            EXPECT_EQ(texel, c.texels[x]) << x;
        }
        device->UnlockRect(0);
        handle.release();
    }
}

TEST(GDX9ShaderListTest, CopiesGoBetweenPlainTexturesAndCubeFaces)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    GDX9RenderState& state = *test.state;
    const uint32_t half[4] = {0x80000000, 0x80000000, 0x80000000, 0x80000000};
    const uint32_t opaque[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    GTextureHandle source;
    GTextureHandle plain;
    ASSERT_TRUE(state.createAlphaTexture(source, 2, 2, half, 2));
    ASSERT_TRUE(state.createAlphaTexture(plain, 2, 2, opaque, 2));
    GTextureHandle empty;
    EXPECT_EQ(state.copyTexture(source, empty, 0, 0, 0, 0), 0);
    EXPECT_EQ(state.copyTexture(source, plain, 6, 0, 0, 0), 0);
    EXPECT_EQ(state.copyTexture(source, plain, 0, 0, 0, 0), 1);
    auto* copied = static_cast<IDirect3DTexture9*>(dynamic_cast<GDX9Texture*>(plain.texture())->deviceTexture());
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copied->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[0], 0x80FFFFFFu);
    copied->UnlockRect(0);
    source.release();
    plain.release();
}

}  // namespace
