#include "device/dx9/GDX9RenderState.h"

#include "device/dx9/GDX9Light.h"
#include "device/dx9/GDX9RenderTarget.h"
#include "device/dx9/GDX9Texture.h"
#include "device/dx9/GDX9VertexBuffer.h"
#include "io/GReporter.h"
#include "io/GTrace.h"
#include "media/image/GImageBuffer.h"
#include "platform/d3d9/D3D9PixelFormats.h"
#include "platform/d3d9/D3DX9.h"
#include "traversal/GRenderTargets.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kTextureCapsSquareOnly = 0x20;
constexpr uint32_t kTextureCapsNonPow2Conditional = 0x100;
constexpr uint32_t kCaps2CanAutogenMipmap = 0x40000000;
constexpr uint32_t kFilterCapsMinAnisotropy = 0x400;
constexpr uint32_t kFilterCapsMipPoint = 0x10000;
constexpr uint32_t kFilterCapsMipLinear = 0x20000;
constexpr uint32_t kRasterCapsWBuffer = 0x40000;
constexpr uint32_t kMiscCapsFogVertexClamped = 0x100000;
constexpr uint32_t kCompareCapsGreater = 0x10;

// Names of the texture operations by capability bit, lowest first.
constexpr const wchar_t* kTextureOperationNames[] = {
    L"DISABLE ", L"SELECTARG1 REPLACE ", L"SELECTARG2 ", L"MODULATE ", L"MODULATE2X ", L"MODULATE4X ", L"ADD ",
    L"ADDSIGNED ", L"ADDSIGNED2X ", L"SUBTRACT ", L"ADDSMOOTH ", L"BLENDDIFFUSEALPHA ", L"BLENDTEXTUREALPHA ",
    L"BLENDFACTORALPHA ", L"BLENDTEXTUREALPHAPM ", L"BLENDCURRENTALPHA ", L"PREMODULATE ",
    L"MODULATEALPHA_ADDCOLOR ", L"MODULATECOLOR_ADDALPHA ", L"MODULATEINVALPHA_ADDCOLOR ",
    L"MODULATEINVCOLOR_ADDALPHA ", L"BUMPENVMAP ", L"BUMPENVMAPLUMINANCE ", L"DOTPRODUCT3 ", L"MULTIPLYADD ",
    L"LERP "};

// The largest power of two not above value (at least 1).
int32_t powerOfTwoBelow(int32_t value)
{
    int32_t result = 1;
    while (result <= value / 2)
        result *= 2;
    return result;
}

void setMaxSize(GTextureOptions& options, int32_t width, int32_t height)
{
    options.hardwareMaxWidth = options.maxWidth = powerOfTwoBelow(width);
    options.hardwareMaxHeight = options.maxHeight = powerOfTwoBelow(height);
}

GString profileText(const char* profile)
{
    GString text;
    if (profile != nullptr) {
        const std::wstring wide(profile, profile + std::char_traits<char>::length(profile));
        text = wide.c_str();
    }
    return text;
}

}  // namespace

GDX9RenderState::GDX9RenderState()
{
    depthTest = true;
    depthWrite = true;
    useWBuffer = false;
    depthFunc = 4;
    localViewer = true;
    clipping = true;
    cullFaces = false;
    frontClockwise = true;
    dither = false;
    shadeModel = kShadeSmooth;
    fillMode = kFillSolid;
    lighting = false;
    fog = false;
    ambient = Point4<float>{0.0f, 0.0f, 0.0f, 0.0f};
    lodBiasValue = 0.0f;
    depthBias = 0;
    blending = false;
    alphaTest = false;
    colorMaterial = true;
    lastPixel = true;
    lineSmoothing = false;
    pointSize = 1.0f;
    lineStipplePattern = 0xFFFF;
    lineWidth = 1.0f;
    alphaFunc = kCompareAlways;
    alphaReference = 1.0f;
    alphaReferenceByte = 255;
    currentAlpha = 1.0f;
    textureUnit = 0;
    maxLights = 0;
    frameNumber = 0;
    stageStateCache_.fill(UINT64_MAX);
    samplerStateCache_.fill(UINT64_MAX);
    wrapS_.fill(true);
    wrapT_.fill(true);
}

