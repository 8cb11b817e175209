#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/GWorldClock.h"
#include "core/GWorldServices.h"
#include "io/GFile.h"
#include "media/sound/GDSSoundDevice.h"
#include "media/sound/GDSSoundEmitter.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/networking/GvLoadSensor.h"
#include "nodes/sound/GvAudioClip.h"
#include "nodes/sound/GvSound.h"
#include "nodes/sound/GvSound2.h"
#include "support/SoundFixtures.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "vrml/GvMemoryBudget.h"

namespace {

class SoundPlayback : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        addAllowedLocalRoot(utf8ToStdWide(std::string(TELVORA_TEST_DATA) + "/sound").c_str());
        player->setReporter(&reporter);
        ASSERT_TRUE(attachDevice(40, 30));
    }

    // Reads body as a world whose "tone.wav" is the fixture's.
    ::testing::AssertionResult loadBeside(std::string body)
    {
        const std::string tone = std::string(TELVORA_TEST_DATA) + "/sound/tone.wav";
        body.replace(body.find("tone.wav"), 8, tone);
        return load(body);
    }
};

// Stepped through frames, the browser's own device plays the clip placed right of the viewer.
TEST_F(SoundPlayback, AClipPlaysThroughTheBrowsersDeviceFromWhereItsSoundStands)
{
    ASSERT_TRUE(loadBeside("Sound { location 3 0 10 source DEF C AudioClip { url \"tone.wav\" loop TRUE } }"));
    ASSERT_TRUE(frames(3));
    auto* clip = named<GvAudioClip>(L"C");
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->isActive.getValue());
    EXPECT_EQ(clip->duration.getValue(), 0.5);
    GDSSoundDevice* device = player->worldServices().existingSoundDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->maxActiveSounds, 16);
    ComRef<IDirectSoundLoopback> loopback =
        comQuery<IDirectSoundLoopback>(device->directSound(), IID_IDirectSoundLoopback);
    loopback.get()->SetPacing(false);
    std::vector<int16_t> mixed(4410 * 2);
    loopback.get()->Render(4410, mixed.data());
    EXPECT_GT(testsupport::rms(mixed, 1), 100.0);
    EXPECT_GT(testsupport::rms(mixed, 1), 1.5 * testsupport::rms(mixed, 0));
    EXPECT_TRUE(reporter.texts(testsupport::Level::Error).empty());
}

// A LoadSensor watching the clip sees it loaded once the file has come.
TEST_F(SoundPlayback, ALoadSensorSeesTheClipLoaded)
{
    ASSERT_TRUE(loadBeside("Sound { source DEF C AudioClip { url \"tone.wav\" } }\n"
                           "DEF LS LoadSensor { watchList USE C }"));
    auto* sensor = named<GvLoadSensor>(L"LS");
    ASSERT_NE(sensor, nullptr);
    EXPECT_FALSE(sensor->isLoaded.getValue());
    ASSERT_TRUE(frames(3));
    EXPECT_TRUE(sensor->isLoaded.getValue());
}

// Decoded sound counts against the world's budget: past it the clips are refused with one message, and
// the sounds stay silent.
TEST_F(SoundPlayback, ClipsPastTheWorldsBudgetAreRefusedOnce)
{
    ASSERT_TRUE(loadBeside("DEF S Sound { source AudioClip { url \"tone.wav\" } }\n"
                           "DEF T Sound { source AudioClip { url \"tone.wav\" } }"));
    player->textureMemoryBudget()->setLimit(10000);
    ASSERT_TRUE(frames(3));
    EXPECT_EQ(named<GvSound>(L"S")->emitter(), nullptr);
    EXPECT_EQ(named<GvSound>(L"T")->emitter(), nullptr);
    int refusals = 0;
    for (const std::wstring& text : reporter.texts(testsupport::Level::Error))
        refusals += text.find(L"would pass the world's memory limit") != std::wstring::npos ? 1 : 0;
    EXPECT_EQ(refusals, 1);
}

// A thousand sounds of one looping clip share its samples, charged once, and at most the device's voices
// are heard.
TEST_F(SoundPlayback, AThousandSoundsOfOneClipShareItsSamplesAndItsVoices)
{
    std::string world = "DEF S0 Sound { source DEF C AudioClip { url \"tone.wav\" loop TRUE } }\n";
    for (int i = 1; i < 1000; ++i)
        world += "DEF S" + std::to_string(i) + " Sound { source USE C }\n";
    ASSERT_TRUE(loadBeside(world));
    const int64_t before = player->textureMemoryBudget()->charged();
    ASSERT_TRUE(frames(2));
    GDSSoundDevice* device = player->worldServices().existingSoundDevice();
    ASSERT_NE(device, nullptr);
    int heard = 0;
    int withEmitter = 0;
    for (int i = 0; i < 1000; ++i) {
        auto* sound = named<GvSound>(utf8ToStdWide("S" + std::to_string(i)).c_str());
        GDSSoundEmitter* emitter = sound != nullptr ? sound->emitter() : nullptr;
        withEmitter += emitter != nullptr ? 1 : 0;
        heard += emitter != nullptr && emitter->enabled && !emitter->muted ? 1 : 0;
    }
    EXPECT_EQ(withEmitter, 1000);
    EXPECT_GT(heard, 0);
    EXPECT_LE(heard, device->maxActiveSounds);
    EXPECT_EQ(player->textureMemoryBudget()->charged() - before, 22050);
}

