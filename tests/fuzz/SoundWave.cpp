// Bytes as a sound file: the RIFF walk, then both loaders on a device of the fuzz binary. Any bytes end in
// a buffer or a load error, never a read outside them; a WAVE's claimed size never allocates more than the
// bytes hold, and other RIFF audio decodes within the byte limit.
#include "media/sound/GSoundDevice.h"
#include "media/sound/GSoundLoad.h"
#include "platform/com/ComRef.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class FuzzSoundDevice final : public GSoundDevice {
public:
    FuzzSoundDevice()
    {
        IDirectSound8* made = nullptr;
        if (SUCCEEDED(DirectSoundCreate8(nullptr, &made, nullptr))) {
            device.assign(made);
            made->Release();
            made->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
        }
    }
    bool isReady() const override { return static_cast<bool>(device); }
    int32_t update() override { return 0; }
    void shutdown() override {}
    HRESULT createSecondaryBuffer(const DSBUFFERDESC& description, IDirectSoundBuffer** buffer) override
    {
        return device.get()->CreateSoundBuffer(&description, buffer, nullptr);
    }

    ComRef<IDirectSound8> device;
};

void releaseBuffer(IDirectSoundBuffer* buffer)
{
    if (buffer != nullptr)
        buffer->Release();
}

}  // namespace

int fuzzSoundWave(const uint8_t* data, size_t size)
{
    GWaveChunks chunks;
    int32_t error = 0;
    const bool wave = findWaveChunks(data, size, chunks, error);
    if (wave && (chunks.data < data || chunks.data + chunks.dataBytes > data + size))
        __builtin_trap();
    // Only RIFF images go on to the loaders: other bytes are the movie layer's decoder's, fuzzed apart.
    if (size < 4 || std::memcmp(data, "RIFF", 4) != 0)
        return 0;
    static FuzzSoundDevice device;
    if (!device.isReady())
        return 0;
    uint32_t dataSize = 0;
    releaseBuffer(createSoundBufferFromMemory(device.device.get(), data, size, DSBCAPS_CTRLVOLUME, &dataSize,
                                              &error, 1 << 20));
    // A WAVE copies no more than it holds; other RIFF audio decodes within the limit.
    if ((wave && dataSize > size) || dataSize > (1u << 20))
        __builtin_trap();
    releaseBuffer(createSoundBuffer3DFromMemory(DSBCAPS_CTRLFX, nullptr, &error, device, data, size, 1 << 20));
    return 0;
}