// Lights and materials a node still holds outlive the state and go with their last reference.
GDX9RenderState::~GDX9RenderState()
{
    releaseShaders(true);
    if (offscreenTargets_)
        offscreenTargets_->detach(this);
    deleteAllTextures();
    for (GDX9VertexBuffer* buffer : vertexBuffers_) {
        buffer->releaseDeviceResources();
        buffer->detach();
    }
    for (GDX9Light* light : lightList_) {
        if (light->refCount > 0)
            light->orphaned = true;
        else
            delete light;
    }
    for (GDX9Material* material : materialList_) {
        if (material->refCount > 0)
            material->orphaned = true;
        else
            delete material;
    }
}

void GDX9RenderState::bindDevice(GDX9Device* device)
{
    device_ = device;
    d3dDevice_ = device != nullptr ? device->device() : nullptr;
}

void GDX9RenderState::setOffscreenTargets(std::shared_ptr<GDX9RenderTargets> targets)
{
    if (offscreenTargets_)
        offscreenTargets_->detach(this);
    offscreenTargets_ = std::move(targets);
    if (offscreenTargets_)
        offscreenTargets_->attach(this);
}

bool GDX9RenderState::initCapabilities()
{
    if (device_ == nullptr)
        return false;
    bindDevice(device_);
    if (d3dDevice_ == nullptr)
        return false;
    enabledStageOp_ = 4;
    texturesReleased_ = true;
    textureOptions_.squareOnly = false;
    stageStateCache_.fill(UINT64_MAX);
    samplerStateCache_.fill(UINT64_MAX);
    currentFvf_ = 0;
    cullModeCache_ = 1;
    setRenderState(D3DRS_CULLMODE, cullModeCache_);
    textureFormats_.fill(D3DFMT_UNKNOWN);
    readCaps();

    char version[16];
    std::snprintf(version, sizeof(version), "vs_%u_%u", (caps_.VertexShaderVersion >> 8) & 0xFF,
                  caps_.VertexShaderVersion & 0xFF);
    vertexShaderProfile = profileText(version);
    vertexShaderProfile = profileText(D3DXGetVertexShaderProfile(d3dDevice_));
    std::snprintf(version, sizeof(version), "ps_%u_%u", (caps_.PixelShaderVersion >> 8) & 0xFF,
                  caps_.PixelShaderVersion & 0xFF);
    pixelShaderProfile = profileText(version);
    pixelShaderProfile = profileText(D3DXGetPixelShaderProfile(d3dDevice_));

    const auto offered = [&](D3DFORMAT format) {
        return device_->checkFormat(format, D3DRTYPE_TEXTURE, 0) ? format : D3DFMT_UNKNOWN;
    };
    auto& f = textureFormats_;
    f[kPalette] = offered(D3DFMT_P8);
    f[kX8R8G8B8] = offered(D3DFMT_X8R8G8B8);
    f[kR8G8B8] = offered(D3DFMT_R8G8B8);
    f[kRgb16] = offered(D3DFMT_R5G6B5);
    if (f[kRgb16] == D3DFMT_UNKNOWN)
        f[kRgb16] = offered(D3DFMT_X1R5G5B5);
    f[kA8R8G8B8] = offered(D3DFMT_A8R8G8B8);
    f[kA1R5G5B5] = offered(D3DFMT_A1R5G5B5);
    f[kAlpha1] = offered(D3DFMT_A1R5G5B5);
    f[kA4R4G4B4] = offered(D3DFMT_A4R4G4B4);
    f[kL8] = offered(D3DFMT_L8);
    f[kA8L8] = offered(D3DFMT_A8L8);
    f[kA8] = offered(D3DFMT_A8);
    for (D3DFORMAT candidate : {f[kR8G8B8], f[kX8R8G8B8], f[kRgb16], f[kA8R8G8B8]}) {
        if (candidate != D3DFMT_UNKNOWN) {
            f[kBestRgb] = candidate;
            break;
        }
    }
    for (D3DFORMAT candidate : {f[kA8R8G8B8], f[kA4R4G4B4], f[kA1R5G5B5], f[kA8L8]}) {
        if (candidate != D3DFMT_UNKNOWN) {
            f[kBestRgba] = candidate;
            break;
        }
    }
    uint32_t flags = 0x2004;
    if (f[kPalette] != D3DFMT_UNKNOWN || f[kAlpha1] != D3DFMT_UNKNOWN)
        flags |= 0x10;
    if (f[kBestRgb] != D3DFMT_UNKNOWN)
        flags |= 0x100;
    if (f[kBestRgba] != D3DFMT_UNKNOWN)
        flags |= 0x400;
    if (f[kA8R8G8B8] != D3DFMT_UNKNOWN)
        flags |= 0x8000;
    if (f[kX8R8G8B8] != D3DFMT_UNKNOWN)
        flags |= 0x10000;
    textureOptions_.flags = flags;
    return true;
}