// A Sound under a transform of scale 2 sends its range doubled.
TEST_F(SoundPlayback, ASoundUnderAScaledTransformSendsAScaledRange)
{
    ASSERT_TRUE(loadBeside("Transform { scale 2 2 2 children DEF S Sound { source AudioClip { url \"tone.wav\" } } }"));
    ASSERT_TRUE(frames(2));
    auto* sound = named<GvSound>(L"S");
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->emitter(), nullptr);
    EXPECT_FLOAT_EQ(sound->emitter()->minDistance, 2.0f);
    EXPECT_FLOAT_EQ(sound->emitter()->maxDistance, 20.0f);
}

// A file that loads with a damage code, or not at all, fails its clip once: one message over many frames,
// the other sounds of the clip stay without an emitter, and a user's own file is never deleted.
TEST_F(SoundPlayback, ADamagedSoundFileFailsItsClipOnce)
{
    testsupport::TempFolder folder;
    addAllowedLocalRoot(utf8ToStdWide(folder.path()).c_str());
    const std::vector<uint8_t> samples = testsupport::sampleBytes(testsupport::toneSamples(1000.0, 0.1));
    const struct {
        const char* name;
        std::vector<uint8_t> image;
        bool firstPlays;  // the first sound keeps what loaded
    } cases[] = {
        {"shortened.wav",
         testsupport::waveImage({{"fmt ", testsupport::formatChunkBytes(testsupport::pcmFormat(1))},
                                 {"data", samples, 100000}},
                                100000),
         true},
        {"text.wav", std::vector<uint8_t>(3000, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(folder.file(c.name), std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.image.data()), static_cast<std::streamsize>(c.image.size()));
        }
        reporter.clear();
        ASSERT_TRUE(load("DEF S Sound { source DEF C AudioClip { url \"" + folder.file(c.name) +
                         "\" loop TRUE } }\nDEF T Sound { source USE C }"));
        ASSERT_TRUE(frames(6));
        auto* clip = named<GvAudioClip>(L"C");
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(clip->hasFailed());
        EXPECT_EQ(named<GvSound>(L"S")->emitter() != nullptr, c.firstPlays);
        EXPECT_EQ(named<GvSound>(L"T")->emitter(), nullptr);
        EXPECT_EQ(reporter.texts(testsupport::Level::Error).size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(folder.file(c.name)));
    }
}

// Sound2 sends the move of its world position per second of browser time as its velocity, its
// "velocity" field in world space before a move is known or without "updateVelocity".
TEST_F(SoundPlayback, Sound2VelocityFollowsItsWorldPosition)
{
    const struct {
        const char* name;
        bool update;
        Point3<float> first;   // sent on the first frame
        Point3<float> second;  // after the transform moved 2 along x in half a second
    } cases[] = {
        {"derived", true, {0.0f, 0.0f, 2.0f}, {4.0f, 0.0f, 0.0f}},
        {"from the field", false, {0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 2.0f}},
    };
    // The reference clock the test sets, in seconds.
    struct SetClock : GWorldClock::ReferenceClock {
        bool getTime(int64_t& time) override
        {
            time = std::llround(seconds * 1e7);
            return true;
        }
        double seconds = 1000.0;
    } clock;
    player->worldClock().setSyncSource(&clock);
    struct Detach {
        GWorldClock& clock;
        ~Detach() { clock.setSyncSource(nullptr); }
    } detach{player->worldClock()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loadBeside(std::string("DEF T Transform { scale 2 2 2 children DEF S Sound2 { updateVelocity ") +
                               (c.update ? "TRUE" : "FALSE") +
                               " velocity 0 0 1 source AudioClip { url \"tone.wav\" loop TRUE } } }"));
        auto* moved = named<GvTransform>(L"T");
        auto* sound = named<GvSound2>(L"S");
        ASSERT_NE(moved, nullptr);
        ASSERT_NE(sound, nullptr);
        ASSERT_TRUE(frames(1));
        ASSERT_NE(sound->emitter(), nullptr);
        const auto sent = [&] {
            const D3DVECTOR& v = sound->emitter()->velocity;
            return Point3<float>{v.x, v.y, v.z};
        };
        EXPECT_FALSE(sent().differs(c.first)) << sent().x << " " << sent().y << " " << sent().z;
        moved->translation.setValue(2.0f, 0.0f, 0.0f);
        clock.seconds += 0.5;
        ASSERT_TRUE(frames(1));
        EXPECT_FALSE(sent().differs(c.second)) << sent().x << " " << sent().y << " " << sent().z;
        // A further frame at the same browser time keeps the velocity found for it.
        ASSERT_TRUE(frames(1));
        EXPECT_FALSE(sent().differs(c.second)) << sent().x << " " << sent().y << " " << sent().z;
    }
}

}  // namespace
