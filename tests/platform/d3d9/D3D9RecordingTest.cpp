#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Recording.h"
#include "platform/loader/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

D3DPRESENT_PARAMETERS windowed(uint32_t width, uint32_t height)
{
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = 1;
    parameters.EnableAutoDepthStencil = 1;
    parameters.AutoDepthStencilFormat = D3DFMT_D24X8;
    return parameters;
}

// A hardware device on the first adapter, or null.
IDirect3DDevice9* createDevice(IDirect3D9& direct3d, D3DPRESENT_PARAMETERS& parameters)
{
    IDirect3DDevice9* device = nullptr;
    if (direct3d.CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                              &device) != D3D_OK)
        return nullptr;
    return device;
}

IDirect3D9* createThroughLibrary()
{
    DynamicLibrary library("d3d9.dll");
    using Create = IDirect3D9* (*)(uint32_t);
    const Create create = library.symbol<Create>("Direct3DCreate9");
    return create ? create(31) : nullptr;
}

}  // namespace

TEST(D3D9Recording, FormatChecksAnswerTheDescriptionAndAreLogged)
{
    D3D9Description description;
    description.formats = {{D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE}, {D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE}};
    D3D9RecordingScope scope(description);
    IDirect3D9* direct3d = createThroughLibrary();
    ASSERT_NE(direct3d, nullptr);
    struct Case {
        D3DFORMAT format;
        HRESULT expected;
    };
    for (const Case& c : {Case{D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE}, Case{D3DFMT_X8R8G8B8, D3D_OK}})
        EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, c.format),
                  c.expected);
    const std::vector<D3D9LoggedCall> calls = scope.log().callsNamed("CheckDeviceFormat");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arguments, "adapter=0, type=1, adapterFormat=22, usage=0x0, resourceType=3, format=20");
    EXPECT_EQ(calls[0].result, D3DERR_NOTAVAILABLE);
    direct3d->Release();
}

TEST(D3D9Recording, DescriptionGivesAdaptersModesAndNamedAnswers)
{
    D3D9Description description;
    description.adapters[0].description = "Test adapter";
    description.adapters[0].modes = {{1024, 768, 60, 22}, {1024, 768, 75, 22}, {1280, 1024, 60, 22}, {800, 600, 60, 23}};
    description.multisample = {{0, 1}, {2, 1}, {4, 2}};
    description.answers = {{"CreateDevice", "MultiSampleType=4", D3DERR_NOTAVAILABLE, 1}};
    description.offerDirect3D9Ex = false;
    D3D9RecordingScope scope(description);
    IDirect3D9Ex* ex = nullptr;
    EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &ex), D3DERR_NOTAVAILABLE);
    IDirect3D9* direct3d = Direct3DCreate9(31);
    ASSERT_NE(direct3d, nullptr);
    D3DADAPTER_IDENTIFIER9 identifier{};
    ASSERT_EQ(direct3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_STREQ(identifier.Description, "Test adapter");
    EXPECT_EQ(direct3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 3u);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(direct3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.RefreshRate, 75u);
    EXPECT_EQ(direct3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 3, &mode), D3DERR_INVALIDCALL);
    uint32_t qualities = 0;
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 4, &qualities), D3D_OK);
    EXPECT_EQ(qualities, 2u);
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 8, &qualities),
              D3DERR_NOTAVAILABLE);

    // The answer holds once: the first creation with type 4 fails, the retry succeeds.
    D3DPRESENT_PARAMETERS parameters = windowed(320, 240);
    parameters.MultiSampleType = 4;
    parameters.MultiSampleQuality = 1;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                     &device),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device, nullptr);
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                     &device),
              D3D_OK);
    // A quality the type does not have is refused.
    parameters.MultiSampleQuality = 2;
    IDirect3DDevice9* refused = nullptr;
    EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                     &refused),
              D3DERR_INVALIDCALL);

    // Draws are checked and logged, and draw nothing.
    struct Vertex {
        float x, y, z, rhw;
    };
    const Vertex triangle[3] = {};
    device->SetFVF(D3DFVF_XYZRHW);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 8), D3DERR_INVALIDCALL);
    const std::vector<D3D9LoggedCall> draws = scope.log().callsNamed("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].arguments, "type=4, primitiveCount=1, stride=16");
    device->Release();
    direct3d->Release();
}

