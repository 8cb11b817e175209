#include "platform/dsound/DSound.h"
#include "platform/loader/DynamicLibrary.h"
#include "support/MediaGraphHost.h"
#include "support/SoundFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

using testsupport::PacedSound;
using testsupport::rms;
using testsupport::toneBuffer;
using testsupport::toneSamples;

namespace {

constexpr uint32_t kFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;

// The tone's level after volume; the gain is 10^(volume/2000), silence at -10000.
TEST(DirectSoundTest, VolumeScalesTheMixedToneAndStoppedBuffersAreSilent)
{
    PacedSound sound;
    const std::vector<int16_t> tone = toneSamples(1000.0, 1.0);
    ComRef<IDirectSoundBuffer> buffer = toneBuffer(sound.device.get(), tone, kFlags);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer.get()->Play(0, 0, DSBPLAY_LOOPING), S_OK);
    sound.render(2048);
    const double full = rms(sound.render(4410));
    EXPECT_GT(full, 2000.0);

    const struct {
        int32_t volume;
        double ratio;
    } cases[] = {{-2000, 0.1}, {-600, 0.501}, {-10000, 0.0}};
    for (const auto& c : cases) {
        ASSERT_EQ(buffer.get()->SetVolume(c.volume), S_OK);
        sound.render(2048);
        EXPECT_NEAR(rms(sound.render(4410)) / full, c.ratio, 0.02) << c.volume;
    }
    EXPECT_EQ(buffer.get()->SetVolume(1), DSERR_INVALIDPARAM);
    buffer.get()->SetVolume(0);
    buffer.get()->Stop();
    EXPECT_EQ(rms(sound.render(4410)), 0.0);
}

// A buffer played once stops by itself at its end; its cursors move with the mix.
TEST(DirectSoundTest, AOneShotBufferEndsAndItsCursorFollowsTheMix)
{
    PacedSound sound;
    ComRef<IDirectSoundBuffer> buffer = toneBuffer(sound.device.get(), toneSamples(1000.0, 0.1), kFlags);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer.get()->Play(0, 0, 0), S_OK);
    sound.render(2205);
    uint32_t play = 0;
    uint32_t write = 0;
    uint32_t status = 0;
    buffer.get()->GetCurrentPosition(&play, &write);
    buffer.get()->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    EXPECT_NEAR(play, 4410.0, 8.0);
    EXPECT_GE((write + 8820 - play) % 8820, 2u);
    const std::vector<int16_t> rest = sound.render(4410);
    buffer.get()->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_GT(rms(std::vector<int16_t>(rest.begin(), rest.begin() + 2000)), 1000.0);
    EXPECT_EQ(rms(std::vector<int16_t>(rest.end() - 4000, rest.end())), 0.0);

    // Frequency halves the pace: 0.05 s of the buffer in 0.1 s.
    buffer.get()->SetCurrentPosition(0);
    ASSERT_EQ(buffer.get()->SetFrequency(22050), S_OK);
    buffer.get()->Play(0, 0, 0);
    sound.render(4410);
    buffer.get()->GetCurrentPosition(&play, nullptr);
    EXPECT_NEAR(play, 4410.0, 8.0);
    EXPECT_EQ(buffer.get()->SetFrequency(50), DSERR_INVALIDPARAM);
}

