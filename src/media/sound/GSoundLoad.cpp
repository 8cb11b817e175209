#include "media/sound/GSoundLoad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "base/GString.h"
#include "media/sound/GSoundDevice.h"
#include "platform/com/ComCreate.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComRef.h"
#include "platform/com/MemoryStream.h"
#include "platform/dshow/DShowInterfaces.h"
#include "platform/dshow/DirectShowClasses.h"
#include "platform/dshow/MultiMediaStream.h"
#include "platform/posix/MappedFile.h"
#include "platform/win32/Event.h"

namespace {

constexpr uint32_t kFxFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLFX | DSBCAPS_CTRLVOLUME;
constexpr uint32_t k3DFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_CTRLVOLUME |
                              DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRL3D | DSBCAPS_STATIC;
constexpr uint32_t kSoftwareFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                                    DSBCAPS_LOCSOFTWARE | DSBCAPS_STATIC;
constexpr uint32_t kTransferBytes = 64 * 1024;
constexpr int32_t kInitialReserve = 128 * 1024;
// A decoder that stops answering ends the decode instead of holding the loading thread.
constexpr uint32_t kDecodeWaitMs = 10000;

uint32_t readLittle32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Serves the one file image being decoded; every other location is refused.
class SoundImageHost final : public IGraphHost {
public:
    SoundImageHost(const uint8_t* file, size_t size) : file_(file), size_(size) {}

    HRESULT QueryInterface(REFIID iid, void** object) override { return comQuerySingle(this, iid, IID_IGraphHost, object); }
    COM_REFERENCE_COUNT();

    HRESULT OpenMedia(const wchar_t*, IStream** stream) override
    {
        if (opened_)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        opened_ = true;
        return createMemoryStream(stream, file_, static_cast<uint32_t>(size_));
    }
    // A picture beside the sound (cover art) stays small.
    uint64_t MaxFrameBytes() override { return uint64_t{1024} * 1024 * 4; }
    void DebugOutput(const wchar_t*) override {}

private:
    ~SoundImageHost() = default;

