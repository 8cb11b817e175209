// The Direct3D 9 render state's shader and effect lists, the programs and effect bound on the device, and
// alpha textures for glyphs.
#include "device/dx9/GDX9FXShader.h"
#include "device/dx9/GDX9FragmentShader.h"
#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9Texture.h"
#include "device/dx9/GDX9VertexShader.h"

#include "platform/d3d9/D3DX9.h"
#include "traversal/GTextureHandle.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kAlphaTextureFailed = 0x02;

void dropShaderDeviceObjects(GShader* shader)
{
    if (auto* program = dynamic_cast<GDX9ShaderProgram*>(shader))
        program->releaseDeviceObjects();
    else if (auto* effect = dynamic_cast<GDX9FXShader*>(shader))
        effect->releaseDeviceObjects();
}

void markShaderDetached(GShader* shader)
{
    if (auto* program = dynamic_cast<GDX9ShaderProgram*>(shader))
        program->detached = true;
    else if (auto* effect = dynamic_cast<GDX9FXShader*>(shader))
        effect->detached = true;
}

// Lets go of every entry: the list's reference goes, and what others still hold is deleted with their last
// reference.
void releaseShaderList(GShader*& head)
{
    while (head != nullptr) {
        GShader* shader = head;
        shader->unlinkFrom(head);
        dropShaderDeviceObjects(shader);
        if (shader->refCount > 1) {
            markShaderDetached(shader);
            --shader->refCount;
        } else {
            std::unique_ptr<GShader>{shader}.reset();
        }
    }
}

// Deletes the entries only the list holds, except keep.
void purgeShaderList(GShader*& head, const GShader* keep)
{
    GShader* shader = head;
    while (shader != nullptr) {
        GShader* next = shader->next;
        if (shader->refCount <= 1 && shader != keep) {
            shader->unlinkFrom(head);
            dropShaderDeviceObjects(shader);
            std::unique_ptr<GShader>{shader}.reset();
        }
        shader = next;
    }
}

}  // namespace

void GDX9RenderState::addShader(GShader* shader)
{
    if (shader != nullptr)
        shader->linkInto(shaderList_);
}

void GDX9RenderState::addEffect(GDX9FXShader* effect)
{
    if (effect != nullptr)
        effect->linkInto(effectList_);
}

GDX9FXShader* GDX9RenderState::findEffect(const wchar_t* name) const
{
    if (name == nullptr || *name == L'\0')
        return nullptr;
    for (GShader* effect = effectList_; effect != nullptr; effect = effect->next)
        if (effect->name == name)
            return static_cast<GDX9FXShader*>(effect);
    return nullptr;
}

void GDX9RenderState::setCurrentEffect(GDX9FXShader* effect)
{
    unbindShaders();
    currentEffect_ = effect;
    if (effect != nullptr)
        effect->lastUsedFrame = frameNumber;
}

void GDX9RenderState::clearCurrentEffect()
{
    if (currentEffect_ != nullptr)
        unbindShaders();
    currentEffect_ = nullptr;
}

bool GDX9RenderState::useVertexShader(GDX9VertexShader* shader)
{
    if (d3dDevice_ == nullptr)
        return false;
    if (boundVertexShader_ == shader)
        return true;
    boundVertexShader_ = shader;
    if (shader != nullptr)
        shader->lastUsedFrame = frameNumber;
    return SUCCEEDED(d3dDevice_->SetVertexShader(shader != nullptr ? shader->d3dShader() : nullptr));
}

bool GDX9RenderState::usePixelShader(GDX9FragmentShader* shader)
{
    if (d3dDevice_ == nullptr)
        return false;
    if (boundPixelShader_ == shader)
        return true;
    boundPixelShader_ = shader;
    if (shader != nullptr)
        shader->lastUsedFrame = frameNumber;
    return SUCCEEDED(d3dDevice_->SetPixelShader(shader != nullptr ? shader->d3dShader() : nullptr));
}

void GDX9RenderState::unbindShaders()
{
    unbindVertexShader();
    unbindPixelShader();
}

void GDX9RenderState::unbindVertexShader()
{
    if (d3dDevice_ != nullptr)
        d3dDevice_->SetVertexShader(nullptr);
    boundVertexShader_ = nullptr;
}

void GDX9RenderState::unbindPixelShader()
{
    if (d3dDevice_ != nullptr)
        d3dDevice_->SetPixelShader(nullptr);
    boundPixelShader_ = nullptr;
}

