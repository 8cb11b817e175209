// The reader's device work: its own resource-only device, textures from files,
// streams and decoded images, and the surface savers.

#include "media/image/CDX9ImageReader.h"

#include "media/image/GImageBuffer.h"
#include "media/image/GImageSurface.h"
#include "platform/com/MemoryStream.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX9.h"

#include <algorithm>
#include <cstring>

namespace {

// Block compression for sides that are multiples of 4.
int32_t compressedFormat(uint32_t flags, uint32_t width, uint32_t height, int32_t format)
{
    if ((flags & kReaderCompress) == 0 || width % 4 != 0 || height % 4 != 0)
        return format;
    if (format == static_cast<int32_t>(D3DFMT_X8R8G8B8))
        return static_cast<int32_t>(D3DFMT_DXT1);
    if (format == static_cast<int32_t>(D3DFMT_A8R8G8B8))
        return static_cast<int32_t>(D3DFMT_DXT5);
    return format;
}

// The rest of the stream, refused before reading when it says it is past
// kReaderStreamCap.
HRESULT readStream(IStream* stream, std::vector<uint8_t>& data)
{
    STATSTG stat{};
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart > kReaderStreamCap)
        return E_OUTOFMEMORY;
    return readRestOfStream(stream, data, static_cast<uint32_t>(kReaderStreamCap));
}

}  // namespace

uint32_t imageWriterFormat(int32_t fileType)
{
    switch (fileType) {
    case 32:
    case 33: return D3DXIFF_JPG;
    case 38: return D3DXIFF_TGA;
    case 39: return D3DXIFF_PPM;
    case 41: return D3DXIFF_PNG;
    case 42: return D3DXIFF_DDS;
    case 44: return D3DXIFF_HDR;
    case 45: return D3DXIFF_PFM;
    default: return D3DXIFF_BMP;
    }
}

HRESULT CDX9ImageReader::init(IUnknown* direct3DObject)
{
    GCriticalSectionLock hold(lock_);
    if (direct3DObject == nullptr)
        return E_FAIL;
    direct3D.assign(direct3DObject);
    const ComRef<IDirect3D9> object = comQuery<IDirect3D9>(direct3DObject, IID_IDirect3D9);
    if (!object)
        return E_NOINTERFACE;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferCount = 0;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    IDirect3DDevice9* made = nullptr;
    const HRESULT hr = object.get()->CreateDevice(
        0, D3DDEVTYPE_NULLREF, nullptr,
        D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE, &parameters, &made);
    if (SUCCEEDED(hr) && made != nullptr) {
        device.assign(made);
        made->Release();
    }
    return hr;
}

HRESULT CDX9ImageReader::attach(IUnknown* direct3DObject, IUnknown* deviceObject)
{
    GCriticalSectionLock hold(lock_);
    direct3D.assign(direct3DObject);
    device.assign(deviceObject);
    return S_OK;
}

void CDX9ImageReader::setImageFiles(GDeviceImageFiles* files)
{
    GCriticalSectionLock hold(lock_);
    files_ = files;
}

ComRef<IDirect3DDevice9> CDX9ImageReader::device9()
{
    GCriticalSectionLock hold(lock_);
    return comQuery<IDirect3DDevice9>(device.get(), IID_IDirect3DDevice9);
}

HRESULT CDX9ImageReader::loadTextureFromFile(GImageBuffer& buffer, const wchar_t* path, IStream* stream, uint32_t flags,
                                             int32_t format, const GImageLoadOptions* options)
{
    if (!hasDevice())
        return E_POINTER;
    std::vector<uint8_t> data;
    if (stream != nullptr) {
        if (const HRESULT hr = readStream(stream, data); FAILED(hr))
            return hr;
        if (data.empty())
            return E_FAIL;
    }
    GDeviceImageInfo info;
    ComRef<IUnknown> texture;
    const HRESULT hr = createTextureFromFile(path, data, flags, format, options, info, texture);
    if (SUCCEEDED(hr) && texture)
        storeDeviceTexture(buffer, info, texture, info.resourceType == static_cast<int32_t>(D3DRTYPE_TEXTURE) ? 1 : 0);
    return hr;
}

