/*
 * Defines a GvPart subclass whose field table is filled by addPartFields.
 */
#include "nodes/cad/GvAssembly.h"

RT_DEFINE_TYPE(GvAssembly, GvPart)
GV_DEFINE_FIELD_TABLE(GvAssembly)

GvAssembly::GvAssembly()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addPartFields(table, true);
}