void GDX9RenderState::purgeShaders()
{
    purgeShaderList(shaderList_, nullptr);
    if (boundVertexShader_ != nullptr || boundPixelShader_ != nullptr) {
        // A bound program the purge took is forgotten.
        bool vertexKept = false;
        bool pixelKept = false;
        for (GShader* shader = shaderList_; shader != nullptr; shader = shader->next) {
            vertexKept = vertexKept || shader == boundVertexShader_;
            pixelKept = pixelKept || shader == boundPixelShader_;
        }
        if (!vertexKept)
            boundVertexShader_ = nullptr;
        if (!pixelKept)
            boundPixelShader_ = nullptr;
    }
    purgeShaderList(effectList_, currentEffect_);
}

void GDX9RenderState::releaseShaders(bool forget)
{
    boundVertexShader_ = boundPixelShader_ = nullptr;
    if (forget) {
        currentEffect_ = nullptr;
        releaseShaderList(shaderList_);
        releaseShaderList(effectList_);
        return;
    }
    for (GShader* list : {shaderList_, effectList_})
        for (GShader* shader = list; shader != nullptr; shader = shader->next)
            dropShaderDeviceObjects(shader);
}

bool GDX9RenderState::createAlphaTexture(int32_t width, int32_t height, const uint32_t* pixels,
                                         GTextureHandle& handle, uint32_t flags)
{
    height = std::abs(height);
    if (d3dDevice_ == nullptr || pixels == nullptr || width < 1 || height < 1 || width > 0x4000 || height > 0x4000)
        return false;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    if ((flags & 0x3) == 0) {
        for (const FormatEntry entry : {kA8L8, kA4R4G4B4, kAlpha1}) {
            if (textureFormat(entry) != D3DFMT_UNKNOWN) {
                format = textureFormat(entry);
                break;
            }
        }
    }
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(d3dDevice_->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SCRATCH, &surface, nullptr)))
        return false;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, 0))) {
        surface->Release();
        return false;
    }
    const auto alphaAt = [&](uint32_t x, uint32_t y) { return pixels[size_t(y) * w + x] >> 24; };
    for (uint32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t pixel = pixels[size_t(y) * w + x];
            const uint32_t a = pixel >> 24;
            if (format == D3DFMT_A4R4G4B4) {
                reinterpret_cast<uint16_t*>(row)[x] = a < 0x10 ? 0 : uint16_t((a >> 4) << 12 | 0x0FFF);
            } else if (format == D3DFMT_A1R5G5B5) {
                reinterpret_cast<uint16_t*>(row)[x] = a < 0x10 ? 0 : 0xFFFF;
            } else if (format == D3DFMT_A8L8) {
                reinterpret_cast<uint16_t*>(row)[x] = a == 0 ? 0 : uint16_t(a * 256 + 255);
            } else if ((flags & 0x1) == 0) {
                reinterpret_cast<uint32_t*>(row)[x] = a == 0 ? 0 : a << 24 | 0xFFFFFF;
            } else {
                // Edges (a pixel whose left or lower neighbour is clear) carry the alpha in every channel.
                const bool leftOpaque = x == 0 || alphaAt(x - 1, y) != 0;
                const bool belowOpaque = y + 1 == h || alphaAt(x, y + 1) != 0;
                reinterpret_cast<uint32_t*>(row)[x] = a == 0 || (leftOpaque && belowOpaque) ? pixel : a * 0x01010101u;
            }
        }
    }
    surface->UnlockRect();

    if (handle.isEmpty())
        newTexture(handle);
    auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    IDirect3DTexture9* made = nullptr;
    IDirect3DSurface9* level = nullptr;
    HRESULT result = texture != nullptr ? D3DXCreateTexture(d3dDevice_, w, h, 1, 0, format, D3DPOOL_MANAGED, &made)
                                        : E_FAIL;
    if (SUCCEEDED(result))
        result = made->GetSurfaceLevel(0, &level);
    if (SUCCEEDED(result))
        result = D3DXLoadSurfaceFromSurface(level, nullptr, nullptr, surface, nullptr, nullptr, D3DX_FILTER_NONE, 0);
    if (level != nullptr)
        level->Release();
    surface->Release();
    if (SUCCEEDED(result)) {
        texture->setDeviceTexture(made, D3DPOOL_MANAGED);
        texture->allocatedWidth = texture->usedWidth = static_cast<int16_t>(width);
        texture->allocatedHeight = texture->usedHeight = static_cast<int16_t>(height);
        texture->pixelFormat = static_cast<int32_t>(format);
        texture->flags = (texture->flags & ~(GTexture::kInvalid | kAlphaTextureFailed)) | 0x4;
    } else if (texture != nullptr) {
        texture->flags |= kAlphaTextureFailed;
    }
    if (made != nullptr)
        made->Release();
    lastResult = result;
    return SUCCEEDED(result);
}
