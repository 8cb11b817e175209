#include "nodes/sound/GvSoundFXParametricEqualizer.h"

RT_DEFINE_TYPE(GvSoundFXParametricEqualizer, GvSoundFx)
GV_DEFINE_FIELD_TABLE(GvSoundFXParametricEqualizer)

GvSoundFXParametricEqualizer::GvSoundFXParametricEqualizer()
{
    center.setValue(8000);
    bandwidth.setValue(12);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 4, 4, 4, 0);
    addEffectFields(table, {{L"center", &center}, {L"bandwidth", &bandwidth}, {L"gain", &gain}});
}

const GUID& GvSoundFXParametricEqualizer::effectClassId() const { return GUID_DSFX_STANDARD_PARAMEQ; }

const IID& GvSoundFXParametricEqualizer::effectInterfaceId() const { return IID_IDirectSoundFXParamEq8; }

HRESULT GvSoundFXParametricEqualizer::applyParameters()
{
    DSFXParamEq record{};
    record.fCenter = center.getValue();
    record.fBandwidth = bandwidth.getValue();
    record.fGain = gain.getValue();
    return setAllParameters(record);
}
