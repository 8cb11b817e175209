#pragma once

// A compressor: loud passages turned down above a threshold.

#include "nodes/sound/GvSoundFx.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvSoundFxCompressor : public GvSoundFx {
    RT_DECLARE_TYPE(GvSoundFxCompressor);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 335;

    GvSoundFxCompressor();

    const GUID& effectClassId() const override;
    const IID& effectInterfaceId() const override;
    HRESULT applyParameters() override;

    GvSFFloat gain;
    GvSFFloat attack;
    GvSFFloat release;
    GvSFFloat threshold;
    GvSFFloat ratio;
    GvSFFloat predelay;
};
