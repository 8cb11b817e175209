#pragma once

// A gargle: the sound's amplitude modulated.

#include "nodes/sound/GvSoundFx.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvSoundFxGargle : public GvSoundFx {
    RT_DECLARE_TYPE(GvSoundFxGargle);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 339;

    GvSoundFxGargle();

    const GUID& effectClassId() const override;
    const IID& effectInterfaceId() const override;
    HRESULT applyParameters() override;

    GvSFInt32 rateHz;
    GvSFInt32 waveform;
};
