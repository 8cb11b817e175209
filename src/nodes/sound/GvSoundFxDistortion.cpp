#include "nodes/sound/GvSoundFxDistortion.h"

RT_DEFINE_TYPE(GvSoundFxDistortion, GvSoundFx)
GV_DEFINE_FIELD_TABLE(GvSoundFxDistortion)

GvSoundFxDistortion::GvSoundFxDistortion()
{
    gain.setValue(-18);
    edge.setValue(15);
    postEQCenterFrequency.setValue(2400);
    postEQBandwidth.setValue(2400);
    preLowpassCutoff.setValue(8000);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 6, 6, 6, 0);
    addEffectFields(table, {{L"gain", &gain}, {L"edge", &edge}, {L"postEQCenterFrequency", &postEQCenterFrequency},
                            {L"postEQBandwidth", &postEQBandwidth}, {L"preLowpassCutoff", &preLowpassCutoff}});
}

const GUID& GvSoundFxDistortion::effectClassId() const { return GUID_DSFX_STANDARD_DISTORTION; }

const IID& GvSoundFxDistortion::effectInterfaceId() const { return IID_IDirectSoundFXDistortion8; }

HRESULT GvSoundFxDistortion::applyParameters()
{
    DSFXDistortion record{};
    record.fGain = gain.getValue();
    record.fEdge = edge.getValue();
    record.fPostEQCenterFrequency = postEQCenterFrequency.getValue();
    record.fPostEQBandwidth = postEQBandwidth.getValue();
    record.fPreLowpassCutoff = preLowpassCutoff.getValue();
    return setAllParameters(record);
}