    const uint8_t* file_;
    size_t size_;
    bool opened_ = false;
};

using BufferMaker = HRESULT (*)(void* context, const DSBUFFERDESC& description, IDirectSoundBuffer** buffer);

HRESULT makeWithDevice(void* context, const DSBUFFERDESC& description, IDirectSoundBuffer** buffer)
{
    return static_cast<IDirectSound8*>(context)->CreateSoundBuffer(&description, buffer, nullptr);
}

HRESULT makeWithSoundDevice(void* context, const DSBUFFERDESC& description, IDirectSoundBuffer** buffer)
{
    return static_cast<GSoundDevice*>(context)->createSecondaryBuffer(description, buffer);
}

struct Maker {
    BufferMaker make;
    void* context;
    // The plain software buffer tried when a 3D buffer cannot be made from a file, or null.
    BufferMaker fallback;
};

// Creates a buffer of format for length bytes and fills it; null with the failure in error.
IDirectSoundBuffer* createFilled(const Maker& maker, uint32_t flags, const WAVEFORMATEX& format,
                                 const uint8_t* data, uint32_t length, int32_t& error, bool fallBack)
{
    DSBUFFERDESC description;
    description.dwFlags = flags;
    description.dwBufferBytes = length;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    HRESULT hr = maker.make(maker.context, description, &buffer);
    if (FAILED(hr) && fallBack && maker.fallback != nullptr) {
        DSBUFFERDESC plain = description;
        plain.dwSize = kDSBufferDesc1Size;
        plain.dwFlags = kSoftwareFlags;
        hr = maker.fallback(maker.context, plain, &buffer);
    }
    if (FAILED(hr) || buffer == nullptr) {
        error = FAILED(hr) ? hr : E_FAIL;
        return nullptr;
    }
    if (!fillSoundBuffer(buffer, data, length)) {
        buffer->Release();
        error = E_FAIL;
        return nullptr;
    }
    return buffer;
}

HRESULT makePlainFallback(void* context, const DSBUFFERDESC& description, IDirectSoundBuffer** buffer);

// The loaders' common path over a file image: a WAVE is copied from its data chunk, other audio decoded.
IDirectSoundBuffer* loadImage(const Maker& maker, uint32_t flags, const uint8_t* file, size_t size,
                              uint32_t* dataSize, int32_t& error, size_t limit, bool spatial, const wchar_t* name)
{
    limit = std::min(limit, kMaxDecodedSoundBytes);
    GWaveChunks chunks;
    if (findWaveChunks(file, size, chunks, error)) {
        WAVEFORMATEX format = chunks.format;
        // DirectSound takes plain PCM without extra bytes.
        if (!spatial && format.wFormatTag == WAVE_FORMAT_PCM)
            format.cbSize = 0;
        if (!isPcmWaveFormat(format)) {
            error = kSoundErrorFormat;
            return nullptr;
        }
        if (chunks.dataBytes > limit) {
            error = E_OUTOFMEMORY;
            return nullptr;
        }
        if (dataSize != nullptr)
            *dataSize = chunks.dataBytes;
        return createFilled(maker, flags, format, chunks.data, chunks.dataBytes, error, spatial);
    }
    if (error != kSoundErrorNotWave)
        return nullptr;
    if (size > kMaxCompressedSoundBytes) {
        error = kSoundErrorTooLarge;
        return nullptr;
    }
    WAVEFORMATEX format{};
    Array<unsigned char> decoded;
    const HRESULT hr = decodeAudioFile(name, file, size, format, decoded, limit);
    if (FAILED(hr)) {
        error = hr;
        return nullptr;
    }
    if (!isPcmWaveFormat(format)) {
        error = kSoundErrorFormat;
        return nullptr;
    }
    if (dataSize != nullptr)
        *dataSize = static_cast<uint32_t>(decoded.getCount());
    IDirectSoundBuffer* buffer =
        createFilled(maker, flags, format, decoded.data(), static_cast<uint32_t>(decoded.getCount()), error, false);
    if (buffer != nullptr)
        error = 0;
    return buffer;
}

const GWavResource* findWavResource(const wchar_t* name)
{
    for (const GWavResource& resource : wavResources()) {
        if (resource.name != nullptr && std::wcscmp(resource.name, name) == 0)
            return &resource;
    }
    return nullptr;
}

// A resource holds a WAVE made by the program; its format is taken as it stands.
IDirectSoundBuffer* loadResource(const Maker& maker, uint32_t flags, const GWavResource& resource,
                                 uint32_t* dataSize, int32_t& error, size_t limit)
{
    GWaveChunks chunks;
    int32_t found = 0;
    if (!findWaveChunks(resource.bytes, resource.size, chunks, found))
        return nullptr;
    if ((chunks.format.wFormatTag != WAVE_FORMAT_EXTENSIBLE && !isPcmWaveFormat(chunks.format)) ||
        chunks.dataBytes > std::min(limit, kMaxDecodedSoundBytes))
        return nullptr;
    if (dataSize != nullptr)
        *dataSize = chunks.dataBytes;
    return createFilled(maker, flags, chunks.format, chunks.data, chunks.dataBytes, error, false);
}

IDirectSoundBuffer* loadNamed(const Maker& maker, uint32_t flags, const wchar_t* name, uint32_t* dataSize,
                              int32_t* error, size_t limit, bool spatial)
{
    int32_t ignored = 0;
    int32_t& status = error != nullptr ? *error : ignored;
    if (name == nullptr) {
        status = kSoundErrorOpen;
        return nullptr;
    }
    if (const GWavResource* resource = findWavResource(name))
        return loadResource(maker, flags, *resource, dataSize, status, limit);
    MappedFile file;
    if (!file.map(stringToUtf8(name))) {
        status = kSoundErrorOpen;
        return nullptr;
    }
    return loadImage(maker, flags, file.data(), file.size(), dataSize, status, limit, spatial, name);
}

// Appends the primary audio of an opened stream as PCM through block; E_OUTOFMEMORY once the bytes would
// pass limit, with bytes emptied. The block and the event must outlive the stream, which may still fill a
// pending update after a failure.
HRESULT decodeAudioStream(IAMMultiMediaStream* stream, WAVEFORMATEX& format, Array<unsigned char>& bytes,
                          size_t limit, std::vector<uint8_t>& block, const EventHandle& event)
{
    try {
        bytes.reserve(static_cast<int32_t>(std::min<size_t>(kInitialReserve, limit)));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    IMediaStream* primary = nullptr;
    HRESULT hr = stream->GetMediaStream(MSPID_PrimaryAudio, &primary);
    if (FAILED(hr))
        return hr;
    ComRef<IMediaStream> heldPrimary;
    heldPrimary.assign(primary);
    primary->Release();
    ComRef<IAudioMediaStream> audio = comQuery<IAudioMediaStream>(primary, IID_IAudioMediaStream);
    if (!audio)
        return E_NOINTERFACE;
    hr = audio.get()->GetFormat(&format);
    if (FAILED(hr))
        return hr;
    void* created = nullptr;
    hr = CoCreateInstance(CLSID_AMAudioData, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioData, &created);
    if (FAILED(hr))
        return hr;
    ComRef<IAudioData> data;
    data.assign(static_cast<IAudioData*>(created));
    static_cast<IAudioData*>(created)->Release();
    hr = data.get()->SetBuffer(kTransferBytes, block.data(), 0);
    if (SUCCEEDED(hr))
        hr = data.get()->SetFormat(&format);
    IAudioStreamSample* made = nullptr;
    if (SUCCEEDED(hr))
        hr = audio.get()->CreateSample(data.get(), 0, &made);
    if (FAILED(hr))
        return hr;
    ComRef<IAudioStreamSample> sample;
    sample.assign(made);
    made->Release();
    for (;;) {
        hr = sample.get()->Update(0, event.get(), nullptr, 0);
        if (hr == MS_S_ENDOFSTREAM) {
            hr = S_OK;
            break;
        }
        if (FAILED(hr))
            break;
        if (WaitForSingleObject(event.get(), kDecodeWaitMs) != 0) {
            hr = E_FAIL;
            break;
        }
        uint32_t actual = 0;
        data.get()->GetInfo(nullptr, nullptr, &actual);
        actual = std::min(actual, kTransferBytes);
        if (static_cast<size_t>(bytes.getCount()) + actual > limit ||
            !bytes.appendBytes(static_cast<int32_t>(actual), block.data())) {
            hr = E_OUTOFMEMORY;
            break;
        }
    }
    if (FAILED(hr))
        bytes.free();
    return hr;
}

}  // namespace

__attribute__((weak)) std::span<const GWavResource> wavResources() { return {}; }

const wchar_t* soundLoadErrorText(int32_t error)
{
    if (error == static_cast<int32_t>(E_OUTOFMEMORY))
        return L"its samples pass the largest sound of 64 MB";
    switch (error) {
    case kSoundErrorFormat:
        return L"its samples are not PCM";
    case kSoundErrorOpen:
        return L"it cannot be opened";
    case kSoundErrorShortened:
        return L"its data runs past the end of the file";
    case kSoundErrorNotWave:
        return L"it is not a RIFF WAVE file";
    case kSoundErrorTooLarge:
        return L"compressed audio larger than 512000 bytes";
    default:
        return L"no audio stream the decoders read";
    }
}

bool findWaveChunks(const uint8_t* file, size_t size, GWaveChunks& chunks, int32_t& error)
{
    chunks = GWaveChunks{};
    if (file == nullptr || size < 12 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0) {
        error = kSoundErrorNotWave;
        return false;
    }
    const uint64_t end = std::min<uint64_t>(uint64_t{8} + readLittle32(file + 4), size);
    bool haveFormat = false;
    bool haveData = false;
    uint64_t at = 12;
    while (at + 8 <= end) {
        const uint8_t* header = file + at;
        const uint64_t length = readLittle32(header + 4);
        const uint64_t body = at + 8;
        if (!haveFormat && std::memcmp(header, "fmt ", 4) == 0) {
            if (length < 14 || body + length > end)
                return false;
            std::memcpy(&chunks.format, file + body, std::min<uint64_t>(length, sizeof(WAVEFORMATEX)));
            haveFormat = true;
        } else if (!haveData && std::memcmp(header, "data", 4) == 0) {
            chunks.data = file + body;
            chunks.dataBytes = static_cast<uint32_t>(std::min<uint64_t>(length, size - body));
            if (chunks.dataBytes < length)
                error = kSoundErrorShortened;
            haveData = true;
        } else if (body + length > end) {
            break;
        }
        if (haveFormat && haveData)
            return true;
        at = body + length + (length & 1);
    }
    return false;
}

bool isPcmWaveFormat(const WAVEFORMATEX& format)
{
    return format.wFormatTag == WAVE_FORMAT_PCM || format.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
}

bool fillSoundBuffer(IDirectSoundBuffer* buffer, const uint8_t* data, uint32_t length)
{
    if (buffer == nullptr || data == nullptr || length == 0)
        return false;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (FAILED(buffer->Lock(0, length, &first, &firstBytes, &second, &secondBytes, 0)))
        return false;
    std::memcpy(first, data, std::min(firstBytes, length));
    if (second != nullptr && firstBytes < length)
        std::memcpy(second, data + firstBytes, std::min(secondBytes, length - firstBytes));
    buffer->Unlock(first, firstBytes, second, secondBytes);
    return true;
}

HRESULT decodeAudioFile(const wchar_t* name, const uint8_t* file, size_t size, WAVEFORMATEX& format,
                        Array<unsigned char>& bytes, size_t limit)
{
    if (file == nullptr || size == 0 || size > UINT32_MAX)
        return E_INVALIDARG;
    std::vector<uint8_t> block;
    try {
        block.resize(kTransferBytes);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const EventHandle event(false);
    installDirectShowClasses();
    void* created = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &created);
    if (FAILED(hr))
        return hr;
    ComRef<IGraphBuilder> graph;
    graph.assign(static_cast<IGraphBuilder*>(created));
    static_cast<IGraphBuilder*>(created)->Release();
    auto* host = new (std::nothrow) SoundImageHost(file, size);
    if (host == nullptr)
        return E_OUTOFMEMORY;
    ComRef<IGraphHostSite> site = comQuery<IGraphHostSite>(graph.get(), IID_IGraphHostSite);
    if (site)
        site.get()->SetGraphHost(host);
    host->Release();
    created = nullptr;
    hr = CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream, &created);
    if (FAILED(hr))
        return hr;
    ComRef<IAMMultiMediaStream> stream;
    stream.assign(static_cast<IAMMultiMediaStream*>(created));
    static_cast<IAMMultiMediaStream*>(created)->Release();
    hr = stream.get()->Initialize(STREAMTYPE_READ, 0, graph.get());
    if (SUCCEEDED(hr))
        hr = stream.get()->AddMediaStream(nullptr, &MSPID_PrimaryAudio, 0, nullptr);
    if (SUCCEEDED(hr))
        hr = stream.get()->OpenFile(name != nullptr ? name : L"sound", AMMSF_RUN | AMMSF_NOCLOCK);
    if (SUCCEEDED(hr))
        hr = decodeAudioStream(stream.get(), format, bytes, limit, block, event);
    return hr;
}

