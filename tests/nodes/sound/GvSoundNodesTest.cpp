#include <gtest/gtest.h>

#include <string>

#include "media/sound/GDSSoundDevice.h"
#include "media/sound/GDSSoundEmitter.h"
#include "nodes/sound/GvAudioClip.h"
#include "nodes/sound/GvSound.h"
#include "nodes/sound/GvSound2.h"
#include "nodes/sound/GvSoundFxEcho.h"
#include "platform/win32/CodePage.h"

namespace {

const std::wstring kTone = utf8ToStdWide(std::string(TELVORA_TEST_DATA) + "/sound/tone.wav");

TEST(GvSoundNodesTest, SoundNodesCarryTheirTagsAndCodes)
{
    const struct {
        GvNodeHandle node;
        int32_t tag;
        int16_t counts[4];
    } cases[] = {
        {GvNodeHandle(new GvAudioClip), 4, {6, 6, 8, 1}},
        {GvNodeHandle(new GvSound), 81, {10, 9, 9, 6}},
        {GvNodeHandle(new GvSound2), 333, {19, 18, 18, 8}},
    };
    for (const auto& c : cases) {
        const GvFieldTable& table = *c.node->getFieldTable();
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.node->typeName())));
        EXPECT_EQ(table.nodeTag, c.tag);
        EXPECT_EQ(table.defCount, c.counts[0]);
        EXPECT_EQ(table.inCount, c.counts[1]);
        EXPECT_EQ(table.outCount, c.counts[2]);
        EXPECT_EQ(table.dynCount, c.counts[3]);
    }
    const auto& clip = static_cast<const GvAudioClip&>(*cases[0].node);
    EXPECT_EQ(clip.duration.getValue(), -1.0);
    EXPECT_EQ(clip.pitch.getValue(), 1.0f);
    const auto& sound = static_cast<const GvSound&>(*cases[1].node);
    EXPECT_EQ(sound.maxFront.getValue(), 10.0f);
    EXPECT_EQ(sound.minBack.getValue(), 1.0f);
    EXPECT_TRUE(sound.spatialize.getValue());
}

// The clip's window: with the stop before the start the clip plays its length once begun; otherwise it
// ends at the earlier of the stop and the end of the file.
TEST(GvSoundNodesTest, AudioClipIsActiveInItsTimeWindow)
{
    const struct {
        double start, stop, duration;
        bool loop;
        std::vector<std::pair<double, bool>> times;
    } cases[] = {
        {10, 5, 3, false, {{9.9, false}, {10, true}, {12.9, true}, {13.5, true}, {20, true}}},
        {10, 12, 5, false, {{9, false}, {10, true}, {11.9, true}, {12, false}}},
        {10, 5, 3, true, {{9, false}, {10, true}, {100, true}}},
        {10, 0, -1, false, {{9, false}, {11, true}}},
    };
    for (const auto& c : cases) {
        GvNodeHandle handle(new GvAudioClip);
        auto& clip = static_cast<GvAudioClip&>(*handle);
        clip.startTime.setValue(c.start);
        clip.stopTime.setValue(c.stop);
        clip.setDuration(c.duration);
        clip.loop.setValue(c.loop);
        for (const auto& [time, active] : c.times) {
            EXPECT_EQ(clip.isActiveAt(time), active) << c.start << "-" << c.stop << " at " << time;
            EXPECT_EQ(clip.isActive.getValue() != 0, active);
        }
    }
}

// While active a start is held; a stop of the same value at the same time takes the start, not the stop.
TEST(GvSoundNodesTest, AStartAndAStopOfOneValueWhileActiveTakeTheStart)
{
    GvNodeHandle handle(new GvAudioClip);
    auto& clip = static_cast<GvAudioClip&>(*handle);
    clip.startTime.setValue(-5.0);
    clip.stopTime.setValue(-10.0);
    ASSERT_TRUE(clip.isActiveAt(0.0));
    GvSFTime value;
    value.setValue(20.0);
    clip.setStartTime(&value);
    EXPECT_EQ(clip.startTime.getValue(), -5.0);
    clip.setStopTime(&value);
    EXPECT_EQ(clip.startTime.getValue(), 20.0);
    EXPECT_EQ(clip.stopTime.getValue(), -10.0);
    value.setValue(30.0);
    clip.setStopTime(&value);
    EXPECT_EQ(clip.stopTime.getValue(), 30.0);
}

// The range reaches the emitter scaled; Sound2 adds its cones, distance model and effects.
TEST(GvSoundNodesTest, SoundsSendTheirScaledRangeModelAndEffects)
{
    GDSSoundDevice* device = new GDSSoundDevice();
    ASSERT_TRUE(device->init(nullptr));
    comQuery<IDirectSoundLoopback>(device->directSound(), IID_IDirectSoundLoopback).get()->SetPacing(false);
    GDSSoundEmitter* emitter = device->createEmitter();
    emitter->extraFlags = DSBCAPS_CTRLFX;
    ASSERT_TRUE(emitter->openFile(kTone.c_str(), true));

    GvNodeHandle soundHandle(new GvSound);
    static_cast<GvSound&>(*soundHandle).sendRange(*emitter, 2.0f);
    EXPECT_EQ(emitter->minDistance, 2.0f);
    EXPECT_EQ(emitter->maxDistance, 20.0f);
    EXPECT_EQ(emitter->maxDistanceSquared, 400.0);

    GvNodeHandle handle(new GvSound2);
    auto& sound2 = static_cast<GvSound2&>(*handle);
    const struct {
        const wchar_t* model;
        int32_t mode;
    } models[] = {{L"directsound3d", 1}, {L"", 2}, {L"Default", 0}, {L"inverse", 2}};
    for (const auto& m : models) {
        sound2.distanceModel.setValue(m.model);
        EXPECT_EQ(sound2.distanceModelMode(), m.mode) << testing::PrintToString(std::wstring(m.model));
    }
    sound2.insideConeAngle.setValue(-1.0f);
    sound2.sendRange(*emitter, 1.0f);
    EXPECT_EQ(emitter->coneInside, 360);

    GvNodeHandle echoHandle(new GvSoundFxEcho);
    sound2.soundFx.append(echoHandle.get());
    sound2.setEmitter(emitter);
    EXPECT_EQ(sound2.installEffects(*emitter), S_OK);
    auto& echo = static_cast<GvSoundFxEcho&>(*echoHandle);
    EXPECT_NE(echo.getEffect(), nullptr);
    EXPECT_EQ(echo.applyIfChanged(), S_FALSE);
    sound2.releaseEmitter();
    EXPECT_EQ(echo.getEffect(), nullptr);
    EXPECT_EQ(sound2.state, GvSoundNode::kNew);
    device->shutdown();
    emitter->release();
    device->release();
}

}  // namespace