// A locked range across the end of the buffer comes in two parts.
TEST(DirectSoundTest, LockSplitsAtTheEndAndRefusesWhatLiesOutside)
{
    PacedSound sound;
    ComRef<IDirectSoundBuffer> buffer = toneBuffer(sound.device.get(), std::vector<int16_t>(100), kFlags);
    ASSERT_TRUE(buffer);
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    ASSERT_EQ(buffer.get()->Lock(150, 100, &first, &firstBytes, &second, &secondBytes, 0), S_OK);
    EXPECT_EQ(firstBytes, 50u);
    EXPECT_EQ(secondBytes, 50u);
    EXPECT_EQ(static_cast<uint8_t*>(first) - static_cast<uint8_t*>(second), 150);
    EXPECT_EQ(buffer.get()->Unlock(first, firstBytes, second, secondBytes), S_OK);
    EXPECT_EQ(buffer.get()->Lock(200, 4, &first, &firstBytes, &second, &secondBytes, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer.get()->Lock(0, 201, &first, &firstBytes, &second, &secondBytes, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer.get()->Unlock(static_cast<uint8_t*>(first) + 1000, 4, nullptr, 0), DSERR_INVALIDPARAM);
}

// Descriptions: the two sizes, the primary buffer's rules, formats the mixer plays.
TEST(DirectSoundTest, CreateSoundBufferChecksTheDescription)
{
    PacedSound sound;
    const WAVEFORMATEX mono = testsupport::pcmFormat(1);
    const WAVEFORMATEX stereo = testsupport::pcmFormat(2);
    WAVEFORMATEX adpcm = mono;
    adpcm.wFormatTag = 2;
    WAVEFORMATEX twentyFour = testsupport::pcmFormat(1, 44100, 24);
    const struct {
        uint32_t size;
        uint32_t flags;
        uint32_t bytes;
        const WAVEFORMATEX* format;
        HRESULT expected;
    } cases[] = {
        {kDSBufferDescSize, 0, 4410, &mono, S_OK},
        {kDSBufferDesc1Size, 0, 4410, &mono, S_OK},
        {24, 0, 4410, &mono, DSERR_INVALIDPARAM},
        {kDSBufferDescSize, DSBCAPS_CTRL3D, 4410, &stereo, DSERR_INVALIDPARAM},
        {kDSBufferDescSize, DSBCAPS_CTRL3D, 4410, &mono, S_OK},
        {kDSBufferDescSize, 0, 4410, &adpcm, DSERR_BADFORMAT},
        {kDSBufferDescSize, 0, 4410, &twentyFour, DSERR_BADFORMAT},
        {kDSBufferDescSize, 0, 2, &mono, DSERR_INVALIDPARAM},
        {kDSBufferDescSize, 0, 0x10000000, &mono, DSERR_INVALIDPARAM},
        {kDSBufferDescSize, 0, 4410, nullptr, DSERR_INVALIDPARAM},
        {kDSBufferDescSize, DSBCAPS_PRIMARYBUFFER, 0, nullptr, S_OK},
        {kDSBufferDescSize, DSBCAPS_PRIMARYBUFFER, 4410, nullptr, DSERR_INVALIDPARAM},
    };
    for (const auto& c : cases) {
        DSBUFFERDESC description;
        description.dwSize = c.size;
        description.dwFlags = c.flags;
        description.dwBufferBytes = c.bytes;
        description.lpwfxFormat = c.format;
        IDirectSoundBuffer* made = nullptr;
        EXPECT_EQ(sound.device.get()->CreateSoundBuffer(&description, &made, nullptr), c.expected)
            << c.size << " " << c.flags << " " << c.bytes;
        EXPECT_EQ(made != nullptr, c.expected == S_OK);
        if (made != nullptr)
            made->Release();
    }
}

// The primary buffer sets the mix's layout; its listener places 3D buffers once settings are committed.
TEST(DirectSoundTest, ASourceOnTheListenersRightIsLouderOnTheRightAfterTheCommit)
{
    PacedSound sound;
    DSBUFFERDESC primaryDescription;
    primaryDescription.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(sound.device.get()->CreateSoundBuffer(&primaryDescription, &primary, nullptr), S_OK);
    ComRef<IDirectSoundBuffer> heldPrimary;
    heldPrimary.assign(primary);
    primary->Release();
    const WAVEFORMATEX six = testsupport::pcmFormat(6);
    EXPECT_EQ(primary->SetFormat(&six), S_OK);
    uint32_t channels = 0;
    sound.loopback.get()->GetMixFormat(nullptr, &channels);
    EXPECT_EQ(channels, 6u);
    const WAVEFORMATEX stereo = testsupport::pcmFormat(2);
    EXPECT_EQ(primary->SetFormat(&stereo), S_OK);
    ComRef<IDirectSound3DListener> listener = comQuery<IDirectSound3DListener>(primary, IID_IDirectSound3DListener);
    ASSERT_TRUE(listener);

    ComRef<IDirectSoundBuffer> buffer =
        toneBuffer(sound.device.get(), toneSamples(1000.0, 1.0), kFlags | DSBCAPS_CTRL3D);
    ASSERT_TRUE(buffer);
    ComRef<IDirectSound3DBuffer> placed = comQuery<IDirectSound3DBuffer>(buffer.get(), IID_IDirectSound3DBuffer);
    ASSERT_TRUE(placed);
    // Left-handed: the listener looks along +z, so +x is on its right.
    ASSERT_EQ(placed.get()->SetPosition(3.0f, 0.0f, 0.0f, DS3D_DEFERRED), S_OK);
    buffer.get()->Play(0, 0, DSBPLAY_LOOPING);
    sound.render(2048);
    std::vector<int16_t> mixed = sound.render(4410);
    EXPECT_NEAR(rms(mixed, 0), rms(mixed, 1), rms(mixed, 1) * 0.05) << "deferred until the commit";
    listener.get()->CommitDeferredSettings();
    sound.render(2048);
    mixed = sound.render(4410);
    EXPECT_GT(rms(mixed, 1), 2.0 * rms(mixed, 0));

    // Turning the listener round puts the source on its left.
    listener.get()->SetOrientation(0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, DS3D_IMMEDIATE);
    sound.render(2048);
    mixed = sound.render(4410);
    EXPECT_GT(rms(mixed, 0), 2.0 * rms(mixed, 1));
}

// Each effect refuses values outside its published ranges and keeps the ones it had.
TEST(DirectSoundTest, EffectsRefuseValuesOutsideTheirRangesAndEchoIsHeard)
{
    PacedSound sound;
    std::vector<int16_t> burst = toneSamples(1000.0, 0.05);
    burst.resize(44100);
    ComRef<IDirectSoundBuffer> dry = toneBuffer(sound.device.get(), burst, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFX);
    ComRef<IDirectSoundBuffer> wet = toneBuffer(sound.device.get(), burst, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFX);
    ASSERT_TRUE(dry && wet);
    ComRef<IDirectSoundBuffer8> wet8 = comQuery<IDirectSoundBuffer8>(wet.get(), IID_IDirectSoundBuffer8);
    DSEFFECTDESC effects[2];
    effects[0].guidDSFXClass = GUID_DSFX_STANDARD_ECHO;
    effects[1].guidDSFXClass = GUID_DSFX_STANDARD_GARGLE;
    uint32_t results[2] = {};
    ASSERT_EQ(wet8.get()->SetFX(2, effects, results), S_OK);
    EXPECT_EQ(results[0], DSFXR_LOCSOFTWARE);
    void* object = nullptr;
    ASSERT_EQ(wet8.get()->GetObjectInPath(GUID_DSFX_STANDARD_ECHO, 0, IID_IDirectSoundFXEcho8, &object), S_OK);
    ComRef<IDirectSoundFXEcho8> echo;
    echo.assign(static_cast<IDirectSoundFXEcho8*>(object));
    echo.get()->Release();
    EXPECT_EQ(wet8.get()->GetObjectInPath(GUID_DSFX_STANDARD_ECHO, 1, IID_IDirectSoundFXEcho8, &object),
              DSERR_OBJECTNOTFOUND);
    EXPECT_EQ(wet8.get()->GetObjectInPath(GUID_All_Objects, 1, IID_IDirectSoundFXEcho8, &object), E_NOINTERFACE);
    DSEFFECTDESC unknown;
    unknown.guidDSFXClass = IID_IDirectSound8;
    EXPECT_EQ(wet8.get()->SetFX(1, &unknown, results), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(results[0], DSFXR_UNKNOWN);

    const DSFXEcho good{50, 50, 100, 100, 0};
    const DSFXEcho outside[] = {{101, 50, 100, 100, 0}, {50, -1, 100, 100, 0}, {50, 50, 0.5f, 100, 0},
                                {50, 50, 100, 2001, 0}, {50, 50, 100, 100, 2}};
    EXPECT_EQ(echo.get()->SetAllParameters(&good), S_OK);
    for (const DSFXEcho& values : outside)
        EXPECT_EQ(echo.get()->SetAllParameters(&values), E_INVALIDARG) << values.fWetDryMix;
    DSFXEcho kept{};
    echo.get()->GetAllParameters(&kept);
    EXPECT_EQ(kept.fLeftDelay, 100.0f);

    dry.get()->Play(0, 0, 0);
    const std::vector<int16_t> plain = sound.render(22050);
    dry.get()->Stop();
    wet.get()->Play(0, 0, 0);
    const std::vector<int16_t> echoed = sound.render(22050);
    // After the burst (0.05 s) the dry buffer is silent; the echo repeats it.
    const size_t after = 2 * 4410 * 2;
    EXPECT_EQ(rms(plain, -1, after), 0.0);
    EXPECT_GT(rms(echoed, -1, after), 50.0);
    EXPECT_EQ(wet8.get()->SetFX(0, nullptr, nullptr), DSERR_INVALIDCALL) << "not while playing";
}

// Devices share nothing: one device's mix is the same whatever another does meanwhile.
TEST(DirectSoundTest, TwoDevicesMixApart)
{
    const std::vector<int16_t> tone = toneSamples(1000.0, 0.5);
    const std::vector<int16_t> alone = testsupport::renderedAlone(tone, 22050);
    PacedSound first;
    PacedSound second;
    ComRef<IDirectSoundBuffer> a = toneBuffer(first.device.get(), tone, DSBCAPS_CTRLVOLUME);
    ComRef<IDirectSoundBuffer> b = toneBuffer(second.device.get(), toneSamples(300.0, 0.5), kFlags);
    a.get()->Play(0, 0, 0);
    b.get()->Play(0, 0, DSBPLAY_LOOPING);
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) {
            b.get()->SetVolume(-100 * i);
            second.render(1000);
        }
    });
    const std::vector<int16_t> together = first.render(22050);
    other.join();
    EXPECT_EQ(together, alone);
}

