#include "nodes/cad/GvCADAssembly.h"

RT_DEFINE_TYPE(GvCADAssembly, GvGroup)
GV_DEFINE_FIELD_TABLE(GvCADAssembly)

GvCADAssembly::GvCADAssembly()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"name", name, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}
