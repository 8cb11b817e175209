#pragma once

// A reverberation for music.

#include "nodes/sound/GvSoundFx.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvSoundFxWavesReverb : public GvSoundFx {
    RT_DECLARE_TYPE(GvSoundFxWavesReverb);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 341;

    GvSoundFxWavesReverb();

    const GUID& effectClassId() const override;
    const IID& effectInterfaceId() const override;
    HRESULT applyParameters() override;

    GvSFFloat inGain;
    GvSFFloat reverbMix;
    GvSFFloat reverbTime;
    GvSFFloat highFreqRTRatio;
};
