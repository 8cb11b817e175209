#include <gtest/gtest.h>

#include <string>

#include "nodes/sound/GvSoundFXParametricEqualizer.h"
#include "nodes/sound/GvSoundFxChorus.h"
#include "nodes/sound/GvSoundFxCompressor.h"
#include "nodes/sound/GvSoundFxDistortion.h"
#include "nodes/sound/GvSoundFxEcho.h"
#include "nodes/sound/GvSoundFxFlanger.h"
#include "nodes/sound/GvSoundFxGargle.h"
#include "nodes/sound/GvSoundFxWavesReverb.h"
#include "nodes/sound/GvSoundFxWavesReverbI3DL2.h"
#include "platform/com/ComObject.h"
#include "support/SoundFixtures.h"

namespace {

// An effect that counts the parameter records it is handed.
class CountingReverb final : public IDirectSoundFXWavesReverb8 {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(this, iid, IID_IDirectSoundFXWavesReverb8, object);
    }
    COM_REFERENCE_COUNT();
    HRESULT SetAllParameters(const DSFXWavesReverb* parameters) override
    {
        ++calls;
        last = *parameters;
        return S_OK;
    }
    HRESULT GetAllParameters(DSFXWavesReverb* parameters) override
    {
        *parameters = last;
        return S_OK;
    }

    int calls = 0;
    DSFXWavesReverb last{};
};

TEST(GvSoundFxTest, EffectNodesCarryTheirTagsCodesAndDefaults)
{
    const struct {
        GvNodeHandle node;
        const wchar_t* type;
        int32_t fields;
    } cases[] = {
        {GvNodeHandle(new GvSoundFxChorus), L"SoundFxChorus", 8},
        {GvNodeHandle(new GvSoundFxCompressor), L"SoundFxCompressor", 7},
        {GvNodeHandle(new GvSoundFxDistortion), L"SoundFxDistortion", 6},
        {GvNodeHandle(new GvSoundFxEcho), L"SoundFxEcho", 6},
        {GvNodeHandle(new GvSoundFxFlanger), L"SoundFxFlanger", 8},
        {GvNodeHandle(new GvSoundFxGargle), L"SoundFxGargle", 3},
        {GvNodeHandle(new GvSoundFXParametricEqualizer), L"SoundFXParametricEqualizer", 4},
        {GvNodeHandle(new GvSoundFxWavesReverb), L"SoundFxWavesReverb", 5},
        {GvNodeHandle(new GvSoundFxWavesReverbI3DL2), L"SoundFxWavesReverbI3DL2", 13},
    };
    int32_t tag = 334;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.type)));
        EXPECT_EQ(std::wstring(c.node->typeName()), c.type);
        const GvFieldTable& table = *c.node->getFieldTable();
        EXPECT_EQ(table.nodeTag, tag++);
        EXPECT_EQ(table.defCount, c.fields);
        EXPECT_EQ(table.inCount, c.fields);
        EXPECT_EQ(table.outCount, c.fields);
        EXPECT_EQ(table.dynCount, 0);
        const GvFieldEntry* enabled = table.getEntry(table.indexOf(L"enabled"));
        ASSERT_NE(enabled, nullptr);
        EXPECT_EQ(enabled->defCode, 0);
    }
    const auto& echo = static_cast<const GvSoundFxEcho&>(*cases[3].node);
    EXPECT_TRUE(echo.enabled.getValue());
    EXPECT_EQ(echo.wetDryMix.getValue(), 50.0f);
    EXPECT_EQ(echo.feedback.getValue(), 50.0f);
    EXPECT_EQ(echo.leftDelay.getValue(), 500.0f);
    EXPECT_EQ(echo.rightDelay.getValue(), 500.0f);
    EXPECT_EQ(echo.panDelay.getValue(), 0);
    const GvFieldTable& echoTable = *echo.getFieldTable();
    EXPECT_EQ(echoTable.getEntry(echoTable.indexOf(L"panDelay"))->defCode, 5);
}

