#pragma once

// The image reader that turns image files and decoded images into Direct3D 9 textures, as far as it runs
// without a Direct3D 9 device: its fields and texture flags, the settings that steer it, its set-up for a
// device that is not Direct3D 9 (no reader then, so image files take the decoders), and the size and
// "data:" URL arithmetic of its surface savers. The device work itself needs a Direct3D 9 device.

#include <cstdint>
#include <string>
#include <vector>

#include "base/GCriticalSection.h"
#include "platform/com/ComRef.h"
#include "platform/com/ComTypes.h"

class GImageBuffer;
struct GDeviceImageInfo;
struct GImageLoadOptions;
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

class CDX9ImageReader {
public:
    CDX9ImageReader() = default;
    virtual ~CDX9ImageReader();
    CDX9ImageReader(const CDX9ImageReader&) = delete;
    CDX9ImageReader& operator=(const CDX9ImageReader&) = delete;

    // Keeps the Direct3D object and makes a resource-only device of its own on it. E_FAIL without a
    // Direct3D object; E_NOTIMPL with one, since no Direct3D 9 runtime is present to create the device.
    virtual HRESULT init(IUnknown* direct3DObject);
    virtual void release();

    bool hasDevice() const;

    // The device work, which a back end with a Direct3D 9 device provides.
    // A device texture read from a file or a stream; E_POINTER without a device.
    virtual HRESULT loadTextureFromFile(GImageBuffer& buffer, const wchar_t* path, IStream* stream, uint32_t flags,
                                int32_t format, const GImageLoadOptions* options);
    // A device texture from decoded pixels; E_POINTER without a device.
    virtual HRESULT createTextureFromImage(GImageBuffer& image, uint32_t flags, int32_t format, GDeviceImageInfo* info,
                                   ComRef<IUnknown>& texture);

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
    GCriticalSection lock_;
};

// createTextureFromImage's result stored in the image buffer: the device texture and its description.
HRESULT createDeviceTexture(CDX9ImageReader& reader, GImageBuffer& image, uint32_t flags, int32_t format);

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

// The image name a file-type code is written as in a "data:" URL; "bmp" for codes written as BMP.
const char* dataUrlImageName(int32_t fileType);
// "data:image/<name>;base64," and the Base64 text of encoded.
std::wstring dataUrlText(int32_t fileType, const std::vector<uint8_t>& encoded);
