#include "media/movie/CTextureRenderer.h"

#include "base/GString.h"
#include "media/movie/DirectShowUtils.h"
#include "platform/d3d9/GTextureFormats.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const CLSID kTextureRendererClass = {0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

struct RendererFormatRow {
    const GUID* subtype;
    bool needsYuv;
    bool needsFull;
    D3DFORMAT source;
    uint32_t bits;
    D3DFORMAT texture;
    D3DFORMAT surface;
};

constexpr D3DFORMAT kRendererYv12 = textureFourCC('Y', 'V', '1', '2');
constexpr D3DFORMAT kRendererNv12 = textureFourCC('N', 'V', '1', '2');

const RendererFormatRow kRendererFormats[] = {
    {&MEDIASUBTYPE_UYVY, true, true, textureFourCC('U', 'Y', 'V', 'Y'), 16, D3DFMT_X8R8G8B8, textureFourCC('U', 'Y', 'V', 'Y')},
    {&MEDIASUBTYPE_YUY2, true, false, textureFourCC('Y', 'U', 'Y', '2'), 16, D3DFMT_X8R8G8B8, textureFourCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_YUYV, true, true, textureFourCC('Y', 'U', 'Y', 'V'), 16, D3DFMT_X8R8G8B8, textureFourCC('Y', 'U', 'Y', 'V')},
    {&MEDIASUBTYPE_YV12, true, false, kRendererYv12, 8, D3DFMT_X8R8G8B8, kRendererYv12},
    {&MEDIASUBTYPE_NV12, true, true, kRendererNv12, 8, D3DFMT_X8R8G8B8, kRendererNv12},
    {&MEDIASUBTYPE_AYUV, true, true, textureFourCC('A', 'Y', 'U', 'V'), 32, D3DFMT_A8R8G8B8, textureFourCC('A', 'Y', 'U', 'V')},
    {&MEDIASUBTYPE_RGB24, false, false, D3DFMT_R8G8B8, 24, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
    {&MEDIASUBTYPE_RGB32, false, false, D3DFMT_X8R8G8B8, 32, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
    {&MEDIASUBTYPE_RGB565, false, true, D3DFMT_R5G6B5, 16, D3DFMT_R5G6B5, D3DFMT_R5G6B5},
    {&MEDIASUBTYPE_RGB555, false, true, D3DFMT_X1R5G5B5, 16, D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5},
    {&MEDIASUBTYPE_RGB8, false, true, D3DFMT_R3G3B2, 8, D3DFMT_R3G3B2, D3DFMT_R3G3B2},
    {&MEDIASUBTYPE_ARGB1555, false, true, D3DFMT_A1R5G5B5, 16, D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5},
    {&MEDIASUBTYPE_ARGB4444, false, true, D3DFMT_A4R4G4B4, 16, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4},
    {&MEDIASUBTYPE_ARGB32, false, false, D3DFMT_A8R8G8B8, 32, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
    {&MEDIASUBTYPE_A2B10G10R10, false, true, D3DFMT_A2B10G10R10, 32, D3DFMT_A2B10G10R10, D3DFMT_A2B10G10R10},
    {&MEDIASUBTYPE_A2R10G10B10, false, true, D3DFMT_A2R10G10B10, 32, D3DFMT_A2R10G10B10, D3DFMT_A2R10G10B10},
};

// The bitmap header and source rectangle of a video type's format block, null for other format types.
const BITMAPINFOHEADER* rendererBitmapHeader(const AM_MEDIA_TYPE& type, RECT* source, double* pictureAspect)
{
    if (type.formattype == FORMAT_VideoInfo2) {
        const VIDEOINFOHEADER2* info = formatAs<VIDEOINFOHEADER2>(type);
        if (info == nullptr)
            return nullptr;
        *source = info->rcSource;
        if (info->dwPictAspectRatioY != 0)
            *pictureAspect = double(info->dwPictAspectRatioX) / double(info->dwPictAspectRatioY);
        return &info->bmiHeader;
    }
    if (type.formattype == FORMAT_VideoInfo) {
        const VIDEOINFOHEADER* info = formatAs<VIDEOINFOHEADER>(type);
        if (info == nullptr)
            return nullptr;
        *source = info->rcSource;
        return &info->bmiHeader;
    }
    return nullptr;
}

// The picture's size: the header's, cut to a non-empty source rectangle where that is smaller.
void rendererVideoSize(const BITMAPINFOHEADER& header, const RECT& source, int64_t& width, int64_t& height)
{
    width = std::llabs(int64_t(header.biWidth));
    height = std::llabs(int64_t(header.biHeight));
    const int64_t sourceWidth = std::llabs(int64_t(source.right) - source.left);
    const int64_t sourceHeight = std::llabs(int64_t(source.bottom) - source.top);
    if (sourceWidth != 0 && sourceHeight != 0) {
        width = std::min(width, sourceWidth);
        height = std::min(height, sourceHeight);
    }
}

int32_t rendererPowerOfTwo(int64_t value)
{
    int64_t size = 2;
    while (size < value)
        size *= 2;
    return int32_t(std::min<int64_t>(size, INT32_MAX));
}

}  // namespace

ComRef<CTextureRenderer> CTextureRenderer::create(IDirect3DDevice9* device, FailureSink sink)
{
    ComRef<CTextureRenderer> made;
    CTextureRenderer* raw = new (std::nothrow) CTextureRenderer(device, std::move(sink));
    if (raw != nullptr) {
        made.assign(raw);
        raw->Release();
    }
    return made;
}

CTextureRenderer::CTextureRenderer(IDirect3DDevice9* device, FailureSink sink)
    : RendererBase(kTextureRendererClass, L"In"), sink_(std::move(sink))
{
    device_.assign(device);
}

CTextureRenderer::~CTextureRenderer()
{
    // The last reference may go on any thread: the GL names wait for the context's thread.
    const D3D9CpuOnlyScope cpuOnly;
    std::lock_guard<std::recursive_mutex> hold(textureLock_);
    releaseLocked();
}

void CTextureRenderer::fail(HRESULT hr, const wchar_t* format, ...)
{
    GString text;
    va_list args;
    va_start(args, format);
    text.formatMaxV(512, format, args);
    va_end(args);
    debugPrint(L"VideoFilter: %ls\n", text.text());
    if (sink_)
        sink_(hr, text.text());
}

CTextureRendererInputPin* CTextureRenderer::GetPin(int32_t index)
{
    std::lock_guard<std::mutex> hold(stateLock_);
    return index == 0 ? &pin_ : nullptr;
}

std::vector<MediaType> CTextureRenderer::inputTypes(PinBase&)
{
    std::vector<MediaType> types;
    MediaType type;
    for (int32_t position = 0; pin_.GetMediaType(position, &type) == S_OK; ++position)
        types.push_back(type);
    return types;
}

HRESULT CTextureRenderer::chooseTextureFormat(const GUID& subtype, Choice& choice) const
{
    for (const RendererFormatRow& row : kRendererFormats) {
        if (*row.subtype != subtype || (row.needsFull && restrictFormats) || (row.needsYuv && !allowYuv))
            continue;
        choice = {row.source, row.bits, row.texture, row.needsYuv, row.surface, row.needsYuv};
        return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

bool CTextureRenderer::textureSizeFor(int64_t width, int64_t height, int32_t& textureW, int32_t& textureH)
{
    D3DCAPS9 caps{};
    if (!device_ || FAILED(device_.get()->GetDeviceCaps(&caps)) || width <= 0 || height <= 0)
        return false;
    const bool powersOfTwo = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 &&
                             (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) == 0;
    const int64_t w = powersOfTwo ? rendererPowerOfTwo(width) : width;
    const int64_t h = powersOfTwo ? rendererPowerOfTwo(height) : height;
    if (w > int64_t(caps.MaxTextureWidth) || h > int64_t(caps.MaxTextureHeight))
        return false;
    textureW = int32_t(w);
    textureH = int32_t(h);
    return true;
}

HRESULT CTextureRenderer::layoutOf(const AM_MEDIA_TYPE& type, Layout& layout)
{
    RECT source{};
    layout.header = rendererBitmapHeader(type, &source, &layout.pictureAspect);
    if (layout.header == nullptr)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const HRESULT chosen = chooseTextureFormat(type.subtype, layout.choice);
    if (FAILED(chosen))
        return chosen;
    rendererVideoSize(*layout.header, source, layout.width, layout.height);
    if (!textureSizeFor(layout.width, layout.height, layout.textureWidth, layout.textureHeight))
        layout.textureWidth = layout.textureHeight = 0;
    return S_OK;
}

HRESULT CTextureRenderer::checkInput(PinBase&, const AM_MEDIA_TYPE& type) { return CheckMediaType(&type); }

HRESULT CTextureRenderer::CheckMediaType(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr)
        return E_POINTER;
    if (type->majortype != MEDIATYPE_Video)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const D3D9CpuOnlyScope cpuOnly;
    std::lock_guard<std::recursive_mutex> hold(textureLock_);
    stored_ = MediaType(*type);
    Layout layout;
    const HRESULT parsed = layoutOf(*type, layout);
    if (FAILED(parsed))
        return parsed;
    // A frame past the device's largest texture is refused before any texture is made.
    if (layout.textureWidth == 0) {
        if (!std::exchange(sizeReported_, true))
            fail(VFW_E_TYPE_NOT_ACCEPTED, L"Video frame %lld x %lld does not fit the device's textures",
                 static_cast<long long>(layout.width), static_cast<long long>(layout.height));
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (!allowYuv)
        return S_OK;
    IDirect3DSurface9* probe = nullptr;
    if (FAILED(device_.get()->CreateOffscreenPlainSurface(128, 128, layout.choice.surface, D3DPOOL_DEFAULT, &probe,
                                                          nullptr)) ||
        probe == nullptr)
        return VFW_E_TYPE_NOT_ACCEPTED;
    probe->Release();
    return S_OK;
}

HRESULT CTextureRenderer::onConnected(PinBase& pin) { return SetMediaType(&pin.connectionType().get()); }

HRESULT CTextureRenderer::SetMediaType(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr)
        return E_POINTER;
    const D3D9CpuOnlyScope cpuOnly;
    std::lock_guard<std::recursive_mutex> hold(textureLock_);
    Layout layout;
    const HRESULT parsed = layoutOf(*type, layout);
    if (FAILED(parsed))
        return parsed;
    const Choice& choice = layout.choice;
    if ((choice.fourCC && !allowFourCC) || layout.textureWidth == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* header = layout.header;
    const int64_t width = layout.width;
    const int64_t height = layout.height;
    const double pictureAspect = layout.pictureAspect;
    const int32_t textureW = layout.textureWidth;
    const int32_t textureH = layout.textureHeight;
    const int64_t headerHeight = header->biHeight;
    aspectRatio = double(std::llabs(int64_t(header->biWidth))) / double(std::max<int64_t>(std::llabs(headerHeight), 1));
    if (pictureAspect > 0.0)
        aspectRatio = pictureAspect;
    topDownTexture = headerHeight < 0 || choice.fourCC || choice.source == D3DFMT_R8G8B8;
    videoWidth = int32_t(width);
    videoHeight = int32_t(height);
    const int64_t pitch = ((int64_t(header->biBitCount) * std::llabs(int64_t(header->biWidth)) + 31) / 8) & ~int64_t(3);
    sourcePitch = int32_t(std::min<int64_t>(pitch, INT32_MAX));
    if (choice.source == kRendererYv12 || choice.source == kRendererNv12)
        sourcePitch = int32_t(std::llabs(int64_t(header->biWidth)));
    sourceFormat = choice.source;
    sourceBits = choice.bits;
    textureFormat = choice.texture;
    surfaceFormat = choice.surface;
    yuvSource = choice.yuv;
    D3DCAPS9 caps{};
    device_.get()->GetDeviceCaps(&caps);
    dynamicTextures = (caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES) != 0;
    textureWidth = textureW;
    textureHeight = textureH;

    releaseLocked();
    currentTexture = 0;
    textureUsage = yuvSource ? D3DUSAGE_RENDERTARGET : dynamicTextures ? D3DUSAGE_DYNAMIC : 0;
    const int count = doubleBuffered ? 2 : 1;
    for (int index = 0; index < count; ++index) {
        createTexture(textures_[index]);
        if (!yuvSource)
            continue;
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(device_.get()->CreateOffscreenPlainSurface(uint32_t(textureWidth), uint32_t(textureHeight),
                                                              surfaceFormat, D3DPOOL_DEFAULT, &surface, nullptr)))
            return VFW_E_TYPE_NOT_ACCEPTED;
        surfaces_[index].assign(surface);
        surface->Release();
    }
    if (!textures_[0])
        return S_OK;
    // Texture 0 starts cleared.
    D3DLOCKED_RECT locked{};
    if (yuvSource) {
        if (FAILED(surfaces_[0].get()->LockRect(&locked, nullptr, 0)))
            return E_FAIL;
        std::memset(locked.pBits, 0, size_t(locked.Pitch) * size_t(textureHeight));
        surfaces_[0].get()->UnlockRect();
        IDirect3DSurface9* level = nullptr;
        if (FAILED(textures_[0].get()->GetSurfaceLevel(0, &level)))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const HRESULT copied = device_.get()->StretchRect(surfaces_[0].get(), nullptr, level, nullptr, D3DTEXF_NONE);
        level->Release();
        if (FAILED(copied))
            return VFW_E_TYPE_NOT_ACCEPTED;
    } else {
        if (FAILED(textures_[0].get()->LockRect(0, &locked, nullptr, dynamicTextures ? D3DLOCK_DISCARD : 0)))
            return E_FAIL;
        std::memset(locked.pBits, 0, size_t(locked.Pitch) * size_t(textureHeight));
        textures_[0].get()->UnlockRect(0);
    }
    ++texturesCreated;
    return S_OK;
}

HRESULT CTextureRenderer::createTexture(ComRef<IDirect3DTexture9>& slot)
{
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = device_.get()->CreateTexture(uint32_t(textureWidth), uint32_t(textureHeight), 1, textureUsage,
                                              textureFormat, D3DPOOL_DEFAULT, &texture, nullptr);
    if (FAILED(hr) || texture == nullptr) {
        // Told to the player's reporter; the slot stays empty and later samples are skipped.
        fail(hr, L"CreateTexture failed! Format = 0x%x", static_cast<unsigned>(textureFormat));
        return FAILED(hr) ? hr : E_FAIL;
    }
    slot.assign(texture);
    texture->Release();
    D3DSURFACE_DESC description{};
    hr = texture->GetLevelDesc(0, &description);
    if (FAILED(hr)) {
        fail(hr, L"Could not get level Description of D3DX texture! hr = 0x%x", static_cast<unsigned>(hr));
        return hr;
    }
    textureFormat = description.Format;
    return hr;
}

void CTextureRenderer::present(IMediaSample* sample) { DoRenderSample(sample); }

void CTextureRenderer::onReceiveFirstSample(IMediaSample* sample) { OnReceiveFirstSample(sample); }

HRESULT CTextureRenderer::DoRenderSample(IMediaSample* sample)
{
    if (sample == nullptr)
        return E_POINTER;
    uint8_t* bytes = nullptr;
    if (FAILED(sample->GetPointer(&bytes)) || bytes == nullptr)
        return E_POINTER;
    // Nothing past the sample's actual length is read.
    const size_t length = size_t(std::clamp(sample->GetActualDataLength(), 0, std::max(sample->GetSize(), 0)));
    const D3D9CpuOnlyScope cpuOnly;
    std::lock_guard<std::recursive_mutex> hold(textureLock_);
    const int32_t target = doubleBuffered ? (currentTexture.load() + 1) % 2 : 0;
    if (!textures_[target] || (yuvSource && !surfaces_[target]))
        return S_OK;
    D3DLOCKED_RECT locked{};
    const HRESULT lockResult = yuvSource ? surfaces_[target].get()->LockRect(&locked, nullptr, 0)
                                         : textures_[target].get()->LockRect(0, &locked, nullptr,
                                                                             dynamicTextures ? D3DLOCK_DISCARD : 0);
    if (FAILED(lockResult))
        return E_FAIL;
    uint8_t* out = static_cast<uint8_t*>(locked.pBits);
    const size_t outPitch = size_t(locked.Pitch);
    const size_t inPitch = size_t(sourcePitch);
    const size_t rows = size_t(videoHeight);
    const size_t width = size_t(videoWidth);
    // Bytes of source row i at offset that exist, up to want.
    const auto available = [&](size_t offset, size_t want) { return offset >= length ? 0 : std::min(want, length - offset); };
    if (sourceFormat == D3DFMT_R8G8B8) {
        // Rows last to first, three bytes to a pixel of four with alpha 0xFF.
        for (size_t i = 0; i < rows; ++i) {
            const size_t offset = (rows - 1 - i) * inPitch;
            const size_t pixels = available(offset, width * 3) / 3;
            const uint8_t* in = bytes + offset;
            uint8_t* row = out + i * outPitch;
            for (size_t x = 0; x < pixels; ++x) {
                row[x * 4 + 0] = in[x * 3 + 0];
                row[x * 4 + 1] = in[x * 3 + 1];
                row[x * 4 + 2] = in[x * 3 + 2];
                row[x * 4 + 3] = 0xFF;
            }
        }
    } else if (outPitch == inPitch) {
        std::memcpy(out, bytes, std::min(length, inPitch * rows));
    } else {
        const size_t rowBytes = std::min(outPitch, size_t(sourceBits) * width / 8);
        for (size_t i = 0; i < rows; ++i) {
            const size_t offset = i * inPitch;
            std::memcpy(out + i * outPitch, bytes + std::min(offset, length), available(offset, rowBytes));
        }
    }
    const size_t planeRows = size_t(textureHeight);
    if (yuvSource && sourceFormat == kRendererYv12) {
        // V, then U: half-size rows, half the pitch apart on both sides.
        const size_t inChroma = inPitch / 2;
        const size_t outChroma = outPitch / 2;
        const size_t inV = inPitch * rows;
        const size_t inU = inV + inPitch * rows / 4;
        uint8_t* outV = out + outPitch * planeRows;
        uint8_t* outU = outV + outChroma * ((planeRows + 1) / 2);
        for (size_t i = 0; i < rows / 2; ++i) {
            std::memcpy(outV + i * outChroma, bytes + std::min(inV + i * inChroma, length),
                        available(inV + i * inChroma, width / 2));
            std::memcpy(outU + i * outChroma, bytes + std::min(inU + i * inChroma, length),
                        available(inU + i * inChroma, width / 2));
        }
    } else if (yuvSource && sourceFormat == kRendererNv12) {
        const size_t inUv = inPitch * rows;
        uint8_t* outUv = out + outPitch * planeRows;
        for (size_t i = 0; i < rows / 2; ++i)
            std::memcpy(outUv + i * outPitch, bytes + std::min(inUv + i * width, length),
                        available(inUv + i * width, width));
    }
    if (yuvSource) {
        surfaces_[target].get()->UnlockRect();
        IDirect3DSurface9* level = nullptr;
        HRESULT hr = textures_[target].get()->GetSurfaceLevel(0, &level);
        if (SUCCEEDED(hr)) {
            hr = device_.get()->StretchRect(surfaces_[target].get(), nullptr, level, nullptr, D3DTEXF_NONE);
            level->Release();
        }
        if (FAILED(hr))
            return hr;
    } else {
        textures_[target].get()->UnlockRect(0);
    }
    currentTexture.exchange(target);
    ++framesRendered;
    return S_OK;
}

void CTextureRenderer::setDevice(IDirect3DDevice9* device)
{
    std::lock_guard<std::recursive_mutex> hold(textureLock_);
    device_.assign(device);
}

void CTextureRenderer::releaseLocked()
{
    for (int index = 0; index < 2; ++index) {
        textures_[index].reset();
        surfaces_[index].reset();
    }
}

void CTextureRenderer::releaseTextures()
{
    std::lock_guard<std::recursive_mutex> hold(textureLock_);
    releaseLocked();
    ++texturesReleased;
}

ComRef<IDirect3DTexture9> CTextureRenderer::currentTextureRef()
{
    std::lock_guard<std::recursive_mutex> hold(textureLock_);
    return textures_[currentTexture.load() & 1];
}

MediaType CTextureRenderer::storedMediaType()
{
    std::lock_guard<std::recursive_mutex> hold(textureLock_);
    return stored_;
}