// Parameters go to the effect once per change; without an effect there is nothing to apply.
TEST(GvSoundFxTest, ApplyIfChangedCallsTheEffectOncePerChange)
{
    GvNodeHandle handle(new GvSoundFxWavesReverb);
    auto& reverb = static_cast<GvSoundFxWavesReverb&>(*handle);
    EXPECT_EQ(reverb.applyIfChanged(), E_POINTER);
    EXPECT_EQ(reverb.applyParameters(), E_POINTER);

    auto* effect = new CountingReverb();
    reverb.setEffect(effect);
    EXPECT_EQ(reverb.applyParameters(), S_OK);
    EXPECT_EQ(reverb.applyIfChanged(), S_FALSE);
    reverb.reverbTime.setValue(250.0f);
    EXPECT_TRUE(reverb.parametersChanged);
    EXPECT_EQ(reverb.applyIfChanged(), S_OK);
    EXPECT_EQ(effect->calls, 2);
    EXPECT_EQ(effect->last.fReverbTime, 250.0f);
    EXPECT_EQ(effect->last.fHighFreqRTRatio, 0.001f);
    EXPECT_EQ(reverb.applyIfChanged(), S_FALSE);
    EXPECT_EQ(effect->calls, 2);

    // The node holds the effect counted until it is detached.
    reverb.setEffect(nullptr);
    EXPECT_EQ(effect->Release(), 0u);
    EXPECT_EQ(reverb.applyIfChanged(), E_POINTER);
}

// An echo node attached to a buffer's effect changes what the buffer sounds like; values out of the
// effect's ranges (the I3DL2 node's reverbDelay default) are refused by the effect.
TEST(GvSoundFxTest, AnEchoNodeOnABufferIsHeard)
{
    testsupport::PacedSound sound;
    std::vector<int16_t> burst = testsupport::toneSamples(1000.0, 0.05);
    burst.resize(44100);
    ComRef<IDirectSoundBuffer> buffer = testsupport::toneBuffer(sound.device.get(), burst, DSBCAPS_CTRLFX);
    ComRef<IDirectSoundBuffer8> buffer8 = comQuery<IDirectSoundBuffer8>(buffer.get(), IID_IDirectSoundBuffer8);
    GvNodeHandle echoHandle(new GvSoundFxEcho);
    GvNodeHandle roomHandle(new GvSoundFxWavesReverbI3DL2);
    GvSoundFx* nodes[] = {static_cast<GvSoundFx*>(echoHandle.get()), static_cast<GvSoundFx*>(roomHandle.get())};
    DSEFFECTDESC effects[2];
    for (int i = 0; i < 2; ++i)
        effects[i].guidDSFXClass = nodes[i]->effectClassId();
    ASSERT_EQ(buffer8.get()->SetFX(2, effects, nullptr), S_OK);
    for (uint32_t i = 0; i < 2; ++i) {
        void* object = nullptr;
        ASSERT_EQ(buffer8.get()->GetObjectInPath(nodes[i]->effectClassId(), 0, nodes[i]->effectInterfaceId(), &object),
                  S_OK);
        nodes[i]->setEffect(static_cast<IUnknown*>(object));
        static_cast<IUnknown*>(object)->Release();
    }
    auto& echo = static_cast<GvSoundFxEcho&>(*echoHandle);
    echo.leftDelay.setValue(100.0f);
    echo.rightDelay.setValue(100.0f);
    EXPECT_EQ(echo.applyIfChanged(), S_OK);
    EXPECT_EQ(nodes[1]->applyParameters(), E_INVALIDARG);
    static_cast<GvSoundFxWavesReverbI3DL2&>(*roomHandle).reverbDelay.setValue(0.011f);
    EXPECT_EQ(nodes[1]->applyIfChanged(), S_OK);

    buffer.get()->Play(0, 0, 0);
    const std::vector<int16_t> mixed = sound.render(22050);
    // 0.1 s after the burst ends, the dry sound is over; the echo and the room are not.
    EXPECT_GT(testsupport::rms(mixed, -1, 2 * 6615), 50.0);
}

}  // namespace
