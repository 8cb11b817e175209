#pragma once

// A distortion: the sound clipped, with a filter before and an equaliser after.

#include "nodes/sound/GvSoundFx.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvSoundFxDistortion : public GvSoundFx {
    RT_DECLARE_TYPE(GvSoundFxDistortion);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 336;

    GvSoundFxDistortion();

    const GUID& effectClassId() const override;
    const IID& effectInterfaceId() const override;
    HRESULT applyParameters() override;

    GvSFFloat gain;
    GvSFFloat edge;
    GvSFFloat postEQCenterFrequency;
    GvSFFloat postEQBandwidth;
    GvSFFloat preLowpassCutoff;
};
