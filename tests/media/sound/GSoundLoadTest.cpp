#include "media/sound/GSoundLoad.h"
#include "support/SoundFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

using namespace testsupport;

namespace {

const std::string kSoundFixtures = std::string(TELVORA_TEST_DATA) + "/sound/";

std::vector<uint8_t> readFixture(const std::string& name)
{
    std::ifstream in(kSoundFixtures + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The tone's MP3 behind an ID3v2 tag of padding, size bytes in all.
std::vector<uint8_t> paddedMp3(size_t size)
{
    const std::vector<uint8_t> mp3 = readFixture("tone.mp3");
    const size_t tag = size - mp3.size() - 10;
    std::vector<uint8_t> out = {'I', 'D', '3', 3, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        out.push_back(static_cast<uint8_t>((tag >> shift) & 0x7F));
    out.resize(10 + tag, 0);
    out.insert(out.end(), mp3.begin(), mp3.end());
    return out;
}

// Plays buffer once from the start and returns the rendered level.
double playedLevel(PacedSound& sound, IDirectSoundBuffer* buffer, uint32_t frames = 8820)
{
    buffer->SetCurrentPosition(0);
    buffer->Play(0, 0, 0);
    const double level = rms(sound.render(frames));
    buffer->Stop();
    return level;
}

const std::vector<uint8_t>& resourceTone()
{
    static const std::vector<uint8_t> image = toneWave(toneSamples(1000.0, 0.1));
    return image;
}

}  // namespace

// The program's resource table as this binary links it.
std::span<const GWavResource> wavResources()
{
    static const GWavResource table[] = {{L"TONE", resourceTone().data(), resourceTone().size()}};
    return table;
}

TEST(GSoundLoadTest, SoundDeviceStartsWithItsDocumentedSettings)
{
    PacedSound sound;
    RecordingSoundDevice device(sound.device.get());
    EXPECT_EQ(std::vector<float>(device.listenerPosition, device.listenerPosition + 3), (std::vector<float>{0, 0, 2}));
    EXPECT_EQ(std::vector<float>(device.listenerFront, device.listenerFront + 3), (std::vector<float>{0, 0, -1}));
    EXPECT_EQ(std::vector<float>(device.listenerTop, device.listenerTop + 3), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(device.maxActiveSounds, 8);
    EXPECT_EQ(device.channels, -1);
    EXPECT_EQ(device.sampleRate, -1);
    EXPECT_EQ(device.bitsPerSample, -1);
    EXPECT_EQ(device.sound3D, 1);
    device.setBufferFlags(0x4000 | 0x8000);
    device.clearBufferFlags(0x4000);
    EXPECT_EQ(device.bufferFlags, 0x8000u);
    device.listenerChanged = 1;
    EXPECT_EQ(device.commitDone(), 0);
    EXPECT_EQ(device.listenerChanged, 0);
}

// The chunk walk over well-formed and damaged WAVE images, through the file loader.
TEST(GSoundLoadTest, WaveFilesLoadWhatTheyHoldAndReportWhatIsWrong)
{
    PacedSound sound;
    TempFolder folder;
    const std::vector<int16_t> tone = toneSamples(1000.0, 0.2);
    const std::vector<uint8_t> samples = sampleBytes(tone);
    WAVEFORMATEX adpcm = pcmFormat(1);
    adpcm.wFormatTag = 2;
    std::vector<uint8_t> shortData = samples;
    shortData.resize(4000);
    std::vector<uint8_t> text(3000, 'x');
    const struct {
        const char* name;
        std::vector<uint8_t> image;
        bool loads;
        int32_t error;  // 1: any failure HRESULT
        uint32_t dataSize;
    } cases[] = {
        {"list-and-odd.wav",
         waveImage({{"LIST", {1, 2, 3, 4}}, {"fmt ", formatChunkBytes(pcmFormat(1))}, {"odd ", {7, 7, 7}},
                    {"data", samples}}),
         true, 0, static_cast<uint32_t>(samples.size())},
        {"long-data.wav",
         waveImage({{"fmt ", formatChunkBytes(pcmFormat(1))}, {"data", shortData, 100000}}, 100000), true,
         kSoundErrorShortened, 4000},
        {"huge-claim.wav", waveImage({{"fmt ", formatChunkBytes(pcmFormat(1))}, {"data", std::vector<uint8_t>(960), 0xFFFFFFF0u}}),
         true, kSoundErrorShortened, 960},
        {"riff-beyond.wav", waveImage({{"fmt ", formatChunkBytes(pcmFormat(1))}, {"data", samples}}, 0x7FFFFFFF),
         true, 0, static_cast<uint32_t>(samples.size())},
        {"fmt-14.wav", waveImage({{"fmt ", formatChunkBytes(pcmFormat(1), 14)}, {"data", samples}}), false,
         DSERR_BADFORMAT, 0},
        {"adpcm.wav", waveImage({{"fmt ", formatChunkBytes(adpcm, 18)}, {"data", samples}}), false,
         kSoundErrorFormat, 0},
        {"text.wav", text, false, 1, 0},
    };
    for (const auto& c : cases) {
        writeFile(folder.file(c.name), c.image);
        int32_t error = -7;
        uint32_t dataSize = 0;
        IDirectSoundBuffer* buffer = createSoundBufferFromFile(sound.device.get(), folder.wide(c.name).c_str(),
                                                               DSBCAPS_CTRLVOLUME, &dataSize, &error, 1 << 20);
        ComRef<IDirectSoundBuffer> held;
        held.assign(buffer);
        if (buffer != nullptr)
            buffer->Release();
        EXPECT_EQ(buffer != nullptr, c.loads) << c.name;
        if (c.error == 1) {
            EXPECT_LT(error, 0) << c.name;
        } else if (c.error == 0) {
            EXPECT_TRUE(error == 0 || error == -7) << c.name << " " << error;
        } else {
            EXPECT_EQ(error, c.error) << c.name;
        }
        if (c.loads) {
            EXPECT_EQ(dataSize, c.dataSize) << c.name;
        }
    }

    // The odd chunk before "data" does not shift the samples: the tone plays at its level.
    ComRef<IDirectSoundBuffer> odd;
    odd.assign(createSoundBufferFromFile(sound.device.get(), folder.wide("list-and-odd.wav").c_str(), 0, nullptr,
                                         nullptr, 1 << 20));
    odd.get()->Release();
    ComRef<IDirectSoundBuffer> direct = toneBuffer(sound.device.get(), tone, 0);
    const double expected = playedLevel(sound, direct.get());
    EXPECT_NEAR(playedLevel(sound, odd.get()), expected, expected * 0.02);

    // The text file is no WAVE (104) before its decode fails.
    GWaveChunks chunks;
    int32_t error = 0;
    EXPECT_FALSE(findWaveChunks(text.data(), text.size(), chunks, error));
    EXPECT_EQ(error, kSoundErrorNotWave);
    int32_t missing = 0;
    EXPECT_EQ(createSoundBufferFromFile(sound.device.get(), folder.wide("none.wav").c_str(), 0, nullptr, &missing,
                                        1 << 20),
              nullptr);
    EXPECT_EQ(missing, kSoundErrorOpen);
}

// A "fmt " chunk is read into a zeroed 18-byte format, never past its own end or the image's.
TEST(GSoundLoadTest, FindWaveChunksStaysInsideTheImage)
{
    const std::vector<uint8_t> fourteen = waveImage({{"fmt ", formatChunkBytes(pcmFormat(2), 14)}, {"data", {1, 2}}});
    GWaveChunks chunks;
    int32_t error = 0;
    // A copy of exactly the image's bytes, so a read past it is a sanitizer report.
    for (size_t cut = 0; cut <= fourteen.size(); ++cut) {
        std::vector<uint8_t> head(fourteen.begin(), fourteen.begin() + static_cast<ptrdiff_t>(cut));
        findWaveChunks(head.data(), head.size(), chunks, error);
    }
    ASSERT_TRUE(findWaveChunks(fourteen.data(), fourteen.size(), chunks, error));
    EXPECT_EQ(chunks.format.nChannels, 2);
    EXPECT_EQ(chunks.format.wBitsPerSample, 0);
    EXPECT_EQ(chunks.format.cbSize, 0);
    const std::vector<uint8_t> twelve = waveImage({{"fmt ", formatChunkBytes(pcmFormat(1), 12)}, {"data", {1, 2}}});
    EXPECT_FALSE(findWaveChunks(twelve.data(), twelve.size(), chunks, error));
}

// Buffer flags of the two loaders and the 3D loader's plain fall-back.
TEST(GSoundLoadTest, LoadersAskForTheirBufferFlags)
{
    PacedSound sound;
    const std::vector<uint8_t> image = toneWave(toneSamples(1000.0, 0.2));
    ComRef<IDirectSoundBuffer> fx;
    fx.assign(createSoundBufferFromMemory(sound.device.get(), image.data(), image.size(),
                                          DSBCAPS_CTRLFX | DSBCAPS_CTRL3D | DSBCAPS_STATIC, nullptr, nullptr, 1 << 20));
    ASSERT_TRUE(fx);
    fx.get()->Release();
    DSBCAPS caps;
    fx.get()->GetCaps(&caps);
    EXPECT_EQ(caps.dwFlags & ~DSBCAPS_LOCSOFTWARE, 0x10280u);

    const struct {
        uint32_t asked;
        bool refuse3D;
        std::vector<uint32_t> flags;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {DSBCAPS_CTRLFX | DSBCAPS_CTRLPAN, false, {0x10290}, {kDSBufferDescSize}},
        {DSBCAPS_CTRLPAN, false, {0x300B2 | DSBCAPS_CTRLPAN}, {kDSBufferDescSize}},
        {0, true, {0x300B2, 0x100AA}, {kDSBufferDescSize, kDSBufferDesc1Size}},
    };
    for (const auto& c : cases) {
        RecordingSoundDevice device(sound.device.get());
        device.refuse3D = c.refuse3D;
        int32_t error = 0;
        ComRef<IDirectSoundBuffer> buffer;
        buffer.assign(createSoundBuffer3DFromMemory(c.asked, nullptr, &error, device, image.data(), image.size(), 1 << 20));
        EXPECT_TRUE(buffer) << c.asked << " " << error;
        if (buffer)
            buffer.get()->Release();
        ASSERT_EQ(device.descriptions.size(), c.flags.size());
        for (size_t i = 0; i < c.flags.size(); ++i) {
            EXPECT_EQ(device.descriptions[i].dwFlags, c.flags[i]) << c.asked;
            EXPECT_EQ(device.descriptions[i].dwSize, c.sizes[i]) << c.asked;
        }
    }

    uint32_t bytes = 0;
    ComRef<IDirectSoundBuffer> stream;
    stream.assign(createStreamingBuffer(sound.device.get(), 44100, 2, 16, 0.5, &bytes, DSBCAPS_CTRLVOLUME));
    ASSERT_TRUE(stream);
    stream.get()->Release();
    EXPECT_EQ(bytes, 88200u);
}

// Compressed audio up to 512000 bytes is decoded and played; larger files are refused unread, by both
// loaders.
TEST(GSoundLoadTest, CompressedAudioIsDecodedUpToItsSizeLimit)
{
    PacedSound sound;
    TempFolder folder;
    writeFile(folder.file("small.mp3"), paddedMp3(400000));
    writeFile(folder.file("large.mp3"), paddedMp3(600000));
    int32_t error = -7;
    uint32_t dataSize = 0;
    ComRef<IDirectSoundBuffer> small;
    small.assign(createSoundBufferFromFile(sound.device.get(), folder.wide("small.mp3").c_str(), DSBCAPS_CTRLVOLUME,
                                           &dataSize, &error, 1 << 20));
    ASSERT_TRUE(small) << error;
    small.get()->Release();
    EXPECT_EQ(error, 0);
    EXPECT_NEAR(dataSize, 88200.0, 6000.0);
    EXPECT_GT(playedLevel(sound, small.get()), 3000.0);

    error = -7;
    EXPECT_EQ(createSoundBufferFromFile(sound.device.get(), folder.wide("large.mp3").c_str(), 0, nullptr, &error,
                                        1 << 20),
              nullptr);
    EXPECT_EQ(error, kSoundErrorTooLarge);
    RecordingSoundDevice device(sound.device.get());
    error = -7;
    EXPECT_EQ(createSoundBuffer3DFromFile(0, nullptr, &error, device, folder.wide("large.mp3").c_str(), 1 << 20),
              nullptr);
    EXPECT_EQ(error, kSoundErrorTooLarge);
    EXPECT_TRUE(device.descriptions.empty());
}

// A decode that passes the caller's limit stops with E_OUTOFMEMORY and keeps nothing, while another
// device plays on untouched.
TEST(GSoundLoadTest, DecodingStopsAtTheByteLimitWhileAnotherDevicePlaysOn)
{
    const std::vector<uint8_t> once = readFixture("tone.mp3");
    std::vector<uint8_t> long_;
    for (int i = 0; i < 15; ++i)
        long_.insert(long_.end(), once.begin(), once.end());
    ASSERT_LE(long_.size(), kMaxCompressedSoundBytes);

    const std::vector<int16_t> tone = toneSamples(440.0, 0.5);
    const std::vector<int16_t> alone = renderedAlone(tone, 26460);
    PacedSound other;
    ComRef<IDirectSoundBuffer> playing = toneBuffer(other.device.get(), tone, DSBCAPS_CTRLVOLUME);
    playing.get()->Play(0, 0, 0);
    std::vector<int16_t> meanwhile;
    std::thread player([&] {
        for (int i = 0; i < 6; ++i) {
            const std::vector<int16_t> part = other.render(4410);
            meanwhile.insert(meanwhile.end(), part.begin(), part.end());
        }
    });

    WAVEFORMATEX format{};
    Array<unsigned char> bytes;
    EXPECT_EQ(decodeAudioFile(L"long.mp3", long_.data(), long_.size(), format, bytes, 1 << 20), E_OUTOFMEMORY);
    EXPECT_EQ(bytes.getCount(), 0);
    EXPECT_EQ(bytes.getCapacity(), 0);
    EXPECT_EQ(decodeAudioFile(L"long.mp3", long_.data(), long_.size(), format, bytes, 4 << 20), S_OK);
    EXPECT_GT(bytes.getCount(), 1 << 20);

    PacedSound loader;
    int32_t error = 0;
    EXPECT_EQ(createSoundBufferFromMemory(loader.device.get(), long_.data(), long_.size(), 0, nullptr, &error, 1 << 20),
              nullptr);
    EXPECT_EQ(error, E_OUTOFMEMORY);
    player.join();
    EXPECT_EQ(meanwhile, alone);
}

// A resource of the program is found by name before any file.
TEST(GSoundLoadTest, ResourcesLoadByName)
{
    PacedSound sound;
    uint32_t dataSize = 0;
    ComRef<IDirectSoundBuffer> buffer;
    buffer.assign(createSoundBufferFromFile(sound.device.get(), L"TONE", 0, &dataSize, nullptr, 1 << 20));
    ASSERT_TRUE(buffer);
    buffer.get()->Release();
    EXPECT_EQ(dataSize, 8820u);
    EXPECT_GT(playedLevel(sound, buffer.get(), 2205), 3000.0);
}

TEST(GSoundLoadTest, AppendBytesGrowsGeometricallyAndCopiesInOrder)
{
    Array<unsigned char> bytes;
    const unsigned char block[3] = {1, 2, 3};
    int32_t growths = 0;
    int32_t capacity = 0;
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(bytes.appendBytes(3, block));
        if (bytes.getCapacity() != capacity) {
            ++growths;
            capacity = bytes.getCapacity();
        }
    }
    EXPECT_EQ(bytes.getCount(), 300000);
    EXPECT_EQ(bytes[299999], 3);
    EXPECT_EQ(bytes[150002], 3);
    EXPECT_LT(growths, 40);
    EXPECT_TRUE(bytes.appendBytes(0, block));
}
