#pragma once

// The image reader that turns image files and decoded images into Direct3D 9 textures: its fields and
// texture flags, the settings that steer it, its set-up per render device (no reader on a device that is not
// Direct3D 9, so image files take the decoders), its device work, and the surface savers for thumbnails and
// "data:" URLs. Image files are read through the GDeviceImageFiles the back end registers.

#include <cstdint>
#include <string>
#include <vector>

#include "base/GCriticalSection.h"
#include "platform/com/ComRef.h"
#include "platform/com/ComTypes.h"

class GImageBuffer;
struct GDeviceImageInfo;
struct GImageLoadOptions;
struct IDirect3DDevice9;
struct IDirect3DSurface9;
struct IStream;

// Texture creation flags the texture code passes through the image file.
constexpr uint32_t kReaderOneLevel = 0x100;
constexpr uint32_t kReaderPreload = 0x10000;
constexpr uint32_t kReaderFullMipChain = 0x80000;
constexpr uint32_t kReaderCompress = 0x400000;
constexpr uint32_t kReaderSystemMemory = 0x4000000;

// Memory pools of created textures.
constexpr int32_t kReaderPoolDefault = 0;
constexpr int32_t kReaderPoolManaged = 1;
constexpr int32_t kReaderPoolSystemMemory = 2;

// The largest stream a reader load copies into memory; larger ones are left to the decoders.
constexpr uint64_t kReaderStreamCap = uint64_t{256} << 20;

// Image files as device textures, which the back end that reads them registers with the reader. data (size
// bytes) is read when not null, else the file at path; options carry the world's image limits.
class GDeviceImageFiles {
public:
    virtual ~GDeviceImageFiles() = default;
    virtual HRESULT imageInfo(const wchar_t* path, const void* data, uint32_t size, const GImageLoadOptions* options,
                              GDeviceImageInfo& info) = 0;
    // A texture of info's resource kind (2D, cube or volume) with its sizes left to the file.
    virtual HRESULT createTexture(IDirect3DDevice9* device, const wchar_t* path, const void* data, uint32_t size,
                                  const GImageLoadOptions* options, uint32_t levels, int32_t format, int32_t pool,
                                  GDeviceImageInfo& info, ComRef<IUnknown>& texture) = 0;
};

class CDX9ImageReader {
public:
    CDX9ImageReader() = default;
    virtual ~CDX9ImageReader();
    CDX9ImageReader(const CDX9ImageReader&) = delete;
    CDX9ImageReader& operator=(const CDX9ImageReader&) = delete;

    // Keeps the Direct3D object and makes a resource-only device of its own on it: the creation's result,
    // E_FAIL without a Direct3D object.
    virtual HRESULT init(IUnknown* direct3DObject);
    // Holds both (replacing earlier ones).
    virtual HRESULT attach(IUnknown* direct3DObject, IUnknown* deviceObject);
    virtual void release();

    bool hasDevice() const;
    // Not owned; the registrant keeps it alive while the reader may use it.
    void setImageFiles(GDeviceImageFiles* files);

    // A device texture read from a file or a stream into buffer; E_POINTER without a device, E_NOTIMPL without
    // registered image files, E_OUTOFMEMORY for a stream past kReaderStreamCap.
    virtual HRESULT loadTextureFromFile(GImageBuffer& buffer, const wchar_t* path, IStream* stream, uint32_t flags,
                                        int32_t format, const GImageLoadOptions* options);
    // The texture of the file's resource kind (data, when not empty, in place of path); info is queried when
    // its width is 0. Other kinds make nothing and answer the query's result.
    HRESULT createTextureFromFile(const wchar_t* path, const std::vector<uint8_t>& data, uint32_t flags,
                                  int32_t format, const GImageLoadOptions* options, GDeviceImageInfo& info,
                                  ComRef<IUnknown>& texture);
    // A device texture from decoded pixels (converted to a device format in place); E_POINTER without a device.
    virtual HRESULT createTextureFromImage(GImageBuffer& image, uint32_t flags, int32_t format, GDeviceImageInfo* info,
                                           ComRef<IUnknown>& texture);

