#pragma once
// Sound devices paced by the test, tones to play on them and measures of what they mixed.

#include "media/sound/GSoundDevice.h"
#include "platform/com/ComRef.h"
#include "platform/dsound/DSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// A device of its own, mixing only when the test renders.
struct PacedSound {
    PacedSound()
    {
        IDirectSound8* made = nullptr;
        EXPECT_EQ(DirectSoundCreate8(nullptr, &made, nullptr), S_OK);
        device.assign(made);
        if (made != nullptr) {
            made->Release();
            made->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
            loopback = comQuery<IDirectSoundLoopback>(made, IID_IDirectSoundLoopback);
            loopback.get()->SetPacing(false);
        }
    }

    // Interleaved stereo frames.
    std::vector<int16_t> render(uint32_t frames)
    {
        uint32_t channels = 2;
        loopback.get()->GetMixFormat(nullptr, &channels);
        std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
        loopback.get()->Render(frames, samples.data());
        return samples;
    }

    ComRef<IDirectSound8> device;
    ComRef<IDirectSoundLoopback> loopback;
};

inline WAVEFORMATEX pcmFormat(uint16_t channels, uint32_t rate = 44100, uint16_t bits = 16)
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

// 16-bit mono samples of a sine of frequency Hz at amplitude, seconds long.
inline std::vector<int16_t> toneSamples(double frequency, double seconds, double amplitude = 12000.0,
                                        uint32_t rate = 44100)
{
    std::vector<int16_t> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(std::lrint(amplitude * std::sin(2.0 * 3.14159265358979 * frequency * i / rate)));
    return samples;
}

// A mono 16-bit buffer holding samples, made with flags.
inline ComRef<IDirectSoundBuffer> toneBuffer(IDirectSound8* device, const std::vector<int16_t>& samples,
                                             uint32_t flags)
{
    const WAVEFORMATEX format = pcmFormat(1);
    DSBUFFERDESC description;
    description.dwFlags = flags;
    description.dwBufferBytes = static_cast<uint32_t>(samples.size() * 2);
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* made = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&description, &made, nullptr), S_OK);
    ComRef<IDirectSoundBuffer> buffer;
    buffer.assign(made);
    if (made == nullptr)
        return buffer;
    made->Release();
    void* first = nullptr;
    uint32_t firstBytes = 0;
    EXPECT_EQ(made->Lock(0, description.dwBufferBytes, &first, &firstBytes, nullptr, nullptr, 0), S_OK);
    std::memcpy(first, samples.data(), firstBytes);
    made->Unlock(first, firstBytes, nullptr, 0);
    return buffer;
}

// The mix of samples played once on a device of its own, frames long.
inline std::vector<int16_t> renderedAlone(const std::vector<int16_t>& samples, uint32_t frames)
{
    PacedSound sound;
    ComRef<IDirectSoundBuffer> buffer = toneBuffer(sound.device.get(), samples, DSBCAPS_CTRLVOLUME);
    buffer.get()->Play(0, 0, 0);
    return sound.render(frames);
}

// Root mean square of one channel of interleaved stereo samples (channel -1: both).
inline double rms(const std::vector<int16_t>& samples, int channel = -1, size_t from = 0)
{
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        if (channel >= 0 && static_cast<int>(i % 2) != channel)
            continue;
        sum += static_cast<double>(samples[i]) * samples[i];
        ++count;
    }
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

// A sound device over a paced DirectSound device that records the descriptions of the buffers it makes;
// refuse3D turns down buffers with 3D control.
class RecordingSoundDevice final : public GSoundDevice {
public:
    explicit RecordingSoundDevice(IDirectSound8* device) : device_(device) {}

    bool isReady() const override { return device_ != nullptr; }
    int32_t update() override { return 0; }
    void shutdown() override {}
    HRESULT createSecondaryBuffer(const DSBUFFERDESC& description, IDirectSoundBuffer** buffer) override
    {
        descriptions.push_back(description);
        if (refuse3D && (description.dwFlags & DSBCAPS_CTRL3D) != 0)
            return DSERR_CONTROLUNAVAIL;
        return device_->CreateSoundBuffer(&description, buffer, nullptr);
    }

    std::vector<DSBUFFERDESC> descriptions;
    bool refuse3D = false;

private:
    IDirectSound8* device_;
};

// RIFF WAVE images: chunks of an identifier and bytes, padded to even lengths unless told otherwise.
struct WaveChunk {
    std::string id;
    std::vector<uint8_t> bytes;
    uint32_t claimedSize = 0xFFFFFFFFu;  // the size field when it differs from the bytes
};

inline void appendLittle32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::vector<uint8_t> formatChunkBytes(const WAVEFORMATEX& format, size_t length = 16)
{
    std::vector<uint8_t> bytes(sizeof(WAVEFORMATEX));
    std::memcpy(bytes.data(), &format, sizeof(WAVEFORMATEX));
    bytes.resize(length);
    return bytes;
}

inline std::vector<uint8_t> sampleBytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// riffSize: the RIFF header's size field, or the true size when 0.
inline std::vector<uint8_t> waveImage(const std::vector<WaveChunk>& chunks, uint32_t riffSize = 0)
{
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const WaveChunk& chunk : chunks) {
        body.insert(body.end(), chunk.id.begin(), chunk.id.end());
        appendLittle32(body, chunk.claimedSize != 0xFFFFFFFFu ? chunk.claimedSize
                                                              : static_cast<uint32_t>(chunk.bytes.size()));
        body.insert(body.end(), chunk.bytes.begin(), chunk.bytes.end());
        if (chunk.bytes.size() % 2 != 0 && chunk.claimedSize == 0xFFFFFFFFu)
            body.push_back(0);
    }
    std::vector<uint8_t> image = {'R', 'I', 'F', 'F'};
    appendLittle32(image, riffSize != 0 ? riffSize : static_cast<uint32_t>(body.size()));
    image.insert(image.end(), body.begin(), body.end());
    return image;
}

// A plain mono 16-bit WAVE of samples.
inline std::vector<uint8_t> toneWave(const std::vector<int16_t>& samples, uint32_t rate = 44100)
{
    return waveImage({{"fmt ", formatChunkBytes(pcmFormat(1, rate))}, {"data", sampleBytes(samples)}});
}

}  // namespace testsupport
