#include "platform/d3d9/D3DXShader.h"

#include "platform/com/ComObject.h"
#include "platform/d3d9/D3DX9.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

const IID kTextureShaderIid{0x3e3d67f8, 0xaa7a, 0x405d, {0xa8, 0x57, 0xba, 0x01, 0xd4, 0x75, 0x84, 0x26}};

class TextureShader final : public ID3DXTextureShader {
public:
    explicit TextureShader(std::vector<uint32_t> code) : code_(std::move(code)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(this, iid, kTextureShaderIid, object);
    }
    COM_REFERENCE_COUNT();
    const uint32_t* function() const override { return code_.data(); }

private:
    std::vector<uint32_t> code_;
};

template <class T>
void release(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// The device state one fill changes, put back when it ends.
class SavedState {
public:
    explicit SavedState(IDirect3DDevice9& device) : device_(device)
    {
        device.GetRenderTarget(0, &target_);
        device.GetDepthStencilSurface(&depth_);
        device.GetViewport(&viewport_);
        device.GetVertexShader(&vertexShader_);
        device.GetPixelShader(&pixelShader_);
        device.GetVertexDeclaration(&declaration_);
        device.GetFVF(&fvf_);
        for (size_t i = 0; i < kStates.size(); ++i)
            device.GetRenderState(kStates[i], &states_[i]);
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;
    ~SavedState()
    {
        device_.SetRenderTarget(0, target_);
        device_.SetDepthStencilSurface(depth_);
        device_.SetViewport(&viewport_);
        device_.SetVertexShader(vertexShader_);
        device_.SetPixelShader(pixelShader_);
        if (declaration_ != nullptr)
            device_.SetVertexDeclaration(declaration_);
        else
            device_.SetFVF(fvf_);
        for (size_t i = 0; i < kStates.size(); ++i)
            device_.SetRenderState(kStates[i], states_[i]);
        release(target_);
        release(depth_);
        release(vertexShader_);
        release(pixelShader_);
        release(declaration_);
    }
    // The fill's own states: every texel written as the program computes it.
    void plain()
    {
        constexpr std::array<uint32_t, kStateCount> kPlain = {0, D3DCULL_NONE, 0, 0, 0, 0, 0, 0xF, 0};
        for (size_t i = 0; i < kStates.size(); ++i)
            device_.SetRenderState(kStates[i], kPlain[i]);
    }

private:
    static constexpr size_t kStateCount = 9;
    static constexpr std::array<D3DRENDERSTATETYPE, kStateCount> kStates = {
        D3DRS_ZENABLE,          D3DRS_CULLMODE,  D3DRS_ALPHABLENDENABLE,   D3DRS_ALPHATESTENABLE, D3DRS_STENCILENABLE,
        D3DRS_FOGENABLE,        D3DRS_LIGHTING,  D3DRS_COLORWRITEENABLE,   D3DRS_SCISSORTESTENABLE};

    IDirect3DDevice9& device_;
    IDirect3DSurface9* target_ = nullptr;
    IDirect3DSurface9* depth_ = nullptr;
    D3DVIEWPORT9 viewport_{};
    IDirect3DVertexShader9* vertexShader_ = nullptr;
    IDirect3DPixelShader9* pixelShader_ = nullptr;
    IDirect3DVertexDeclaration9* declaration_ = nullptr;
    uint32_t fvf_ = 0;
    std::array<uint32_t, kStateCount> states_{};
};

struct FillVertex {
    float x, y, z, rhw;
    float position[4];
    float size[4];
};

// Where a texel of a cube face points: u and v across the face from -1 to 1.
void cubeDirection(uint32_t face, float u, float v, float* out)
{
    const float s = u * 2.0f - 1.0f;
    const float t = v * 2.0f - 1.0f;
    const float directions[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
    std::memcpy(out, directions[face < 6 ? face : 0], 3 * sizeof(float));
    out[3] = 0.0f;
}

// Evaluates the program for every texel of the surface: a quad over a target of its size whose first
// coordinates are the texel's position (its centre, 0 to 1 across; a direction on a cube face) and whose
// second are the size of a texel; the target's pixels are then copied into the surface.
HRESULT fillSurface(IDirect3DDevice9& device, IDirect3DPixelShader9* program, IDirect3DSurface9* surface,
                    int32_t face)
{
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc)) || desc.Width == 0 || desc.Height == 0)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* copy = nullptr;
    HRESULT result = device.CreateRenderTarget(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0,
                                               &target, nullptr);
    if (SUCCEEDED(result))
        result = device.CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                    &copy, nullptr);
    if (SUCCEEDED(result)) {
        device.SetRenderTarget(0, target);
        device.SetDepthStencilSurface(nullptr);
        const D3DVIEWPORT9 viewport{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        device.SetViewport(&viewport);
        device.SetVertexShader(nullptr);
        device.SetPixelShader(program);
        device.SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1));
        const float width = float(desc.Width);
        const float height = float(desc.Height);
        FillVertex quad[4] = {};
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            const float u = corners[i][0];
            const float v = corners[i][1];
            quad[i] = {u * width - 0.5f, v * height - 0.5f, 0.5f, 1.0f, {u, v, 0, 0}, {1 / width, 1 / height, 0, 0}};
            if (face >= 0) {
                cubeDirection(uint32_t(face), u, v, quad[i].position);
                quad[i].size[2] = 1 / width;
            }
        }
        const bool scene = SUCCEEDED(device.BeginScene());
        result = device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(FillVertex));
        if (scene)
            device.EndScene();
    }
    if (SUCCEEDED(result))
        result = device.GetRenderTargetData(target, copy);
    if (SUCCEEDED(result)) {
        // A video-memory surface of the same format takes the pixels as they are; the others converted.
        if (desc.Pool == D3DPOOL_DEFAULT && desc.Format == D3DFMT_A8R8G8B8)
            result = device.UpdateSurface(copy, nullptr, surface, nullptr);
        else
            result = D3DXLoadSurfaceFromSurface(surface, nullptr, nullptr, copy, nullptr, nullptr, D3DX_FILTER_NONE,
                                                0);
    }
    release(copy);
    release(target);
    return result;
}

