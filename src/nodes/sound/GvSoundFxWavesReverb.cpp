#include "nodes/sound/GvSoundFxWavesReverb.h"

RT_DEFINE_TYPE(GvSoundFxWavesReverb, GvSoundFx)
GV_DEFINE_FIELD_TABLE(GvSoundFxWavesReverb)

GvSoundFxWavesReverb::GvSoundFxWavesReverb()
{
    reverbTime.setValue(1000);
    highFreqRTRatio.setValue(0.001f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 5, 5, 0);
    addEffectFields(table, {{L"inGain", &inGain}, {L"reverbMix", &reverbMix}, {L"reverbTime", &reverbTime},
                            {L"highFreqRTRatio", &highFreqRTRatio}});
}

const GUID& GvSoundFxWavesReverb::effectClassId() const { return GUID_DSFX_WAVES_REVERB; }

const IID& GvSoundFxWavesReverb::effectInterfaceId() const { return IID_IDirectSoundFXWavesReverb8; }

HRESULT GvSoundFxWavesReverb::applyParameters()
{
    DSFXWavesReverb record{};
    record.fInGain = inGain.getValue();
    record.fReverbMix = reverbMix.getValue();
    record.fReverbTime = reverbTime.getValue();
    record.fHighFreqRTRatio = highFreqRTRatio.getValue();
    return setAllParameters(record);
}
