#pragma once

// A room reverberation with the interactive 3D audio guideline's parameters.

#include "nodes/sound/GvSoundFx.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvSoundFxWavesReverbI3DL2 : public GvSoundFx {
    RT_DECLARE_TYPE(GvSoundFxWavesReverbI3DL2);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 342;

    GvSoundFxWavesReverbI3DL2();

    const GUID& effectClassId() const override;
    const IID& effectInterfaceId() const override;
    HRESULT applyParameters() override;

    GvSFInt32 room;
    GvSFInt32 roomHF;
    GvSFFloat roomRolloffFactor;
    GvSFFloat decayTime;
    GvSFFloat decayHFRatio;
    GvSFInt32 reflections;
    GvSFFloat reflectionsDelay;
    GvSFInt32 reverb;
    GvSFFloat reverbDelay;
    GvSFFloat diffusion;
    GvSFFloat density;
    GvSFFloat referenceHF;
};
