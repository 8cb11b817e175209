#pragma once

// A chorus: copies of the sound, delayed by a slowly swinging time.

#include "nodes/sound/GvSoundFx.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvSoundFxChorus : public GvSoundFx {
    RT_DECLARE_TYPE(GvSoundFxChorus);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 334;

    GvSoundFxChorus();

    const GUID& effectClassId() const override;
    const IID& effectInterfaceId() const override;
    HRESULT applyParameters() override;

    GvSFFloat wetDryMix;
    GvSFFloat depth;
    GvSFFloat feedback;
    GvSFFloat frequency;
    GvSFInt32 waveform;
    GvSFFloat delay;
    GvSFInt32 phase;
};
