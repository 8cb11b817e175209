#include "nodes/sound/GvSoundFxWavesReverbI3DL2.h"

RT_DEFINE_TYPE(GvSoundFxWavesReverbI3DL2, GvSoundFx)
GV_DEFINE_FIELD_TABLE(GvSoundFxWavesReverbI3DL2)

GvSoundFxWavesReverbI3DL2::GvSoundFxWavesReverbI3DL2()
{
    room.setValue(-1000);
    roomHF.setValue(-100);
    decayTime.setValue(1.49f);
    decayHFRatio.setValue(0.83f);
    reflections.setValue(-2602);
    reflectionsDelay.setValue(0.007f);
    reverb.setValue(200);
    reverbDelay.setValue(100);
    diffusion.setValue(100);
    density.setValue(100);
    referenceHF.setValue(5000);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 13, 13, 13, 0);
    addEffectFields(table, {{L"room", &room}, {L"roomHF", &roomHF}, {L"roomRolloffFactor", &roomRolloffFactor},
                            {L"decayTime", &decayTime}, {L"decayHFRatio", &decayHFRatio},
                            {L"reflections", &reflections}, {L"reflectionsDelay", &reflectionsDelay},
                            {L"reverb", &reverb}, {L"reverbDelay", &reverbDelay}, {L"diffusion", &diffusion},
                            {L"density", &density}, {L"referenceHF", &referenceHF}});
}

const GUID& GvSoundFxWavesReverbI3DL2::effectClassId() const { return GUID_DSFX_STANDARD_I3DL2REVERB; }

const IID& GvSoundFxWavesReverbI3DL2::effectInterfaceId() const { return IID_IDirectSoundFXI3DL2Reverb8; }

HRESULT GvSoundFxWavesReverbI3DL2::applyParameters()
{
    DSFX_I3DL2REVERB record{};
    record.lRoom = room.getValue();
    record.lRoomHF = roomHF.getValue();
    record.flRoomRolloffFactor = roomRolloffFactor.getValue();
    record.flDecayTime = decayTime.getValue();
    record.flDecayHFRatio = decayHFRatio.getValue();
    record.lReflections = reflections.getValue();
    record.flReflectionsDelay = reflectionsDelay.getValue();
    record.lReverb = reverb.getValue();
    record.flReverbDelay = reverbDelay.getValue();
    record.flDiffusion = diffusion.getValue();
    record.flDensity = density.getValue();
    record.flHFReference = referenceHF.getValue();
    return setAllParameters(record);
}
