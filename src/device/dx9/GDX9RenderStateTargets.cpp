#include "device/dx9/GDX9RenderState.h"

#include "device/dx9/GDX9RttTexture.h"
#include "platform/d3d9/D3DX9.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GTextureHandle.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr uint32_t kSamplerStages = 8;
constexpr uint32_t kNodeMipmaps = 0x40000;

GDX9RttTexture* rttOf(GTextureHandle* handle)
{
    return handle != nullptr ? dynamic_cast<GDX9RttTexture*>(handle->texture()) : nullptr;
}

}  // namespace

void GDX9RenderState::SavedTargets::clear()
{
    for (IDirect3DSurface9* surface : surfaces)
        if (surface != nullptr)
            surface->Release();
    surfaces.clear();
    if (depth != nullptr)
        depth->Release();
    depth = nullptr;
    key = nullptr;
}

std::unique_ptr<GDX9RenderState::SavedTargets> GDX9RenderState::takeSavedTargets()
{
    if (spareTargets_.empty())
        return std::make_unique<SavedTargets>();
    std::unique_ptr<SavedTargets> saved = std::move(spareTargets_.back());
    spareTargets_.pop_back();
    return saved;
}

void GDX9RenderState::giveBackSavedTargets(std::unique_ptr<SavedTargets> saved)
{
    constexpr size_t kSpareRecords = 8;
    saved->clear();
    if (spareTargets_.size() < kSpareRecords)
        spareTargets_.push_back(std::move(saved));
}

// A target of the description's kind, format and size (below 1: the viewport's), with a depth-stencil
// surface for a depth format of D32 (71) or above; a format the device refuses falls back to the default.
// A new target is tried once as the render target: one that cannot be bound is released. 1, or -1.
int32_t GDX9RenderState::createBlurTarget(GTextureHandle& target, int32_t width, int32_t height, int32_t colorFormat,
                                          int32_t depthFormat)
{
    // A plain colour target (kind 2) as the blur's passes draw into.
    GRenderTargetDescription description;
    description.handle = &target;
    description.kind = 2;
    description.colorFormat = colorFormat;
    description.depthFormat = depthFormat;
    description.width = width;
    description.height = height;
    return createRenderTarget(description);
}

int32_t GDX9RenderState::createRenderTarget(const GRenderTargetDescription& description)
{
    if (description.handle == nullptr || d3dDevice_ == nullptr)
        return -1;
    GTextureHandle& handle = *description.handle;
    handle.release();
    auto* texture = new GDX9RttTexture;
    textures_.push_back(texture);
    handle.assign(texture);
    const int32_t type = description.kind;
    int32_t width = description.width >= 1 ? description.width : viewport.width > 0 ? viewport.width : windowWidth();
    int32_t height =
        description.height >= 1 ? description.height : viewport.height > 0 ? viewport.height : windowHeight();
    fitTextureSize(width, height, 16);
    const bool wantDepth = description.depthFormat >= static_cast<int32_t>(D3DFMT_D32);
    const D3DFORMAT depthFormat = wantDepth ? static_cast<D3DFORMAT>(description.depthFormat) : D3DFMT_UNKNOWN;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (type == GRenderTargetDescription::kKindDepth)
        format = wantDepth ? depthFormat : D3DFMT_D24S8;
    else if (description.colorFormat > 0 && description.colorFormat != 8)
        format = chooseTextureFormat(type, description.colorFormat, D3DUSAGE_RENDERTARGET);
    // A node's mipmap request (0x40000) asks for the whole chain as the creation flag does.
    uint32_t creation = description.flags;
    if ((creation & kNodeMipmaps) != 0)
        creation |= GDX9RttTexture::kCreateMipmaps;
    bool made = texture->create(d3dDevice_, type, format, depthFormat, width, height, wantDepth, creation);
    if (!made && format != D3DFMT_UNKNOWN && type != GRenderTargetDescription::kKindDepth)
        made = texture->create(d3dDevice_, type, D3DFMT_UNKNOWN, depthFormat, width, height, wantDepth, creation);
    if (made && type != GRenderTargetDescription::kKindDepth) {
        GRenderTargets trial;
        trial.target = &handle;
        made = setRenderTargets(trial) > 0;
        if (made)
            restoreRenderTargets(trial);
    }
    if (!made) {
        handle.release();
        return -1;
    }
    return 1;
}

