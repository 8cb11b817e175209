#pragma once
// A real-mode device of a set size for the layer's tests, made through "d3d9.dll" as the back end makes it,
// with helpers that draw and read pixels back.

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/loader/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

struct D3D9TestDevice {
    explicit D3D9TestDevice(uint32_t width = 64, uint32_t height = 64, bool depth = true)
    {
        DynamicLibrary library("d3d9.dll");
        using Create = HRESULT (*)(uint32_t, IDirect3D9Ex**);
        const Create create = library.symbol<Create>("Direct3DCreate9Ex");
        if (!create || FAILED(create(D3D_SDK_VERSION, &direct3d)))
            return;
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = 1;
        parameters.EnableAutoDepthStencil = depth ? 1 : 0;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        IDirect3DDevice9Ex* made = nullptr;
        if (SUCCEEDED(direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                               &parameters, nullptr, &made)))
            device = made;
    }
    D3D9TestDevice(const D3D9TestDevice&) = delete;
    D3D9TestDevice& operator=(const D3D9TestDevice&) = delete;
    ~D3D9TestDevice()
    {
        if (device)
            device->Release();
        if (direct3d)
            direct3d->Release();
    }

    // World and view identity, x and y from -1 to 1 across the target, depth 0 to 10; no culling.
    void orthographicView()
    {
        D3DXMATRIX identity{};
        D3DXMatrixIdentity(&identity);
        D3DXMATRIX projection{};
        D3DXMatrixOrthoOffCenterLH(&projection, -1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 10.0f);
        device->SetTransform(D3DTS_WORLD, &identity);
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    // A quad from the top-left corner over size x size pixels with the texture's corners at its corners.
    void drawTexturedQuad(IDirect3DBaseTexture9* texture, float size)
    {
        struct Vertex {
            float x, y, z, rhw;
            float u, v;
        };
        const Vertex quad[] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                               {size - 0.5f, -0.5f, 0.5f, 1, 1, 0},
                               {-0.5f, size - 0.5f, 0.5f, 1, 0, 1},
                               {size - 0.5f, size - 0.5f, 0.5f, 1, 1, 1}};
        device->SetTexture(0, texture);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        device->SetTexture(0, nullptr);
    }

    // Every pixel of the back buffer, rows top first, as 0xAARRGGBB.
    std::vector<uint32_t> pixels()
    {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
        std::vector<uint32_t> result(size_t(desc.Width) * desc.Height);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (uint32_t y = 0; y < desc.Height; ++y)
            std::memcpy(&result[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        desc.Width * 4);
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return result;
    }

    IDirect3D9Ex* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

constexpr D3DCOLOR kRed = 0xFFFF0000;
constexpr D3DCOLOR kGreen = 0xFF00FF00;
constexpr D3DCOLOR kBlue = 0xFF0000FF;
constexpr D3DCOLOR kYellow = 0xFFFFFF00;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;
constexpr D3DCOLOR kBlack = 0xFF000000;

// Screen-space vertex with a colour.
struct D3D9ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};
constexpr uint32_t kScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
