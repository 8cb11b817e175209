#pragma once

// A parametric equaliser: one band around a centre frequency raised or lowered.

#include "nodes/sound/GvSoundFx.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvSoundFXParametricEqualizer : public GvSoundFx {
    RT_DECLARE_TYPE(GvSoundFXParametricEqualizer);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 340;

    GvSoundFXParametricEqualizer();

    const GUID& effectClassId() const override;
    const IID& effectInterfaceId() const override;
    HRESULT applyParameters() override;

    GvSFFloat center;
    GvSFFloat bandwidth;
    GvSFFloat gain;
};
