#include "nodes/sound/GvSoundFx.h"

RT_DEFINE_TYPE(GvSoundFx, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvSoundFx)

GvSoundFx::GvSoundFx()
{
    enabled.setValue(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
}

int32_t GvSoundFx::fieldChanged(GvField* field)
{
    parametersChanged = true;
    setRedraw();
    return GvAttribute::fieldChanged(field);
}

const GUID& GvSoundFx::effectClassId() const { return GUID_DSFX_STANDARD_CHORUS; }

const IID& GvSoundFx::effectInterfaceId() const { return IID_IDirectSoundFXChorus8; }

HRESULT GvSoundFx::applyParameters() { return effect_ ? E_NOTIMPL : E_POINTER; }

HRESULT GvSoundFx::applyIfChanged()
{
    if (!effect_)
        return E_POINTER;
    return parametersChanged ? applyParameters() : S_FALSE;
}

void GvSoundFx::addEffectFields(GvFieldTableBuilder& table,
                                std::initializer_list<std::pair<const wchar_t*, GvField*>> fields)
{
    constexpr int32_t none = -1;
    table.addFieldWithCodes(L"enabled", enabled, GvFieldEntry::kExposedField, 0, 0, 0, 0, none);
    int32_t code = 1;
    for (const auto& [name, field] : fields) {
        table.addFieldWithCodes(name, *field, GvFieldEntry::kExposedField, 0, code, code, code, none);
        ++code;
    }
    table.completeCoding();
}
