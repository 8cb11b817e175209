#include "nodes/sound/GvSoundFxEcho.h"

RT_DEFINE_TYPE(GvSoundFxEcho, GvSoundFx)
GV_DEFINE_FIELD_TABLE(GvSoundFxEcho)

GvSoundFxEcho::GvSoundFxEcho()
{
    wetDryMix.setValue(50);
    feedback.setValue(50);
    leftDelay.setValue(500);
    rightDelay.setValue(500);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 6, 6, 6, 0);
    addEffectFields(table, {{L"wetDryMix", &wetDryMix}, {L"feedback", &feedback}, {L"leftDelay", &leftDelay},
                            {L"rightDelay", &rightDelay}, {L"panDelay", &panDelay}});
}

const GUID& GvSoundFxEcho::effectClassId() const { return GUID_DSFX_STANDARD_ECHO; }

const IID& GvSoundFxEcho::effectInterfaceId() const { return IID_IDirectSoundFXEcho8; }

HRESULT GvSoundFxEcho::applyParameters()
{
    DSFXEcho record{};
    record.fWetDryMix = wetDryMix.getValue();
    record.fFeedback = feedback.getValue();
    record.fLeftDelay = leftDelay.getValue();
    record.fRightDelay = rightDelay.getValue();
    record.lPanDelay = panDelay.getValue();
    return setAllParameters(record);
}
