#include "nodes/sound/GvSoundFxFlanger.h"

RT_DEFINE_TYPE(GvSoundFxFlanger, GvSoundFx)
GV_DEFINE_FIELD_TABLE(GvSoundFxFlanger)

GvSoundFxFlanger::GvSoundFxFlanger()
{
    wetDryMix.setValue(50);
    depth.setValue(100);
    feedback.setValue(-50);
    frequency.setValue(0.25f);
    delay.setValue(2);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 8, 8, 8, 0);
    addEffectFields(table, {{L"wetDryMix", &wetDryMix}, {L"depth", &depth}, {L"feedback", &feedback},
                            {L"frequency", &frequency}, {L"waveform", &waveform}, {L"delay", &delay},
                            {L"phase", &phase}});
}

const GUID& GvSoundFxFlanger::effectClassId() const { return GUID_DSFX_STANDARD_FLANGER; }

const IID& GvSoundFxFlanger::effectInterfaceId() const { return IID_IDirectSoundFXFlanger8; }

HRESULT GvSoundFxFlanger::applyParameters()
{
    return setAllParameters(modulatedDelayRecord<DSFXFlanger>(*this));
}