// Binds the target, the further colour targets up to the device's count and the depth surface (the depth
// target's, else the first target's); without a target, only the depth target's depth surface. What was bound
// before is kept for restoreRenderTargets.
int32_t GDX9RenderState::setRenderTargets(GRenderTargets& targets)
{
    targets.attachedColorTargets = 0;
    targets.depthAttached = false;
    GDX9RttTexture* first = rttOf(targets.target);
    GDX9RttTexture* depthTexture = rttOf(targets.depthTarget);
    // Without a colour target only the depth surface changes: the colour targets bound stay.
    const bool depthOnly = first == nullptr && depthTexture != nullptr && depthTexture->depthSurface != nullptr;
    if (d3dDevice_ == nullptr || (first == nullptr && !depthOnly))
        return -1;
    std::unique_ptr<SavedTargets> saved = takeSavedTargets();
    saved->key = &targets;
    saved->count = boundTargets_;
    saved->windowWidth = backBufferWidth;
    saved->windowHeight = backBufferHeight;
    for (int32_t i = 0; i < saved->count; ++i) {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(lastResult = d3dDevice_->GetRenderTarget(static_cast<uint32_t>(i), &surface)) && i == 0) {
            giveBackSavedTargets(std::move(saved));
            return -1;
        }
        saved->surfaces.push_back(surface);
    }
    if (FAILED(d3dDevice_->GetDepthStencilSurface(&saved->depth)))
        saved->depth = nullptr;
    if (depthOnly) {
        if (FAILED(lastResult = d3dDevice_->SetDepthStencilSurface(depthTexture->depthSurface))) {
            giveBackSavedTargets(std::move(saved));
            return -1;
        }
        savedTargets_.push_back(std::move(saved));
        targets.depthAttached = true;
        return 1;
    }

    GTextureHandle* wanted[GRenderTargets::kMaxColorTargets] = {targets.target};
    const int32_t more = std::clamp(targets.moreTargetCount, 0, GRenderTargets::kMaxColorTargets - 1);
    std::copy(targets.moreTargets, targets.moreTargets + more, wanted + 1);
    const int32_t count = std::min(1 + more, std::max(maxRenderTargets, 1));
    int32_t attached = 0;
    for (int32_t i = 0; i < count; ++i) {
        GDX9RttTexture* texture = rttOf(wanted[i]);
        IDirect3DSurface9* surface = texture != nullptr ? texture->renderSurface() : nullptr;
        if (surface == nullptr)
            break;
        for (uint32_t stage = 0; stage < kSamplerStages; ++stage) {
            IDirect3DBaseTexture9* bound = nullptr;
            if (SUCCEEDED(d3dDevice_->GetTexture(stage, &bound)) && bound != nullptr) {
                if (bound == texture->deviceTexture())
                    d3dDevice_->SetTexture(stage, nullptr);
                bound->Release();
            }
        }
        lastResult = d3dDevice_->SetRenderTarget(static_cast<uint32_t>(i), surface);
        if (i == 0) {
            D3DSURFACE_DESC desc{};
            if (SUCCEEDED(surface->GetDesc(&desc)) && desc.Width > 0 && desc.Height > 0) {
                backBufferWidth = static_cast<int32_t>(desc.Width);
                backBufferHeight = static_cast<int32_t>(desc.Height);
            }
        }
        surface->Release();
        if (FAILED(lastResult))
            break;
        attached = i + 1;
    }
    IDirect3DSurface9* depth = depthTexture != nullptr && depthTexture->depthSurface != nullptr
                                   ? depthTexture->depthSurface
                                   : first->depthSurface;
    d3dDevice_->SetDepthStencilSurface(depth);
    for (int32_t i = std::max(attached, 1); i < saved->count; ++i)
        d3dDevice_->SetRenderTarget(static_cast<uint32_t>(i), nullptr);
    boundTargets_ = std::max(attached, 1);
    savedTargets_.push_back(std::move(saved));
    targets.attachedColorTargets = attached;
    targets.depthAttached = depth != nullptr && depthTexture != nullptr && depth == depthTexture->depthSurface;
    if (attached == 0) {
        restoreRenderTargets(targets);
        return -1;
    }
    return 1;
}