HRESULT CDX9ImageReader::createTextureFromFile(const wchar_t* path, const std::vector<uint8_t>& data, uint32_t flags,
                                               int32_t format, const GImageLoadOptions* options, GDeviceImageInfo& info,
                                               ComRef<IUnknown>& texture)
{
    GDeviceImageFiles* files = nullptr;
    {
        GCriticalSectionLock hold(lock_);
        files = files_;
    }
    const ComRef<IDirect3DDevice9> target = device9();
    if (!target)
        return E_POINTER;
    if (files == nullptr)
        return E_NOTIMPL;
    if (data.empty() && path == nullptr)
        return E_INVALIDARG;
    const void* memory = data.empty() ? nullptr : data.data();
    const auto size = static_cast<uint32_t>(data.size());
    HRESULT hr = S_OK;
    if (info.width == 0)
        hr = files->imageInfo(path, memory, size, options, info);
    if (FAILED(hr))
        return hr;
    const auto kind = static_cast<D3DRESOURCETYPE>(info.resourceType);
    if (kind != D3DRTYPE_TEXTURE && kind != D3DRTYPE_CUBETEXTURE && kind != D3DRTYPE_VOLUMETEXTURE)
        return hr;
    uint32_t levels = 0;
    if ((flags & kReaderOneLevel) != 0)
        levels = 1;
    else if ((flags & kReaderFullMipChain) == 0)
        levels = mipLevels == -3 ? D3DX_FROM_FILE : mipLevels <= 0 ? 0 : static_cast<uint32_t>(mipLevels);
    int32_t textureFormat = format;
    if (const int32_t compressed = compressedFormat(flags, info.width, info.height, info.format);
        compressed != info.format)
        textureFormat = compressed;
    ComRef<IUnknown> made;
    hr = files->createTexture(target.get(), path, memory, size, options, levels, textureFormat,
                              (flags & kReaderSystemMemory) != 0 ? kReaderPoolSystemMemory : pool, info, made);
    if (FAILED(hr))
        return hr;
    return storeBaseTexture(texture, made.get());
}

HRESULT CDX9ImageReader::createTextureFromImage(GImageBuffer& image, uint32_t flags, int32_t format,
                                                GDeviceImageInfo* info, ComRef<IUnknown>& texture)
{
    const ComRef<IDirect3DDevice9> target = device9();
    if (!target)
        return E_POINTER;
    const D3DPOOL texturePool = (flags & kReaderSystemMemory) != 0 ? kReaderPoolSystemMemory : pool;
    uint32_t levels = 1;
    uint32_t usage = 0;
    if ((flags & kReaderOneLevel) == 0) {
        levels = (flags & kReaderFullMipChain) != 0 || mipLevels <= 0 ? 0 : static_cast<uint32_t>(mipLevels);
        if (levels != 1)
            usage = D3DUSAGE_AUTOGENMIPMAP;
    }
    if (image.convertToDeviceFormat() < 0)
        return E_FAIL;
    int32_t textureFormat = image.format;
    if (format != 0 && format != image.format) {
        const int32_t converted = image.convertTo(format);
        if (converted == -8)
            textureFormat = format;
        else if (converted < 0)
            return E_FAIL;
        else
            textureFormat = image.format;
    }
    if (image.width <= 0 || image.height <= 0)
        return E_FAIL;
    const auto width = static_cast<uint32_t>(image.width);
    const auto height = static_cast<uint32_t>(image.height);
    textureFormat = compressedFormat(flags, width, height, textureFormat);
    if (info != nullptr) {
        *info = {};
        info->width = width;
        info->height = height;
        info->depth = 1;
        info->mipLevels = 1;
        info->format = textureFormat;
        info->resourceType = static_cast<int32_t>(D3DRTYPE_TEXTURE);
    }
    IDirect3DTexture9* made = nullptr;
    HRESULT hr = target.get()->CreateTexture(width, height, levels, usage, static_cast<D3DFORMAT>(textureFormat),
                                             texturePool, &made, nullptr);
    if (FAILED(hr))
        hr = D3DXCreateTexture(target.get(), width, height, levels, usage, static_cast<D3DFORMAT>(textureFormat),
                               texturePool, &made);
    if (FAILED(hr) || made == nullptr)
        return FAILED(hr) ? hr : E_FAIL;
    ComRef<IDirect3DTexture9> created;
    created.assign(made);
    made->Release();
    IDirect3DSurface9* level = nullptr;
    hr = created.get()->GetSurfaceLevel(0, &level);
    if (SUCCEEDED(hr)) {
        hr = loadSurfaceFromImage(level, image, image.hasColorKey);
        level->Release();
    }
    if (FAILED(hr))
        return hr;
    if (usage == D3DUSAGE_AUTOGENMIPMAP)
        created.get()->GenerateMipSubLevels();
    if ((flags & kReaderPreload) != 0)
        created.get()->PreLoad();
    return storeBaseTexture(texture, created.get());
}

