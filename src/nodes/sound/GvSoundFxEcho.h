#pragma once

// An echo: the sound repeated after a delay per channel.

#include "nodes/sound/GvSoundFx.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvSoundFxEcho : public GvSoundFx {
    RT_DECLARE_TYPE(GvSoundFxEcho);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 337;

    GvSoundFxEcho();

    const GUID& effectClassId() const override;
    const IID& effectInterfaceId() const override;
    HRESULT applyParameters() override;

    GvSFFloat wetDryMix;
    GvSFFloat feedback;
    GvSFFloat leftDelay;
    GvSFFloat rightDelay;
    GvSFInt32 panDelay;
};
