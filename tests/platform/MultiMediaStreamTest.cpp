#include "platform/dshow/MultiMediaStream.h"
#include "support/MediaGraphHost.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

struct Decoded {
    HRESULT result = E_FAIL;
    WAVEFORMATEX format{};
    int64_t duration = 0;
    std::vector<uint8_t> bytes;
    // The stream's time when each block came, beside the bytes read until then.
    std::vector<std::pair<STREAM_TIME, size_t>> arrivals;
    bool sawBusy = false;
};

// Reads the primary audio of a clip as PCM through an audio data object over a block of blockSize bytes.
// probeBusy: the stream is run only after a first update is pending and a second one was tried.
// clocked: the stream runs on the graph clock instead of as fast as it decodes.
Decoded decodeAudio(const char* clip, uint32_t blockSize, bool probeBusy = false, bool clocked = false)
{
    Decoded out;
    // The block and the event outlive the stream, which may still fill a pending update as it goes.
    std::vector<uint8_t> block(blockSize);
    EventHandle event(false);
    testsupport::MediaGraph graph;
    void* created = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream, &created),
              S_OK);
    testsupport::Held<IAMMultiMediaStream> stream(static_cast<IAMMultiMediaStream*>(created));
    EXPECT_EQ(stream->Initialize(STREAMTYPE_READ, 0, graph.builder), S_OK);
    EXPECT_EQ(stream->AddMediaStream(nullptr, &MSPID_PrimaryAudio, 0, nullptr), S_OK);
    const std::wstring path = testsupport::widePath(testsupport::kMediaFixtures + clip);
    out.result = stream->OpenFile(path.c_str(), (clocked ? 0 : AMMSF_NOCLOCK) | (probeBusy ? 0 : AMMSF_RUN));
    if (FAILED(out.result))
        return out;
    stream->GetDuration(&out.duration);

    IMediaStream* primary = nullptr;
    EXPECT_EQ(stream->GetMediaStream(MSPID_PrimaryAudio, &primary), S_OK);
    testsupport::Held<IMediaStream> heldPrimary(primary);
    ComRef<IAudioMediaStream> audio = comQuery<IAudioMediaStream>(primary, IID_IAudioMediaStream);
    EXPECT_TRUE(audio);
    out.result = audio ? audio.get()->GetFormat(&out.format) : E_NOINTERFACE;
    if (FAILED(out.result))
        return out;
    created = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_AMAudioData, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioData, &created), S_OK);
    testsupport::Held<IAudioData> data(static_cast<IAudioData*>(created));
    EXPECT_EQ(data->SetBuffer(blockSize, block.data(), 0), S_OK);
    EXPECT_EQ(data->SetFormat(&out.format), S_OK);
    IAudioStreamSample* made = nullptr;
    EXPECT_EQ(audio.get()->CreateSample(data.get(), 0, &made), S_OK);
    testsupport::Held<IAudioStreamSample> sample(made);

    bool pending = false;
    if (probeBusy) {
        pending = sample->Update(0, event.get(), nullptr, 0) == MS_S_PENDING;
        out.sawBusy = sample->Update(0, event.get(), nullptr, 0) == MS_E_BUSY;
        EXPECT_EQ(stream->SetState(STREAMSTATE_RUN), S_OK);
    }
    for (;; pending = false) {
        const HRESULT hr = pending ? MS_S_PENDING : sample->Update(0, event.get(), nullptr, 0);
        if (hr == MS_S_ENDOFSTREAM)
            break;
        if (FAILED(hr)) {
            out.result = hr;
            return out;
        }
        if (WaitForSingleObject(event.get(), 10000) != 0) {
            out.result = E_FAIL;
            return out;
        }
        uint32_t actual = 0;
        data->GetInfo(nullptr, nullptr, &actual);
        out.bytes.insert(out.bytes.end(), block.begin(), block.begin() + actual);
        STREAM_TIME now = 0;
        stream->GetTime(&now);
        out.arrivals.emplace_back(now, out.bytes.size());
    }
    out.result = S_OK;
    return out;
}

// The tone's PCM comes whole whatever the block size, as long as the clip lasts, and not silent.
TEST(MultiMediaStreamTest, AudioDataReadsThePcmOfTheStreamBlockByBlock)
{
    const Decoded large = decodeAudio("tone.mkv", 65536);
    ASSERT_EQ(large.result, S_OK);
    EXPECT_EQ(large.format.wFormatTag, 1);
    ASSERT_GT(large.format.nBlockAlign, 0);
    EXPECT_EQ(large.bytes.size() % large.format.nBlockAlign, 0u);
    const double expected = static_cast<double>(large.duration) / 1e7 * large.format.nAvgBytesPerSec;
    EXPECT_NEAR(static_cast<double>(large.bytes.size()), expected, expected * 0.05);
    int loudest = 0;
    for (size_t i = 0; i + 1 < large.bytes.size() && large.format.wBitsPerSample == 16; i += 2) {
        int16_t value = 0;
        std::memcpy(&value, &large.bytes[i], 2);
        loudest = std::max(loudest, std::abs(static_cast<int>(value)));
    }
    EXPECT_GT(loudest, 1000);

    // An odd block size splits frames across blocks; nothing is lost or doubled.
    // A second update while one is pending is refused as busy.
    const Decoded small = decodeAudio("tone.mkv", 999, true);
    ASSERT_EQ(small.result, S_OK);
    EXPECT_TRUE(small.sawBusy);
    EXPECT_EQ(small.bytes, large.bytes);
}

// On the graph clock a block comes no sooner than the clock reaches its sound (give or take one decoded
// sample); the same PCM comes as without the clock.
TEST(MultiMediaStreamTest, ReadAudioFollowsTheGraphClock)
{
    const Decoded fast = decodeAudio("tone.mkv", 4096);
    const Decoded paced = decodeAudio("tone.mkv", 4096, false, true);
    ASSERT_EQ(paced.result, S_OK);
    EXPECT_EQ(paced.bytes, fast.bytes);
    ASSERT_GT(paced.format.nAvgBytesPerSec, 0u);
    ASSERT_GT(paced.duration, 5000000) << "the clip must outlast the slack";
    constexpr double kOneSampleSeconds = 0.2;
    for (const auto& [time, bytes] : paced.arrivals)
        EXPECT_LE(static_cast<double>(bytes) / paced.format.nAvgBytesPerSec, time / 1e7 + kOneSampleSeconds)
            << "at stream time " << time;
}

// Audio data refuses what it cannot hold; the stream offers no audio of a clip without sound.
TEST(MultiMediaStreamTest, AudioDataAndStreamRefuseWhatTheyCannotServe)
{
    installDirectShowClasses();
    void* created = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AMAudioData, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioData, &created), S_OK);
    testsupport::Held<IAudioData> data(static_cast<IAudioData*>(created));
    EXPECT_EQ(data->GetInfo(nullptr, nullptr, nullptr), static_cast<HRESULT>(0x80040409u));
    EXPECT_EQ(data->SetBuffer(0, nullptr, 0), E_INVALIDARG);
    ASSERT_EQ(data->SetBuffer(16, nullptr, 0), S_OK);
    EXPECT_EQ(data->SetActual(17), E_INVALIDARG);
    WAVEFORMATEX compressed{0x55, 2, 44100, 16000, 1, 0, 0};
    EXPECT_EQ(data->SetFormat(&compressed), E_INVALIDARG);

    const Decoded silent = decodeAudio("red-blue.mp4", 4096);
    EXPECT_EQ(silent.result, static_cast<HRESULT>(0x80040401u));
}

}  // namespace
