#include "media/image/CDX9ImageReader.h"

#include "base/GString.h"
#include "io/GTextEncoding.h"
#include "media/image/GImageBuffer.h"

CDX9ImageReader::~CDX9ImageReader()
{
    device.reset();
    direct3D.reset();
}

void CDX9ImageReader::release()
{
    GCriticalSectionLock hold(lock_);
    device.reset();
    direct3D.reset();
}

bool CDX9ImageReader::hasDevice() const { return static_cast<bool>(device); }

HRESULT createDeviceTexture(CDX9ImageReader& reader, GImageBuffer& image, uint32_t flags, int32_t format)
{
    GDeviceImageInfo info;
    ComRef<IUnknown> texture;
    const HRESULT hr = reader.createTextureFromImage(image, flags, format, &info, texture);
    if (FAILED(hr))
        return hr;
    storeDeviceTexture(image, info, texture, 0);
    return hr;
}

void storeDeviceTexture(GImageBuffer& image, const GDeviceImageInfo& info, const ComRef<IUnknown>& texture,
                        uint8_t isDeviceTexture)
{
    GCriticalSectionLock hold(image.lock());
    image.deviceImageInfo = info;
    image.deviceSurface.reset();
    image.deviceTexture = texture;
    image.sourceWidth = static_cast<int32_t>(info.width);
    image.sourceHeight = static_cast<int32_t>(info.height);
    image.isDeviceTexture = isDeviceTexture;
}

bool GImageReaderSettings::set(const wchar_t* name, int32_t value)
{
    if (name == nullptr)
        return false;
    static constexpr wchar_t kPrefix[] = L"Performance.";
    if (wideStartsWith(name, kPrefix))
        name += (sizeof kPrefix / sizeof kPrefix[0]) - 1;
    const bool on = value > 0;
    if (wideEquals(name, L"useDX9ImageReader"))
        useReader = on;
    else if (wideEquals(name, L"useDX9ImageReaderPNG"))
        usePng = on;
    else if (wideEquals(name, L"useDX9ImageReaderJPG"))
        useJpeg = on;
    else if (wideEquals(name, L"useDX9PoolDefault"))
        poolDefault = on;
    else
        return false;
    return true;
}

void setUpImageReader(CDX9ImageReader& reader, const GImageReaderSettings& settings, bool direct3D9Device,
                      bool mipmapping)
{
    if (direct3D9Device) {
        // The attach to the device's own objects needs the Direct3D 9 back end; the settings apply already.
        reader.usePng = settings.usePng ? 1 : 0;
        reader.useJpeg = settings.useJpeg ? 1 : 0;
        reader.releaseWithDevice = 1;
        reader.pool = settings.poolDefault ? kReaderPoolDefault : kReaderPoolManaged;
        reader.mipLevels = mipmapping ? -1 : 1;
        return;
    }
    reader.init(nullptr);
    reader.pool = kReaderPoolSystemMemory;
}

CDX9ImageReader* imageReaderFor(CDX9ImageReader& reader, const GImageReaderSettings& settings, bool insist)
{
    if ((settings.useReader || insist) && reader.hasDevice())
        return &reader;
    return nullptr;
}

GThumbnailGeometry thumbnailGeometry(int32_t surfaceWidth, int32_t surfaceHeight, int32_t targetWidth,
                                     int32_t targetHeight)
{
    GThumbnailGeometry out;
    const float w = static_cast<float>(surfaceWidth);
    const float h = static_cast<float>(surfaceHeight);
    out.right = surfaceWidth;
    out.bottom = surfaceHeight;
    if (surfaceWidth <= 0 || surfaceHeight <= 0)
        return out;
    if (targetWidth < 1) {
        const float s = static_cast<float>(targetHeight < 1 ? 256 : targetHeight) / h;
        out.height = static_cast<int32_t>(h * s + 0.5f);
        out.width = static_cast<int32_t>(w * s + 0.5f);
        return out;
    }
    float s = static_cast<float>(targetWidth) / w;
    const float h0 = h * s + 0.5f;
    const auto whole = static_cast<int32_t>(h0);
    if (targetHeight < 1) {
        out.height = whole;
        out.width = static_cast<int32_t>(w * s + 0.5f);
    } else if (targetHeight < whole) {
        const float top = static_cast<float>(whole - targetHeight) * 0.5f / s;
        out.top = static_cast<int32_t>(top);
        out.bottom = static_cast<int32_t>(static_cast<float>(targetHeight) / s + top);
        out.height = targetHeight;
        out.width = static_cast<int32_t>(w * s + 0.5f);
    } else {
        s = static_cast<float>(targetHeight) / h;
        out.width = static_cast<int32_t>(w * s + 0.5f);
        if (out.width > targetWidth) {
            const float left = static_cast<float>(out.width - targetWidth) * 0.5f / s;
            out.left = static_cast<int32_t>(left);
            out.right = static_cast<int32_t>(static_cast<float>(targetWidth) / s + left);
            out.width = targetWidth;
        }
        out.height = static_cast<int32_t>(h * s + 0.5f);
    }
    return out;
}

const char* dataUrlImageName(int32_t fileType)
{
    switch (fileType) {
    case 32: return "jpeg";
    case 33: return "jps";
    case 38: return "tga";
    case 39: return "ppm";
    case 41: return "png";
    case 42: return "dds";
    case 44: return "hdr";
    case 45: return "pfm";
    // GIF (37), TIFF (46) and all others are written as BMP, so the URL names what it holds.
    default: return "bmp";
    }
}

std::wstring dataUrlText(int32_t fileType, const std::vector<uint8_t>& encoded)
{
    std::wstring text = L"data:image/";
    for (const char* c = dataUrlImageName(fileType); *c != 0; ++c)
        text.push_back(static_cast<wchar_t>(*c));
    text += L";base64,";
    const auto count = static_cast<int32_t>(encoded.size());
    std::wstring digits(static_cast<size_t>(base64EncodedLength(count)), L'\0');
    int32_t written = 0;
    if (base64Encode(encoded.data(), count, digits.data(), &written)) {
        digits.resize(static_cast<size_t>(written));
        text += digits;
        // URL readers expect whole groups of four.
        text.append(static_cast<size_t>((4 - written % 4) % 4), L'=');
    }
    return text;
}