HRESULT CDX9ImageReader::saveSurfaceScaled(IUnknown* surface, uint32_t fileFormat, const wchar_t* path,
                                           GImageBuffer* image, int32_t width, int32_t height, int32_t targetWidth,
                                           int32_t targetHeight)
{
    const ComRef<IDirect3DSurface9> source = comQuery<IDirect3DSurface9>(surface, IID_IDirect3DSurface9);
    if (!source)
        return E_POINTER;
    D3DSURFACE_DESC desc{};
    if (const HRESULT hr = source.get()->GetDesc(&desc); FAILED(hr))
        return hr;
    const GThumbnailGeometry size =
        thumbnailGeometry(width != 0 ? width : static_cast<int32_t>(desc.Width),
                          height != 0 ? height : static_cast<int32_t>(desc.Height), targetWidth, targetHeight);
    if (size.width <= 0 || size.height <= 0)
        return E_INVALIDARG;
    IDirect3DDevice9* owner = nullptr;
    if (const HRESULT hr = source.get()->GetDevice(&owner); FAILED(hr) || owner == nullptr)
        return FAILED(hr) ? hr : E_POINTER;
    ComRef<IDirect3DDevice9> ownerRef;
    ownerRef.assign(owner);
    owner->Release();
    IDirect3DSurface9* made = nullptr;
    const auto w = static_cast<uint32_t>(size.width);
    const auto h = static_cast<uint32_t>(size.height);
    HRESULT hr = owner->CreateOffscreenPlainSurface(w, h, desc.Format, D3DPOOL_SYSTEMMEM, &made, nullptr);
    if (FAILED(hr))
        hr = owner->CreateOffscreenPlainSurface(w, h, desc.Format, D3DPOOL_SCRATCH, &made, nullptr);
    if (FAILED(hr) || made == nullptr)
        return FAILED(hr) ? hr : E_FAIL;
    ComRef<IDirect3DSurface9> scaled;
    scaled.assign(made);
    made->Release();
    const RECT from{size.left, size.top, std::min(size.right, static_cast<int32_t>(desc.Width)),
                    std::min(size.bottom, static_cast<int32_t>(desc.Height))};
    hr = D3DXLoadSurfaceFromSurface(scaled.get(), nullptr, nullptr, source.get(), nullptr, &from, D3DX_FILTER_TRIANGLE,
                                    0);
    if (FAILED(hr))
        return hr;
    if (image != nullptr) {
        GCriticalSectionLock hold(image->lock());
        image->deviceSurface.assign(scaled.get());
        image->sourceWidth = size.width;
        image->sourceHeight = size.height;
        image->deviceImageInfo.width = w;
        image->deviceImageInfo.height = h;
        image->deviceImageInfo.format = static_cast<int32_t>(desc.Format);
    }
    if (path != nullptr && path[0] != 0)
        hr = D3DXSaveSurfaceToFileW(path, fileFormat, scaled.get(), nullptr, nullptr);
    return hr;
}

HRESULT CDX9ImageReader::saveSurfaceToDataUrl(IUnknown* surface, int32_t fileType, std::wstring& text)
{
    const ComRef<IDirect3DSurface9> source = comQuery<IDirect3DSurface9>(surface, IID_IDirect3DSurface9);
    if (!source)
        return E_POINTER;
    std::vector<uint8_t> encoded;
    if (FAILED(D3DXSaveSurfaceToFileInMemory(encoded, imageWriterFormat(fileType), source.get(), nullptr, nullptr)) ||
        encoded.empty())
        return E_FAIL;
    text = dataUrlText(fileType, encoded);
    return S_OK;
}

HRESULT CDX9ImageReader::flipSurfaceVertically(IUnknown* surface)
{
    const ComRef<IDirect3DSurface9> target = comQuery<IDirect3DSurface9>(surface, IID_IDirect3DSurface9);
    if (!target)
        return E_POINTER;
    D3DSURFACE_DESC desc{};
    if (const HRESULT hr = target.get()->GetDesc(&desc); FAILED(hr))
        return hr;
    const int32_t bytes = bytesPerPixelOfFormat(static_cast<int32_t>(desc.Format));
    if (bytes <= 0)
        return E_FAIL;
    D3DLOCKED_RECT locked{};
    if (const HRESULT hr = target.get()->LockRect(&locked, nullptr, 0); FAILED(hr))
        return hr;
    const size_t row = static_cast<size_t>(desc.Width) * static_cast<size_t>(bytes);
    HRESULT hr = S_OK;
    if (locked.Pitch < 0 || static_cast<size_t>(locked.Pitch) < row) {
        hr = E_FAIL;
    } else {
        auto* bits = static_cast<uint8_t*>(locked.pBits);
        const size_t pitch = static_cast<size_t>(locked.Pitch);
        for (size_t top = 0, bottom = desc.Height; top + 1 < bottom; ++top, --bottom)
            std::swap_ranges(bits + top * pitch, bits + top * pitch + row, bits + (bottom - 1) * pitch);
    }
    target.get()->UnlockRect();
    return hr;
}

HRESULT CDX9ImageReader::storeBaseTexture(ComRef<IUnknown>& holder, IUnknown* texture)
{
    if (texture == nullptr) {
        holder.reset();
        return S_OK;
    }
    const ComRef<IUnknown> held = comQuery<IUnknown>(holder.get(), IID_IUnknown);
    const ComRef<IUnknown> given = comQuery<IUnknown>(texture, IID_IUnknown);
    if (held && held.get() == given.get())
        return S_OK;
    const ComRef<IDirect3DBaseTexture9> base = comQuery<IDirect3DBaseTexture9>(texture, IID_IDirect3DBaseTexture9);
    if (!base)
        return E_NOINTERFACE;
    holder.assign(base.get());
    return S_OK;
}