// A duplicate plays the original's samples with settings of its own; only the layer's buffers duplicate.
TEST(DirectSoundTest, DuplicatesShareSamplesAndKeepTheirOwnSettings)
{
    PacedSound sound;
    ComRef<IDirectSoundBuffer> original = toneBuffer(sound.device.get(), toneSamples(1000.0, 1.0), kFlags);
    IDirectSoundBuffer* made = nullptr;
    ASSERT_EQ(sound.device.get()->DuplicateSoundBuffer(original.get(), &made), S_OK);
    ComRef<IDirectSoundBuffer> copy;
    copy.assign(made);
    made->Release();
    copy.get()->Play(0, 0, DSBPLAY_LOOPING);
    sound.render(2048);
    const double level = rms(sound.render(4410));
    EXPECT_GT(level, 2000.0);
    copy.get()->SetVolume(-2000);
    int32_t volume = 1;
    original.get()->GetVolume(&volume);
    EXPECT_EQ(volume, 0);
    // Writing the original's samples changes what the copy plays.
    void* bytes = nullptr;
    uint32_t length = 0;
    original.get()->Lock(0, 0, &bytes, &length, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
    std::memset(bytes, 0, length);
    original.get()->Unlock(bytes, length, nullptr, 0);
    sound.render(2048);
    EXPECT_EQ(rms(sound.render(4410)), 0.0);

    PacedSound other;
    EXPECT_EQ(other.device.get()->DuplicateSoundBuffer(original.get(), &made), DSERR_INVALIDPARAM);
    EXPECT_EQ(made, nullptr);
}

// "dsound.dll" is a built-in module.
TEST(DirectSoundTest, TheBuiltInModuleAnswersDirectSoundCreate8)
{
    HMODULE module = LoadLibraryW(L"dsound.dll");
    ASSERT_NE(module, nullptr);
    using Create = HRESULT (*)(const GUID*, IDirectSound8**, IUnknown*);
    auto create = reinterpret_cast<Create>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DirectSoundCreate8")));
    ASSERT_NE(create, nullptr);
    IDirectSound8* device = nullptr;
    ASSERT_EQ(create(nullptr, &device, nullptr), S_OK);
    DSCAPS caps;
    EXPECT_EQ(device->GetCaps(&caps), S_OK);
    EXPECT_EQ(caps.dwFreeHw3DStaticBuffers, 0u);
    device->Release();
    FreeLibrary(module);
}

}  // namespace