// The targets bound before setRenderTargets of the same record; a target drawn through a separate surface
// is copied into its texture.
int32_t GDX9RenderState::restoreRenderTargets(GRenderTargets& targets)
{
    const auto found = std::find_if(savedTargets_.rbegin(), savedTargets_.rend(),
                                    [&](const auto& saved) { return saved->key == &targets; });
    if (found == savedTargets_.rend() || d3dDevice_ == nullptr)
        return -1;
    std::unique_ptr<SavedTargets> saved = std::move(*found);
    savedTargets_.erase(std::next(found).base());
    for (int32_t i = saved->count; i < boundTargets_; ++i)
        d3dDevice_->SetRenderTarget(static_cast<uint32_t>(i), nullptr);
    for (int32_t i = 0; i < saved->count; ++i)
        if (saved->surfaces[static_cast<size_t>(i)] != nullptr || i > 0)
            d3dDevice_->SetRenderTarget(static_cast<uint32_t>(i), saved->surfaces[static_cast<size_t>(i)]);
    d3dDevice_->SetDepthStencilSurface(saved->depth);
    GDX9RttTexture* first = rttOf(targets.target);
    IDirect3DBaseTexture9* drawn = first != nullptr ? first->deviceTexture() : nullptr;
    const bool resolve = drawn != nullptr && first->targetSurface != nullptr && drawn->GetType() == D3DRTYPE_TEXTURE;
    if (resolve || (drawn != nullptr && drawn->GetLevelCount() > 1)) {
        // The device copies between surfaces outside a scene only: an open scene is closed around the copies.
        if (openScenes_ > 0)
            d3dDevice_->EndScene();
        IDirect3DSurface9* level = nullptr;
        if (resolve && SUCCEEDED(static_cast<IDirect3DTexture9*>(drawn)->GetSurfaceLevel(0, &level))) {
            d3dDevice_->StretchRect(first->targetSurface, nullptr, level, nullptr, 0);
            level->Release();
        }
        first->fillLevels(d3dDevice_);
        if (openScenes_ > 0)
            d3dDevice_->BeginScene();
    }
    backBufferWidth = saved->windowWidth;
    backBufferHeight = saved->windowHeight;
    boundTargets_ = std::max(saved->count, 1);
    giveBackSavedTargets(std::move(saved));
    setViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    return 1;
}

int32_t GDX9RenderState::saveTargetImages(GTextureHandle& handle, const wchar_t* imageName, const wchar_t* depthName,
                                          bool& depthWritten)
{
    depthWritten = false;
    auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    GDX9RttTexture* target = rttOf(&handle);
    IDirect3DSurface9* surface = nullptr;
    if (texture != nullptr && texture->deviceTexture() != nullptr &&
        texture->deviceTexture()->GetType() == D3DRTYPE_TEXTURE)
        static_cast<IDirect3DTexture9*>(texture->deviceTexture())->GetSurfaceLevel(0, &surface);
    else if (target != nullptr)
        surface = target->renderSurface();
    if (surface == nullptr || imageName == nullptr)
        return 0;
    const std::wstring_view name(imageName);
    const bool bitmap = name.size() >= 4 && (name.ends_with(L".bmp") || name.ends_with(L".BMP"));
    lastResult = D3DXSaveSurfaceToFileW(imageName, bitmap ? D3DXIFF_BMP : D3DXIFF_DDS, surface, nullptr, nullptr);
    surface->Release();
    if (FAILED(lastResult))
        return 0;
    // A depth surface the device cannot read back leaves the image written alone.
    if (target != nullptr && target->depthSurface != nullptr && depthName != nullptr)
        depthWritten = SUCCEEDED(D3DXSaveSurfaceToFileW(depthName, D3DXIFF_DDS, target->depthSurface, nullptr, nullptr));
    return 1;
}
