#include "nodes/sound/GvSoundFxGargle.h"

RT_DEFINE_TYPE(GvSoundFxGargle, GvSoundFx)
GV_DEFINE_FIELD_TABLE(GvSoundFxGargle)

GvSoundFxGargle::GvSoundFxGargle()
{
    rateHz.setValue(20);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 3, 3, 3, 0);
    addEffectFields(table, {{L"rateHz", &rateHz}, {L"waveform", &waveform}});
}

const GUID& GvSoundFxGargle::effectClassId() const { return GUID_DSFX_STANDARD_GARGLE; }

const IID& GvSoundFxGargle::effectInterfaceId() const { return IID_IDirectSoundFXGargle8; }

HRESULT GvSoundFxGargle::applyParameters()
{
    DSFXGargle record{};
    record.dwRateHz = static_cast<uint32_t>(rateHz.getValue());
    record.dwWaveShape = static_cast<uint32_t>(waveform.getValue());
    return setAllParameters(record);
}