namespace {

// A movie's sound goes through the audio renderer into a buffer of its own device, at the renderer's volume.
TEST(DirectSoundTest, TheAudioRendererPlaysMovieSoundAtItsVolume)
{
    testsupport::MediaGraph graph;
    ASSERT_EQ(graph.builder->RenderFile(testsupport::widePath(testsupport::kMediaFixtures + "tone.mkv").c_str(),
                                        nullptr),
              S_OK);
    ComRef<IAMDirectSound> audio;
    IEnumFilters* list = nullptr;
    graph.builder->EnumFilters(&list);
    for (IBaseFilter* filter = nullptr; list->Next(1, &filter, nullptr) == S_OK; filter->Release()) {
        if (!audio)
            audio = comQuery<IAMDirectSound>(filter, IID_IAMDirectSound);
    }
    list->Release();
    ASSERT_TRUE(audio);
    ComRef<IBasicAudio> basic = comQuery<IBasicAudio>(graph.builder, IID_IBasicAudio);
    ASSERT_TRUE(basic);
    ASSERT_EQ(basic.get()->put_Volume(-2000), S_OK);
    ComRef<IMediaControl> control = comQuery<IMediaControl>(graph.builder, IID_IMediaControl);
    ASSERT_EQ(control.get()->Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    IDirectSoundBuffer* played = nullptr;
    ASSERT_EQ(audio.get()->GetSecondaryBufferInterface(&played), S_OK);
    ComRef<IDirectSoundBuffer> buffer;
    buffer.assign(played);
    played->Release();
    uint32_t status = 0;
    int32_t volume = 0;
    buffer.get()->GetStatus(&status);
    buffer.get()->GetVolume(&volume);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, DSBSTATUS_PLAYING);
    EXPECT_EQ(volume, -2000);
    void* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(buffer.get()->Lock(0, 4096, &bytes, &length, nullptr, nullptr, 0), S_OK);
    const auto* samples = static_cast<const int16_t*>(bytes);
    int loudest = 0;
    for (uint32_t i = 0; i < length / 2; ++i)
        loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
    buffer.get()->Unlock(bytes, length, nullptr, 0);
    EXPECT_GT(loudest, 1000);
    control.get()->Stop();
    buffer.get()->GetStatus(&status);
    EXPECT_EQ(status, 0u);
}

}  // namespace
