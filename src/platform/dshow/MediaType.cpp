#include "platform/dshow/MediaType.h"

#include "platform/com/ComCreate.h"
#include "platform/dshow/DShowInterfaces.h"

#include <cstdlib>
#include <cstring>

HRESULT copyMediaType(AM_MEDIA_TYPE& target, const AM_MEDIA_TYPE& source)
{
    target = source;
    target.pbFormat = nullptr;
    target.cbFormat = 0;
    if (source.cbFormat != 0 && source.pbFormat != nullptr) {
        target.pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(source.cbFormat));
        if (target.pbFormat == nullptr) {
            target = AM_MEDIA_TYPE{};
            return E_OUTOFMEMORY;
        }
        std::memcpy(target.pbFormat, source.pbFormat, source.cbFormat);
        target.cbFormat = source.cbFormat;
    }
    if (target.pUnk != nullptr)
        target.pUnk->AddRef();
    return S_OK;
}

void freeMediaType(AM_MEDIA_TYPE& type)
{
    if (type.cbFormat != 0)
        CoTaskMemFree(type.pbFormat);
    type.cbFormat = 0;
    type.pbFormat = nullptr;
    if (type.pUnk != nullptr) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

AM_MEDIA_TYPE* createMediaType(const AM_MEDIA_TYPE& type)
{
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (copy != nullptr && FAILED(copyMediaType(*copy, type))) {
        CoTaskMemFree(copy);
        copy = nullptr;
    }
    return copy;
}

bool MediaType::setFormat(const GUID& formatType, const void* bytes, uint32_t count)
{
    if (type_.cbFormat != 0)
        CoTaskMemFree(type_.pbFormat);
    type_.pbFormat = nullptr;
    type_.cbFormat = 0;
    type_.formattype = formatType;
    if (count == 0)
        return true;
    type_.pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(count));
    if (type_.pbFormat == nullptr)
        return false;
    if (bytes != nullptr)
        std::memcpy(type_.pbFormat, bytes, count);
    else
        std::memset(type_.pbFormat, 0, count);
    type_.cbFormat = count;
    return true;
}

uint64_t MediaType::frameBytes(const GUID& subtype, int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (subtype == MEDIASUBTYPE_RGB32)
        return pixels * 4;
    if (subtype == MEDIASUBTYPE_RGB24)
        return static_cast<uint64_t>((width * 3 + 3) & ~int64_t(3)) * static_cast<uint64_t>(height);
    const uint64_t halfWidth = static_cast<uint64_t>((width + 1) / 2);
    const uint64_t halfHeight = static_cast<uint64_t>((height + 1) / 2);
    if (subtype == MEDIASUBTYPE_YUY2)
        return halfWidth * 4 * static_cast<uint64_t>(height);
    if (subtype == MEDIASUBTYPE_YV12)
        return pixels + 2 * halfWidth * halfHeight;
    return 0;
}

namespace {

uint32_t fourCcOf(const GUID& subtype)
{
    return subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_YUY2 ? subtype.Data1 : BI_RGB;
}

uint16_t bitsOf(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_RGB32)
        return 32;
    if (subtype == MEDIASUBTYPE_RGB24)
        return 24;
    if (subtype == MEDIASUBTYPE_YUY2)
        return 16;
    return 12;
}

}  // namespace

MediaType MediaType::video(const GUID& subtype, int32_t width, int32_t height, REFERENCE_TIME frameTime)
{
    MediaType type;
    type.type_.majortype = MEDIATYPE_Video;
    type.type_.subtype = subtype;
    type.type_.bFixedSizeSamples = 1;
    type.type_.lSampleSize = static_cast<uint32_t>(frameBytes(subtype, width, height));
    VIDEOINFOHEADER info{};
    info.rcSource = {0, 0, width, height};
    info.rcTarget = info.rcSource;
    info.AvgTimePerFrame = frameTime;
    info.bmiHeader.biWidth = width;
    // RGB rows run bottom-up, as the layout of bitmaps has them; YUV rows top-down.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = bitsOf(subtype);
    info.bmiHeader.biCompression = fourCcOf(subtype);
    info.bmiHeader.biSizeImage = type.type_.lSampleSize;
    type.setFormat(FORMAT_VideoInfo, &info, sizeof info);
    return type;
}

MediaType MediaType::pcm(uint32_t sampleRate, uint16_t channels)
{
    MediaType type;
    type.type_.majortype = MEDIATYPE_Audio;
    type.type_.subtype = MEDIASUBTYPE_PCM;
    type.type_.bFixedSizeSamples = 1;
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = channels;
    wave.nSamplesPerSec = sampleRate;
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = static_cast<uint16_t>(channels * 2);
    wave.nAvgBytesPerSec = sampleRate * wave.nBlockAlign;
    type.type_.lSampleSize = wave.nBlockAlign;
    type.setFormat(FORMAT_WaveFormatEx, &wave, sizeof wave);
    return type;
}