IDirectSoundBuffer* createSoundBufferFromFile(IDirectSound8* device, const wchar_t* name, uint32_t flags,
                                              uint32_t* dataSize, int32_t* error, size_t limit)
{
    if (device == nullptr)
        return nullptr;
    const Maker maker{&makeWithDevice, device, nullptr};
    return loadNamed(maker, (flags & DSBCAPS_CTRLFX) != 0 ? kFxFlags : flags, name, dataSize, error, limit, false);
}

IDirectSoundBuffer* createSoundBuffer3DFromFile(uint32_t flags, uint32_t* dataSize, int32_t* error,
                                                GSoundDevice& device, const wchar_t* name, size_t limit)
{
    const Maker maker{&makeWithSoundDevice, &device, &makePlainFallback};
    return loadNamed(maker, (flags & DSBCAPS_CTRLFX) != 0 ? kFxFlags | DSBCAPS_CTRL3D : flags | k3DFlags, name,
                     dataSize, error, limit, true);
}

IDirectSoundBuffer* createSoundBufferFromMemory(IDirectSound8* device, const uint8_t* file, size_t size,
                                                uint32_t flags, uint32_t* dataSize, int32_t* error, size_t limit)
{
    int32_t ignored = 0;
    if (device == nullptr)
        return nullptr;
    const Maker maker{&makeWithDevice, device, nullptr};
    return loadImage(maker, (flags & DSBCAPS_CTRLFX) != 0 ? kFxFlags : flags, file, size, dataSize,
                     error != nullptr ? *error : ignored, limit, false, nullptr);
}

