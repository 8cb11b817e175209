// The browser's sound device: started on demand with the listener at the camera, released when sound is
// switched off, never tried again after a failed start; the sound options need a running device.

#include <gtest/gtest.h>

#include <string>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerSound.h"
#include "io/GFile.h"
#include "media/sound/GDSSoundDevice.h"
#include "nodes/sound/GvSoundNode.h"
#include "platform/win32/CodePage.h"
#include "support/RecordingReporter.h"
#include "support/WorldPlayer.h"
#include "traversal/GCamera.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvNodeFactory.h"

namespace {

using testsupport::Level;

class GPlayerSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        log.setVerbose(true);
        player->setReporter(&log);
    }
    void TearDown() override { player->shutdown(); }

    testsupport::RecordingReporter log;
    GPlayerHandle player = GPlayer::create();
};

TEST_F(GPlayerSoundTest, AFailedStartIsReportedOnceAndNotTriedAgain)
{
    int32_t opens = 0;
    player->sound().setOpener([&opens](GDSSoundDevice&) {
        ++opens;
        return false;
    });
    EXPECT_EQ(player->sound().getSoundDevice(), nullptr);
    EXPECT_FALSE(player->sound().soundAvailable());
    EXPECT_TRUE(player->sound().setSoundEnabled(true));
    EXPECT_EQ(player->sound().getSoundDevice(), nullptr);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(log.count(Level::Warning, L"Initialization of Sound device failed"), 1u);
    EXPECT_FALSE(player->setOption(L"soundVolume", L"-100"));
}

TEST_F(GPlayerSoundTest, AnOpenedDeviceHearsFromTheCameraUntilSoundIsSwitchedOff)
{
    player->getCamera().setEyeTargetUp({1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, -7.0f}, {0.0f, 1.0f, 0.0f},
                                       GCamera::kFitModeFit, 0.8);
    GDSSoundDevice* device = player->sound().getSoundDevice();
    if (device == nullptr)
        GTEST_SKIP() << "no sound output here: " << testing::PrintToString(log.all());
    EXPECT_EQ(device->listenerPosition[0], 1.0f);
    EXPECT_EQ(device->listenerPosition[2], 3.0f);
    EXPECT_NEAR(device->listenerFront[2], -1.0f, 1e-5f);
    EXPECT_GT(player->sound().maxSounds, 0);
    EXPECT_EQ(device->maxActiveSounds, player->sound().maxSounds);

    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        bool taken;
    } const cases[] = {
        {L"soundVolume", L"-500", true},       {L"soundDopplerFactor", L"2", true},
        {L"soundDopplerFactor", L"0", false},  {L"soundRolloffFactor", L"nan", false},
        {L"soundVelocity", L"1 0 0", true},    {L"soundVelocity", L"1 0", false},
        {L"soundPan", L"-10.7", true},         {L"soundPan", L"10001", false},
        {L"soundVolume", L"1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(player->setOption(c.name, c.value), c.taken) << c.name << " " << c.value;

    EXPECT_FALSE(player->sound().setSoundEnabled(false));
    EXPECT_EQ(player->sound().soundDevice(), nullptr);
    EXPECT_EQ(player->sound().getSoundDevice(), nullptr);
    EXPECT_FALSE(player->setOption(L"soundVolume", L"-500"));
}

}  // namespace

namespace {

// A world's Sound starts the device at its first frame; switched off, the frames start none and the sound
// lets go of its emitter; switched on again, the sound starts anew on a new device.
class GPlayerSoundWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        addAllowedLocalRoot(utf8ToStdWide(std::string(TELVORA_TEST_DATA) + "/sound").c_str());
        player->setReporter(&reporter);
        ASSERT_TRUE(attachDevice(40, 30));
    }
};

TEST_F(GPlayerSoundWorld, SwitchingSoundOffAndOnRestartsTheWorldsSounds)
{
    const std::string tone = std::string(TELVORA_TEST_DATA) + "/sound/tone.wav";
    ASSERT_TRUE(load("DEF S Sound { source AudioClip { url \"" + tone + "\" loop TRUE } }"));
    ASSERT_TRUE(frames(3));
    if (player->sound().soundDevice() == nullptr)
        GTEST_SKIP() << "no sound output here";
    auto* sound = named<GvSoundNode>(L"S");
    ASSERT_NE(sound, nullptr);
    EXPECT_NE(sound->emitter(), nullptr);

    // The scene information rebuilt meanwhile still lists the sound.
    ASSERT_EQ(player->getSceneInfo(false)->soundNodes.getCount(), 1);
    player->sound().setSoundEnabled(false);
    EXPECT_EQ(sound->emitter(), nullptr);
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(player->sound().soundDevice(), nullptr);
    EXPECT_EQ(sound->emitter(), nullptr);

    player->sound().setSoundEnabled(true);
    ASSERT_TRUE(frames(3));
    EXPECT_NE(player->sound().soundDevice(), nullptr);
    EXPECT_NE(sound->emitter(), nullptr);
}

}  // namespace