    // Scales and crops a surface (thumbnailGeometry; width and height, when not 0, stand for its size) into a
    // system-memory surface, kept in image when given and saved to path (when not empty) in fileFormat.
    HRESULT saveSurfaceScaled(IUnknown* surface, uint32_t fileFormat, const wchar_t* path, GImageBuffer* image,
                              int32_t width, int32_t height, int32_t targetWidth, int32_t targetHeight);
    // The surface encoded by file-type code as a "data:" URL; E_FAIL when encoding fails.
    static HRESULT saveSurfaceToDataUrl(IUnknown* surface, int32_t fileType, std::wstring& text);
    // Rows reversed in place; E_FAIL for a format without whole bytes a pixel.
    static HRESULT flipSurfaceVertically(IUnknown* surface);
    // The holder takes the texture's base-texture interface; nothing when both are the same object.
    static HRESULT storeBaseTexture(ComRef<IUnknown>& holder, IUnknown* texture);

    ComRef<IUnknown> direct3D;
    ComRef<IUnknown> device;
    int32_t pool = kReaderPoolManaged;
    // -3: the count of the file; -1: a full chain.
    int32_t mipLevels = -3;
    int32_t unused[4] = {-1, -1, -1, -1};
    uint8_t usePng = 0;
    uint8_t useJpeg = 0;
    uint8_t releaseWithDevice = 1;
    int32_t spare = 0;

private:
    ComRef<IDirect3DDevice9> device9();

    GCriticalSection lock_;
    GDeviceImageFiles* files_ = nullptr;
};

// createTextureFromImage's result stored in the image buffer: the device texture and its description.
HRESULT createDeviceTexture(CDX9ImageReader& reader, GImageBuffer& image, uint32_t flags, int32_t format);
// A device texture and its description into the buffer under its lock (the buffer's surface released).
void storeDeviceTexture(GImageBuffer& image, const GDeviceImageInfo& info, const ComRef<IUnknown>& texture,
                        uint8_t isDeviceTexture);

// The settings and run-time options that steer the reader. A setting counts as on when above 0.
struct GImageReaderSettings {
    bool useReader = false;
    bool usePng = false;
    bool useJpeg = false;
    bool poolDefault = false;

    // Takes "Performance.<name>" settings and "<name>" options; false for a name that is not the reader's.
    bool set(const wchar_t* name, int32_t value);
};

// The browser's set-up of its reader once the render device is ready. Only a Direct3D 9 device carries
// the objects the reader attaches to; any other device gets init without an object and the system pool.
void setUpImageReader(CDX9ImageReader& reader, const GImageReaderSettings& settings, bool direct3D9Device,
                      bool mipmapping);
// The reader handed to image files: only when the setting is on (or the caller insists) and it has a device.
CDX9ImageReader* imageReaderFor(CDX9ImageReader& reader, const GImageReaderSettings& settings, bool insist);

// The size and source rectangle of a thumbnail of a surface.
struct GThumbnailGeometry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
// Scale to the target width (cropping the height, or to the target height cropping the width), or to the
// target height (256 when below 1) without a target width.
GThumbnailGeometry thumbnailGeometry(int32_t surfaceWidth, int32_t surfaceHeight, int32_t targetWidth,
                                     int32_t targetHeight);

// The D3DX image-file format a file-type code is written in (BMP for the codes no writer takes).
uint32_t imageWriterFormat(int32_t fileType);
// The image name a file-type code is written as in a "data:" URL; "bmp" for codes written as BMP.
const char* dataUrlImageName(int32_t fileType);
// "data:image/<name>;base64," and the Base64 text of encoded.
std::wstring dataUrlText(int32_t fileType, const std::vector<uint8_t>& encoded);
