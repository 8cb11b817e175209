/*
 * Builds the Color node's field table with the coding data of its colour list; completeCoding()
 * comes last, once both fields are entered.
 */
#include "nodes/geometry/GvColor.h"

RT_DEFINE_TYPE(GvColor, GvColorNode)
GV_DEFINE_FIELD_TABLE(GvColor)

namespace {
constexpr int32_t kColorTag = 17;
// The array field's coding entry flags.
constexpr uint32_t kCodedArrayFlags = 0x4;
}  // namespace

GvColor::GvColor()
{
    setFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kColorTag, 1, 1, 1, 1);
    // The last two arguments give the range of a colour component, 0 to 1.
    table.addFieldWithCodes(L"color", color, GvFieldEntry::kExposedField, kCodedArrayFlags, 0, 0, 0, 0, 4, 4, -1,
                            -1, 0.0f, 1.0f);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.completeCoding();
}
