/*
 * Sets up the node's field table and its default size; all other behaviour comes from GvGroup.
 */
#include "nodes/layering/GvForm.h"

RT_DEFINE_TYPE(GvForm, GvGroup)
GV_DEFINE_FIELD_TABLE(GvForm)

GvForm::GvForm()
{
    size.setValue(-2.0f, 0.0f);
    size.setDefault(true);
    using E = GvFieldEntry;
    // The last four numbers are the code column sizes: groupsIndex has the highest codes, 4, 6 and
    // 4, hence 5, 7 and 5.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 7, 5, 1);
    addMpeg4GroupingFields(table);
    table.addFieldWithCodes(L"size", size, E::kExposedField, 0, 1, 3, 1, 0);
    table.addFieldWithCodes(L"groups", groups, E::kExposedField, 0, 2, 4, 2, -1);
    table.addFieldWithCodes(L"constraints", constraints, E::kExposedField, 0, 3, 5, 3, -1);
    table.addFieldWithCodes(L"groupsIndex", groupsIndex, E::kExposedField, 0, 4, 6, 4, -1);
    table.completeCoding();
}
