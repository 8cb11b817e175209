#include "nodes/sound/GvSoundFxChorus.h"

RT_DEFINE_TYPE(GvSoundFxChorus, GvSoundFx)
GV_DEFINE_FIELD_TABLE(GvSoundFxChorus)

GvSoundFxChorus::GvSoundFxChorus()
{
    wetDryMix.setValue(50);
    depth.setValue(10);
    feedback.setValue(25);
    frequency.setValue(1.1f);
    delay.setValue(16);
    phase.setValue(90);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 8, 8, 8, 0);
    addEffectFields(table, {{L"wetDryMix", &wetDryMix}, {L"depth", &depth}, {L"feedback", &feedback},
                            {L"frequency", &frequency}, {L"waveform", &waveform}, {L"delay", &delay},
                            {L"phase", &phase}});
}

const GUID& GvSoundFxChorus::effectClassId() const { return GUID_DSFX_STANDARD_CHORUS; }

const IID& GvSoundFxChorus::effectInterfaceId() const { return IID_IDirectSoundFXChorus8; }

HRESULT GvSoundFxChorus::applyParameters()
{
    return setAllParameters(modulatedDelayRecord<DSFXChorus>(*this));
}