// Every level (and face) the surface function gives, filled under one saved device state.
template <class SurfaceOf>
HRESULT fillTexture(IDirect3DBaseTexture9* texture, ID3DXTextureShader* shader, uint32_t faces, bool cube,
                    const SurfaceOf& surfaceOf)
{
    if (texture == nullptr || shader == nullptr)
        return D3DERR_INVALIDCALL;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(texture->GetDevice(&device)) || device == nullptr)
        return D3DERR_INVALIDCALL;
    IDirect3DPixelShader9* program = nullptr;
    HRESULT result = device->CreatePixelShader(shader->function(), &program);
    if (SUCCEEDED(result)) {
        SavedState saved(*device);
        saved.plain();
        for (uint32_t face = 0; face < faces && SUCCEEDED(result); ++face) {
            for (uint32_t level = 0; level < texture->GetLevelCount() && SUCCEEDED(result); ++level) {
                IDirect3DSurface9* surface = surfaceOf(face, level);
                result = surface != nullptr ? fillSurface(*device, program, surface, cube ? int32_t(face) : -1)
                                            : D3DERR_INVALIDCALL;
                release(surface);
            }
        }
    }
    release(program);
    device->Release();
    return result;
}

}  // namespace

HRESULT D3DXCreateTextureShader(const uint32_t* function, ID3DXTextureShader** shader)
{
    if (shader == nullptr)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    D3DXProgram program;
    if (function == nullptr || !d3dxReadProgram(function, program) || !program.pixel)
        return D3DXERR_INVALIDDATA;
    uint32_t size = 0;
    std::memcpy(&size, reinterpret_cast<const uint8_t*>(function) + 4, 4);
    *shader = new TextureShader(std::vector<uint32_t>(function, function + size / 4));
    return D3D_OK;
}

HRESULT D3DXFillTextureTX(IDirect3DTexture9* texture, ID3DXTextureShader* shader)
{
    return fillTexture(texture, shader, 1, false, [texture](uint32_t, uint32_t level) {
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(level, &surface);
        return surface;
    });
}

HRESULT D3DXFillCubeTextureTX(IDirect3DCubeTexture9* texture, ID3DXTextureShader* shader)
{
    return fillTexture(texture, shader, 6, true, [texture](uint32_t face, uint32_t level) {
        IDirect3DSurface9* surface = nullptr;
        texture->GetCubeMapSurface(face, level, &surface);
        return surface;
    });
}
