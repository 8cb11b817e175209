// Pixel transfers at window coordinates: depth read from a lockable depth surface, and pictures drawn as
// pre-transformed quads (the device has no pixel drawing of its own).

#include "device/dx9/GDX9RenderState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

using RenderStateValue = std::pair<D3DRENDERSTATETYPE, uint32_t>;

// The device states a picture sets while it draws, read before and given back after it.
class SavedDeviceStates {
public:
    static constexpr std::array kRenderStates = {
        D3DRS_ZENABLE,          D3DRS_ZWRITEENABLE,     D3DRS_LIGHTING,         D3DRS_FOGENABLE,
        D3DRS_ALPHATESTENABLE,  D3DRS_ALPHAREF,         D3DRS_ALPHAFUNC,        D3DRS_ALPHABLENDENABLE,
        D3DRS_CLIPPLANEENABLE,  D3DRS_SCISSORTESTENABLE, D3DRS_CULLMODE,        D3DRS_FILLMODE,
        D3DRS_STENCILENABLE,    D3DRS_STENCILFUNC,      D3DRS_STENCILPASS,      D3DRS_STENCILFAIL,
        D3DRS_STENCILZFAIL,     D3DRS_STENCILREF,       D3DRS_STENCILMASK,      D3DRS_STENCILWRITEMASK,
        D3DRS_COLORWRITEENABLE,
    };
    static constexpr std::array kStageStates = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1,
                                                D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};
    static constexpr std::array kSamplerStates = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER,
                                                  D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV};

    explicit SavedDeviceStates(IDirect3DDevice9& device) : device_(device)
    {
        for (size_t i = 0; i < kRenderStates.size(); ++i)
            device.GetRenderState(kRenderStates[i], &render_[i]);
        for (size_t i = 0; i < kStageStates.size(); ++i)
            device.GetTextureStageState(0, kStageStates[i], &stage_[i]);
        device.GetTextureStageState(1, D3DTSS_COLOROP, &nextColorOp_);
        for (size_t i = 0; i < kSamplerStates.size(); ++i)
            device.GetSamplerState(0, kSamplerStates[i], &sampler_[i]);
        device.GetViewport(&viewport_);
        device.GetFVF(&fvf_);
        device.GetTexture(0, &texture_);
        device.GetVertexShader(&vertexShader_);
        device.GetPixelShader(&pixelShader_);
    }

    ~SavedDeviceStates()
    {
        for (size_t i = 0; i < kRenderStates.size(); ++i)
            device_.SetRenderState(kRenderStates[i], render_[i]);
        for (size_t i = 0; i < kStageStates.size(); ++i)
            device_.SetTextureStageState(0, kStageStates[i], stage_[i]);
        device_.SetTextureStageState(1, D3DTSS_COLOROP, nextColorOp_);
        for (size_t i = 0; i < kSamplerStates.size(); ++i)
            device_.SetSamplerState(0, kSamplerStates[i], sampler_[i]);
        device_.SetViewport(&viewport_);
        device_.SetFVF(fvf_);
        device_.SetTexture(0, texture_);
        device_.SetVertexShader(vertexShader_);
        device_.SetPixelShader(pixelShader_);
        for (IUnknown* held : {static_cast<IUnknown*>(texture_), static_cast<IUnknown*>(vertexShader_),
                               static_cast<IUnknown*>(pixelShader_)})
            if (held != nullptr)
                held->Release();
    }

    SavedDeviceStates(const SavedDeviceStates&) = delete;
    SavedDeviceStates& operator=(const SavedDeviceStates&) = delete;

private:
    IDirect3DDevice9& device_;
    std::array<uint32_t, kRenderStates.size()> render_{};
    std::array<uint32_t, kStageStates.size()> stage_{};
    std::array<uint32_t, kSamplerStates.size()> sampler_{};
    uint32_t nextColorOp_ = D3DTOP_DISABLE;
    D3DVIEWPORT9 viewport_{};
    uint32_t fvf_ = 0;
    IDirect3DBaseTexture9* texture_ = nullptr;
    IDirect3DVertexShader9* vertexShader_ = nullptr;
    IDirect3DPixelShader9* pixelShader_ = nullptr;
};

