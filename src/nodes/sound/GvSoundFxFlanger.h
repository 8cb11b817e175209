#pragma once

// A flanger: a copy of the sound delayed by a short swinging time.

#include "nodes/sound/GvSoundFx.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvSoundFxFlanger : public GvSoundFx {
    RT_DECLARE_TYPE(GvSoundFxFlanger);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 338;

    GvSoundFxFlanger();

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
