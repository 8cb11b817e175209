#include "nodes/core/GvWorldInfo.h"

RT_DEFINE_TYPE(GvWorldInfo, GvInfoNode)
GV_DEFINE_FIELD_TABLE(GvWorldInfo)

GvWorldInfo::GvWorldInfo()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 0, 0, 0);
    table.addFieldWithCodes(L"info", info, GvFieldEntry::kField, 0, 0, -1, -1, -1);
    table.addFieldWithCodes(L"title", title, GvFieldEntry::kField, 0, 1, -1, -1, -1);
    table.addFieldWithCodes(L"metadata", metadata, GvFieldEntry::kExposedField, GvFieldEntry::kX3dField, -1, -1, -1,
                            -1);
    table.completeCoding();
}