// The size of the colour target bound, or false without one.
bool targetSize(IDirect3DDevice9& device, uint32_t& width, uint32_t& height)
{
    IDirect3DSurface9* target = nullptr;
    if (FAILED(device.GetRenderTarget(0, &target)) || target == nullptr)
        return false;
    D3DSURFACE_DESC desc{};
    const bool described = SUCCEEDED(target->GetDesc(&desc));
    target->Release();
    width = desc.Width;
    height = desc.Height;
    return described && width > 0 && height > 0;
}

// The window rectangle (y from the bottom) as the target's rectangle (rows from the top); false where it
// does not lie inside a target of width x height.
bool targetRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t targetWidth, uint32_t targetHeight,
                RECT& rect)
{
    if (x < 0 || y < 0 || width < 1 || height < 1 || int64_t{x} + width > int64_t{targetWidth} ||
        int64_t{y} + height > int64_t{targetHeight})
        return false;
    const auto top = static_cast<int32_t>(targetHeight) - y - height;
    rect = {x, top, x + width, top + height};
    return true;
}

}  // namespace

int32_t GDX9RenderState::ownDepthFormat(bool readable) const
{
    return static_cast<int32_t>(readable ? D3DFMT_D32F_LOCKABLE : D3DFMT_D24S8);
}

bool GDX9RenderState::readDepth(int32_t x, int32_t y, int32_t width, int32_t height, float* depths)
{
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    RECT rect{};
    if (d3dDevice_ == nullptr || depths == nullptr || !targetSize(*d3dDevice_, targetWidth, targetHeight) ||
        !targetRect(x, y, width, height, targetWidth, targetHeight, rect))
        return false;
    IDirect3DSurface9* depth = nullptr;
    if (FAILED(d3dDevice_->GetDepthStencilSurface(&depth)) || depth == nullptr)
        return false;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    const bool read = SUCCEEDED(depth->GetDesc(&desc)) &&
                      desc.Format == D3DFMT_D32F_LOCKABLE &&
                      uint32_t(rect.right) <= desc.Width && uint32_t(rect.bottom) <= desc.Height &&
                      SUCCEEDED(lastResult = depth->LockRect(&locked, &rect, D3DLOCK_READONLY));
    if (read) {
        // Rows bottom-up, as window coordinates run.
        for (int32_t row = 0; row < height; ++row) {
            const auto* from = static_cast<const uint8_t*>(locked.pBits) + size_t(height - 1 - row) * size_t(locked.Pitch);
            std::memcpy(depths + size_t(row) * size_t(width), from, size_t(width) * sizeof(float));
        }
        depth->UnlockRect();
    }
    depth->Release();
    return read;
}

