#include "nodes/sound/GvSoundFxCompressor.h"

RT_DEFINE_TYPE(GvSoundFxCompressor, GvSoundFx)
GV_DEFINE_FIELD_TABLE(GvSoundFxCompressor)

GvSoundFxCompressor::GvSoundFxCompressor()
{
    attack.setValue(10);
    release.setValue(200);
    threshold.setValue(-20);
    ratio.setValue(3);
    predelay.setValue(4);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 7, 7, 7, 0);
    addEffectFields(table, {{L"gain", &gain}, {L"attack", &attack}, {L"release", &release},
                            {L"threshold", &threshold}, {L"ratio", &ratio}, {L"predelay", &predelay}});
}

const GUID& GvSoundFxCompressor::effectClassId() const { return GUID_DSFX_STANDARD_COMPRESSOR; }

const IID& GvSoundFxCompressor::effectInterfaceId() const { return IID_IDirectSoundFXCompressor8; }

HRESULT GvSoundFxCompressor::applyParameters()
{
    DSFXCompressor record{};
    record.fGain = gain.getValue();
    record.fAttack = attack.getValue();
    record.fRelease = release.getValue();
    record.fThreshold = threshold.getValue();
    record.fRatio = ratio.getValue();
    record.fPredelay = predelay.getValue();
    return setAllParameters(record);
}