TEST(D3D9Recording, LostDeviceAnswersUntilReset)
{
    D3D9RecordingScope scope{D3D9Description{}};
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d, nullptr);
    D3DPRESENT_PARAMETERS parameters = windowed(64, 64);
    IDirect3DDevice9* device = createDevice(*direct3d, parameters);
    ASSERT_NE(device, nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                    nullptr),
              D3D_OK);
    d3d9LoseDevice(device);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // A default-pool texture still alive keeps the device from resetting.
    EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
    texture->Release();
    EXPECT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The device's own surfaces, made again by the reset, never count among the caller's objects.
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                    nullptr),
              D3D_OK);
    EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
    texture->Release();
    EXPECT_EQ(device->Reset(&parameters), D3D_OK);
    device->Release();
    direct3d->Release();
}

// Default-pool objects the device only holds through its own bindings (a target, a depth surface, a
// texture on a stage) keep no reset from happening once the caller let them go; while the caller still
// holds one the reset is refused and the device draws on its own chain again.
TEST(D3D9Recording, ResetIgnoresObjectsOnlyTheDeviceBindingsHold)
{
    D3D9RecordingScope scope{D3D9Description{}};
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d, nullptr);
    D3DPRESENT_PARAMETERS parameters = windowed(64, 64);
    IDirect3DDevice9* device = createDevice(*direct3d, parameters);
    ASSERT_NE(device, nullptr);
    for (const bool callerHolds : {true, false}) {
        SCOPED_TRACE(callerHolds);
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* depth = nullptr;
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                             nullptr),
                  D3D_OK);
        ASSERT_EQ(device->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                                    nullptr),
                  D3D_OK);
        ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                        nullptr),
                  D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
        ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
        ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
        if (!callerHolds) {
            target->Release();
            depth->Release();
            texture->Release();
        }
        EXPECT_EQ(device->Reset(&parameters), callerHolds ? D3DERR_INVALIDCALL : D3D_OK);
        IDirect3DSurface9* bound = nullptr;
        ASSERT_EQ(device->GetRenderTarget(0, &bound), D3D_OK);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
        EXPECT_EQ(bound, back);
        bound->Release();
        back->Release();
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        if (callerHolds) {
            target->Release();
            depth->Release();
            texture->Release();
        }
    }
    device->Release();
    direct3d->Release();
}

TEST(D3D9Library, EntryPointsCanBeWithheld)
{
    struct Case {
        const char* symbol;  // null: the whole module
        bool create9;
        bool create9Ex;
    };
    for (const Case& c : {Case{nullptr, false, false}, Case{"Direct3DCreate9Ex", true, false},
                          Case{"Direct3DCreate9", false, true}}) {
        setBuiltinModuleWithheld("d3d9.dll", c.symbol, true);
        DynamicLibrary library("d3d9.dll");
        EXPECT_EQ(library.isLoaded(), c.symbol != nullptr);
        EXPECT_EQ(library.symbol<void (*)()>("Direct3DCreate9") != nullptr, c.create9);
        EXPECT_EQ(library.symbol<void (*)()>("Direct3DCreate9Ex") != nullptr, c.create9Ex);
        setBuiltinModuleWithheld("d3d9.dll", c.symbol, false);
    }
    DynamicLibrary library("D3D9");
    EXPECT_NE(library.symbol<void (*)()>("Direct3DCreate9Ex"), nullptr);
    EXPECT_EQ(library.symbol<void (*)()>("Direct3DShaderValidatorCreate9"), nullptr);
}

TEST(D3D9Recording, ShaderRegistersFollowTheCaps)
{
    D3D9Description description;
    description.caps.MaxVertexShaderConst = 256;
    D3D9RecordingScope scope(description);
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d, nullptr);
    D3DPRESENT_PARAMETERS parameters = windowed(16, 16);
    IDirect3DDevice9* device = createDevice(*direct3d, parameters);
    ASSERT_NE(device, nullptr);
    const float values[8] = {};
    const int32_t flags[2] = {};
    struct Case {
        uint32_t start, count;
        HRESULT vertex, pixel;
    };
    // Vertex shader 2.0: 256 float registers; pixel shader 2.0: 32.
    for (const Case& c : {Case{0, 2, D3D_OK, D3D_OK}, Case{255, 1, D3D_OK, D3DERR_INVALIDCALL},
                          Case{255, 2, D3DERR_INVALIDCALL, D3DERR_INVALIDCALL}, Case{31, 1, D3D_OK, D3D_OK}}) {
        EXPECT_EQ(device->SetVertexShaderConstantF(c.start, values, c.count), c.vertex) << c.start;
        EXPECT_EQ(device->SetPixelShaderConstantF(c.start, values, c.count), c.pixel) << c.start;
    }
    EXPECT_EQ(device->SetVertexShaderConstantB(15, flags, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetVertexShader(nullptr), D3D_OK);
    IDirect3DVertexShader9* shader = nullptr;
    EXPECT_EQ(device->CreateVertexShader(nullptr, &shader), D3DERR_INVALIDCALL);
    device->Release();
    direct3d->Release();
}