IDirectSoundBuffer* createSoundBuffer3DFromMemory(uint32_t flags, uint32_t* dataSize, int32_t* error,
                                                  GSoundDevice& device, const uint8_t* file, size_t size,
                                                  size_t limit)
{
    int32_t ignored = 0;
    const Maker maker{&makeWithSoundDevice, &device, &makePlainFallback};
    return loadImage(maker, (flags & DSBCAPS_CTRLFX) != 0 ? kFxFlags | DSBCAPS_CTRL3D : flags | k3DFlags, file,
                     size, dataSize, error != nullptr ? *error : ignored, limit, true, nullptr);
}

IDirectSoundBuffer* createStreamingBuffer(IDirectSound8* device, uint32_t sampleRate, uint32_t channels,
                                          uint32_t bitsPerSample, double seconds, uint32_t* byteSize,
                                          uint32_t flags)
{
    if (device == nullptr || channels == 0 || channels > 8 || bitsPerSample == 0 || bitsPerSample > 32 ||
        !(seconds > 0.0) || seconds > 60.0)
        return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = sampleRate;
    format.wBitsPerSample = static_cast<uint16_t>(bitsPerSample);
    format.nBlockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    format.nAvgBytesPerSec = sampleRate * format.nBlockAlign;
    DSBUFFERDESC description;
    description.dwSize = kDSBufferDesc1Size;
    description.dwFlags = flags;
    description.dwBufferBytes = static_cast<uint32_t>(std::lround(format.nAvgBytesPerSec * seconds));
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(device->CreateSoundBuffer(&description, &buffer, nullptr)))
        return nullptr;
    if (byteSize != nullptr)
        *byteSize = description.dwBufferBytes;
    return buffer;
}

namespace {

// The software fall-back goes to the device's own DirectSound through the same slot.
HRESULT makePlainFallback(void* context, const DSBUFFERDESC& description, IDirectSoundBuffer** buffer)
{
    return static_cast<GSoundDevice*>(context)->createSecondaryBuffer(description, buffer);
}

}  // namespace