bool GDX9RenderState::readCaps()
{
    caps_ = {};
    lastResult = E_POINTER;
    if (d3dDevice_ != nullptr)
        lastResult = d3dDevice_->GetDeviceCaps(&caps_);
    maxPrimitiveCount_ = caps_.MaxPrimitiveCount != 0 ? static_cast<int32_t>(std::min(caps_.MaxPrimitiveCount, 0x7FFFFFFFu))
                                                     : 0xFFFF;
    maxVertexIndex_ =
        caps_.MaxVertexIndex != 0 ? static_cast<int32_t>(std::min(caps_.MaxVertexIndex, 0x7FFFFFFFu)) : 0xFFFF;
    maxLights = static_cast<int32_t>(std::min<uint32_t>(caps_.MaxActiveLights, 32000));
    if (maxLights == 0)
        maxLights = 256;
    const uint32_t misc = caps_.PrimitiveMiscCaps;
    separateAlphaBlending = (misc & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0;
    blendOpSupported_ = (misc & D3DPMISCCAPS_BLENDOP) != 0;
    colorWriteSupported_ = (misc & D3DPMISCCAPS_COLORWRITEENABLE) != 0;
    const uint32_t cullModes = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
    allCullModes_ = (misc & cullModes) == cullModes;
    fogVertexClamped_ = (misc & kMiscCapsFogVertexClamped) != 0;
    maxClipPlanes = static_cast<int32_t>(caps_.MaxUserClipPlanes);
    autoMipmapGeneration_ = (caps_.Caps2 & kCaps2CanAutogenMipmap) != 0;
    autoMipmaps = autoMipmapGeneration_;
    mipmapFiltering_ = (caps_.TextureFilterCaps & (kFilterCapsMipLinear | kFilterCapsMipPoint)) != 0;
    if ((caps_.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) && (caps_.TextureFilterCaps & kFilterCapsMinAnisotropy)) {
        maxAnisotropy = static_cast<float>(caps_.MaxAnisotropy);
        anisotropyAvailable = maxAnisotropy > 1.0f;
    } else {
        anisotropyAvailable = false;
    }
    wBufferAvailable_ = (caps_.RasterCaps & kRasterCapsWBuffer) != 0;

    std::wstring operations;
    for (std::size_t bit = 0; bit < std::size(kTextureOperationNames); ++bit) {
        if (caps_.TextureOpCaps & (1u << bit))
            operations += kTextureOperationNames[bit];
    }
    textureOperationList = operations.c_str();
    alphaCompareGreater_ = (caps_.AlphaCmpCaps & kCompareCapsGreater) != 0;

    if (caps_.MaxTextureWidth != 0 && caps_.MaxTextureHeight != 0)
        setMaxSize(textureOptions_, static_cast<int32_t>(std::min(caps_.MaxTextureWidth, 0x40000000u)),
                   static_cast<int32_t>(std::min(caps_.MaxTextureHeight, 0x40000000u)));
    else
        setMaxSize(textureOptions_, 1024, 1024);
    if (d3dDevice_ != nullptr) {
        const uint32_t mebibytes = d3dDevice_->GetAvailableTextureMem() >> 20;
        const int32_t limit = mebibytes <= 6 ? 512 : mebibytes <= 16 ? 1024 : 0;
        if (limit != 0)
            setMaxSize(textureOptions_, std::min(textureOptions_.maxWidth, limit),
                       std::min(textureOptions_.maxHeight, limit));
    }
    textureOptions_.minWidth = 1;
    textureOptions_.minHeight = 1;
    textureOptions_.powerOfTwo = (caps_.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    if (!textureOptions_.powerOfTwo)
        textureOptions_.powerOfTwoMipmapped = false;
    nonPowerOfTwoConditional_ = (caps_.TextureCaps & kTextureCapsNonPow2Conditional) != 0;
    textureOptions_.squareOnly = (caps_.TextureCaps & kTextureCapsSquareOnly) != 0;
    textureAlphaSupported_ = (caps_.TextureCaps & D3DPTEXTURECAPS_ALPHA) != 0;

    simultaneousTextures_ = static_cast<int32_t>(caps_.MaxSimultaneousTextures);
    stageCount_ = static_cast<int32_t>(std::max(caps_.MaxSimultaneousTextures, caps_.MaxTextureBlendStages));
    usableUnits_ = std::min(simultaneousTextures_, 8);
    maxRenderTargets = std::clamp(static_cast<int32_t>(caps_.NumSimultaneousRTs), 1, GRenderTargets::kMaxColorTargets);
    if (device_ != nullptr) {
        alphaToCoverage_ = device_->checkFormat(0x434F5441u, D3DRTYPE_SURFACE, 0);
        supersampledAlphaTest_ = device_->checkFormat(0x41415353u, D3DRTYPE_SURFACE, 0);
    }
    return lastResult == 0;
}

D3DFORMAT GDX9RenderState::chooseTextureFormat(int32_t imageKind, int32_t code, uint32_t usage) const
{
    const D3DRESOURCETYPE type =
        imageKind == 5 ? D3DRTYPE_CUBETEXTURE : imageKind == 6 ? D3DRTYPE_VOLUMETEXTURE : D3DRTYPE_TEXTURE;
    const auto either = [](D3DFORMAT first, D3DFORMAT second) { return first != D3DFMT_UNKNOWN ? first : second; };
    const auto& f = textureFormats_;
    D3DFORMAT format = static_cast<D3DFORMAT>(code);
    switch (code) {
    case 2: case 50: format = either(f[kL8], f[kBestRgb]); break;
    case 4: case 8: case 9: case 41: format = either(f[kBestRgb], D3DFMT_X8R8G8B8); break;
    case 10: case 15: format = either(f[kBestRgba], D3DFMT_A8R8G8B8); break;
    case 13: case 51: format = either(f[kA8L8], f[kBestRgba]); break;
    case 14: case 16: format = either(f[kBestRgb], D3DFMT_X8B8G8R8); break;
    default: break;
    }
    if (device_ != nullptr && device_->checkFormat(format, type, usage))
        return format;
    switch (format) {
    case D3DFMT_R8G8B8: case D3DFMT_X8B8G8R8: return D3DFMT_X8R8G8B8;
    case D3DFMT_A8B8G8R8: case D3DFMT_A16B16G16R16: return D3DFMT_A8R8G8B8;
    case 61: return 62;  // L6V5U5 to X8L8V8U8
    case D3DFMT_L16: return D3DFMT_L8;
    default: return either(f[kBestRgb], f[kPalette]);
    }
}

HRESULT GDX9RenderState::reportD3DError(const wchar_t* message, HRESULT result, const char* file,
                                        int32_t line) const
{
    if (device_ == nullptr)
        return traceD3DError(traceReporter_, message, result, file, line);
    if (result == 0)
        return result;
    GReporter* reporter = device_->getReporter();
    if (reporter == nullptr)
        return result;
    traceLog("D3DError at %s:%d: 0x%X", file, line, static_cast<uint32_t>(result));
    reporter->error(d3dErrorLine(message, result).c_str());
    return result;
}

D3DFORMAT GDX9RenderState::textureFormatFor(const DDPIXELFORMAT& pixelFormat, DDPIXELFORMAT& chosen) const
{
    D3DFORMAT format = pixelFormatToD3DFormat(pixelFormat);
    if (format == D3DFMT_UNKNOWN || device_ == nullptr || !device_->checkFormat(format, D3DRTYPE_TEXTURE, 0))
        format = textureFormats_[kBestRgb] != D3DFMT_UNKNOWN ? textureFormats_[kBestRgb]
                                                             : textureFormats_[kPalette];
    chosen = d3dFormatToPixelFormat(format);
    return format;
}

int32_t GDX9RenderState::chooseSurfacePixelFormat(const DDPIXELFORMAT& wanted, DDPIXELFORMAT& chosen)
{
    return textureFormatFor(wanted, chosen) != D3DFMT_UNKNOWN ? 0 : -1;
}

void GDX9RenderState::fitTextureSize(int32_t& width, int32_t& height, int32_t threshold)
{
    const GTextureOptions& options = textureOptions_;
    if (options.powerOfTwo) {
        powerOfTwoTextureSize(options.minWidth, options.minHeight, options.maxWidth, options.maxHeight,
                              options.squareOnly, threshold, width, height);
        return;
    }
    width = std::clamp(width, std::max(options.minWidth, 1), std::max(options.maxWidth, 1));
    height = std::clamp(height, std::max(options.minHeight, 1), std::max(options.maxHeight, 1));
}

void GDX9RenderState::maxTextureSize(int32_t& width, int32_t& height)
{
    width = static_cast<int32_t>(std::min(caps_.MaxTextureWidth, 0x40000000u));
    height = static_cast<int32_t>(std::min(caps_.MaxTextureHeight, 0x40000000u));
}

int32_t GDX9RenderState::availableTextureMemory()
{
    return d3dDevice_ != nullptr ? static_cast<int32_t>(std::min(d3dDevice_->GetAvailableTextureMem(), 0x7FFFFFFFu))
                                 : -1;
}

int32_t GDX9RenderState::releaseDeviceObjects()
{
    clearBoundTextures();
    disableLightsAbove(-1);
    d3dDevice_ = nullptr;
    return 0;
}

void* GDX9RenderState::device() { return device_; }

int32_t GDX9RenderState::kind() { return GRenderDevice::kKindDirect3D9; }

GRenderer2D* GDX9RenderState::renderer2D() { return nullptr; }

int32_t GDX9RenderState::loadEntryPoints() { return 0; }

void GDX9RenderState::applyTwoSidedLighting() {}

void GDX9RenderState::finish() {}

// The device's objects go with it: the state forgets the interface until the device is back.
void GDX9RenderState::onDeviceLost(int32_t)
{
    releaseShaders(false);
    disableLightsAbove(-1);
    invalidateMaterials();
    for (GDX9Texture* texture : textures_) {
        if (texture->pool() != D3DPOOL_MANAGED)
            texture->releaseDeviceTexture();
        texture->flags &= ~GTexture::kBoundThisFrame;
    }
    texturesReleased_ = true;
    scratchSurface_.reset();
    for (GDX9VertexBuffer* buffer : vertexBuffers_)
        buffer->releaseDeviceResources();
    clearBoundTextures();
    d3dDevice_ = nullptr;
}

void GDX9RenderState::attachDevice(void* device)
{
    bindDevice(dynamic_cast<GDX9Device*>(static_cast<GRenderDevice*>(device)));
}

void GDX9RenderState::forgetVertexBuffer(GDX9VertexBuffer* buffer)
{
    std::erase(vertexBuffers_, buffer);
}

HRESULT GDX9RenderState::drawIndexedInParts(D3DPRIMITIVETYPE type, uint32_t vertexCount, int32_t primitives)
{
    if (d3dDevice_ == nullptr)
        return E_FAIL;
    const int32_t perPrimitive = type == D3DPT_LINELIST ? 2 : 3;
    const int32_t part = std::max(maxPrimitiveCount_, 1);
    HRESULT result = D3D_OK;
    for (int32_t first = 0; first < primitives && SUCCEEDED(result); first += part) {
        const int32_t count = std::min(part, primitives - first);
        result = d3dDevice_->DrawIndexedPrimitive(type, 0, 0, vertexCount, static_cast<uint32_t>(first * perPrimitive),
                                                  static_cast<uint32_t>(count));
        ++drawCalls;
    }
    return result;
}