bool GDX9RenderState::drawWindowPicture(int32_t x, int32_t y, int32_t width, int32_t height,
                                        const std::vector<uint32_t>& argb,
                                        std::span<const std::pair<D3DRENDERSTATETYPE, uint32_t>> states)
{
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    RECT rect{};
    if (d3dDevice_ == nullptr || argb.size() < size_t(width) * size_t(height) ||
        !targetSize(*d3dDevice_, targetWidth, targetHeight) ||
        !targetRect(x, y, width, height, targetWidth, targetHeight, rect))
        return false;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(lastResult = d3dDevice_->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, D3DFMT_A8R8G8B8,
                                                      D3DPOOL_MANAGED, &texture, nullptr)) ||
        texture == nullptr)
        return false;
    D3DLOCKED_RECT locked{};
    if (FAILED(lastResult = texture->LockRect(0, &locked, nullptr, 0))) {
        texture->Release();
        return false;
    }
    // The picture's rows run bottom-up, the texture's from the top.
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch),
                    argb.data() + size_t(height - 1 - row) * size_t(width), size_t(width) * sizeof(uint32_t));
    texture->UnlockRect(0);
    bool drawn = false;
    {
        const SavedDeviceStates saved(*d3dDevice_);
        for (const auto& [state, value] : std::initializer_list<RenderStateValue>{
                 {D3DRS_ZENABLE, 0}, {D3DRS_ZWRITEENABLE, 0}, {D3DRS_LIGHTING, 0}, {D3DRS_FOGENABLE, 0},
                 {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_CLIPPLANEENABLE, 0},
                 {D3DRS_SCISSORTESTENABLE, 0}, {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_FILLMODE, D3DFILL_SOLID}})
            d3dDevice_->SetRenderState(state, value);
        for (const auto& [state, value] : states)
            d3dDevice_->SetRenderState(state, value);
        d3dDevice_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d3dDevice_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d3dDevice_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d3dDevice_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d3dDevice_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        d3dDevice_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        d3dDevice_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        for (const D3DSAMPLERSTATETYPE filter : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
            d3dDevice_->SetSamplerState(0, filter, D3DTEXF_POINT);
        d3dDevice_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        d3dDevice_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d3dDevice_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        const D3DVIEWPORT9 whole{0, 0, targetWidth, targetHeight, 0.0f, 1.0f};
        d3dDevice_->SetViewport(&whole);
        d3dDevice_->SetVertexShader(nullptr);
        d3dDevice_->SetPixelShader(nullptr);
        d3dDevice_->SetTexture(0, texture);
        d3dDevice_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        struct Vertex {
            float x, y, z, rhw;
            float u, v;
        };
        // Pixel centres on whole coordinates: the quad's edges half a pixel before them.
        const float left = static_cast<float>(rect.left) - 0.5f;
        const float top = static_cast<float>(rect.top) - 0.5f;
        const float right = static_cast<float>(rect.right) - 0.5f;
        const float bottom = static_cast<float>(rect.bottom) - 0.5f;
        const Vertex quad[4] = {{left, top, 0.0f, 1.0f, 0.0f, 0.0f}, {right, top, 0.0f, 1.0f, 1.0f, 0.0f},
                                {left, bottom, 0.0f, 1.0f, 0.0f, 1.0f}, {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f}};
        // Drawing takes a scene: one is opened around the quad when none is.
        const bool ownScene = openScenes_ == 0 && SUCCEEDED(d3dDevice_->BeginScene());
        drawn = SUCCEEDED(lastResult = d3dDevice_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)));
        if (ownScene)
            d3dDevice_->EndScene();
        ++drawCalls;
        primitivesDrawn += 2;
    }
    texture->Release();
    return drawn;
}

bool GDX9RenderState::drawLuminancePixels(int32_t x, int32_t y, int32_t width, int32_t height, const float* values)
{
    if (values == nullptr || width < 1 || height < 1)
        return false;
    std::vector<uint32_t> argb(size_t(width) * size_t(height));
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = 0xFF000000u | static_cast<uint32_t>(std::lround(std::clamp(values[i], 0.0f, 1.0f) * 255.0f)) * 0x010101u;
    // The colour write mask stays: it keeps what of the frame is not to be drawn over.
    return drawWindowPicture(x, y, width, height, argb, {});
}

bool GDX9RenderState::drawStencilPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t alignment,
                                        const uint8_t* values)
{
    if (values == nullptr || width < 1 || height < 1 ||
        (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8))
        return false;
    const size_t row = (size_t(width) + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
    uint32_t used = 0;
    for (int32_t line = 0; line < height; ++line)
        for (int32_t column = 0; column < width; ++column)
            used |= values[size_t(line) * row + size_t(column)];
    // The area cleared, then each bit of the values written where the picture's alpha passes the alpha test.
    std::vector<uint32_t> picture(size_t(width) * size_t(height), 0xFF000000u);
    const auto draw = [&](uint32_t writeMask, uint32_t reference) {
        const RenderStateValue states[] = {
            {D3DRS_COLORWRITEENABLE, 0},           {D3DRS_ALPHATESTENABLE, 1},
            {D3DRS_ALPHAREF, 0x80},                {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
            {D3DRS_STENCILENABLE, 1},              {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
            {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}, {D3DRS_STENCILREF, reference},
            {D3DRS_STENCILWRITEMASK, writeMask}};
        return drawWindowPicture(x, y, width, height, picture, states);
    };
    if (!draw(0xFFu, 0))
        return false;
    for (uint32_t bit = 0; bit < 8; ++bit) {
        if ((used & (1u << bit)) == 0)
            continue;
        for (int32_t line = 0; line < height; ++line)
            for (int32_t column = 0; column < width; ++column)
                picture[size_t(line) * size_t(width) + size_t(column)] =
                    (values[size_t(line) * row + size_t(column)] & (1u << bit)) != 0 ? 0xFF000000u : 0u;
        if (!draw(1u << bit, 0xFFu))
            return false;
    }
    return true;
}
