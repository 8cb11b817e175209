#include "nodes/texturing/GvBumpTransform.h"

RT_DEFINE_TYPE(GvBumpTransform, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvBumpTransform)

GvBumpTransform::GvBumpTransform()
{
    s.setValue(1.0f, 0.0f);
    t.setValue(0.0f, 1.0f);
    l.setValue(0.0f, 1.0f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"s", s, GvFieldEntry::kExposedField);
    table.addField(L"t", t, GvFieldEntry::kExposedField);
    table.addField(L"l", l, GvFieldEntry::kExposedField);
}

int32_t GvBumpTransform::fieldChanged(GvField*)
{
    setRedraw();
    return setChanged();
}
