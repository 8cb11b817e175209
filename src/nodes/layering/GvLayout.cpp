/*
 * Registers the fields of a flow layout and gives them their start values. No walk is overridden
 * here, so the values set below do not change how the children are drawn or placed.
 */
#include "nodes/layering/GvLayout.h"

RT_DEFINE_TYPE(GvLayout, GvGroup)
GV_DEFINE_FIELD_TABLE(GvLayout)

GvLayout::GvLayout()
{
    // Each start value is marked as default after it is set, so the field still counts as one the
    // scene has not given.
    size.setValue(-2.0f, 0.0f);
    size.setDefault(true);
    horizontal.setValue(true);
    horizontal.setDefault(true);
    const wchar_t* const begin[] = {L"BEGIN"};
    justify.setValues(1, begin);
    justify.setDefault(true);
    leftToRight.setValue(true);
    leftToRight.setDefault(true);
    topToBottom.setValue(true);
    topToBottom.setDefault(true);
    spacing.setValue(1.0f);
    spacing.setDefault(true);
    scrollVertical.setValue(true);
    scrollVertical.setDefault(true);
    using E = GvFieldEntry;
    constexpr int32_t K = E::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 12, 14, 12, 3);
    addMpeg4GroupingFields(table);
    // The last code numbers size, spacing and scrollRate 0 to 2, in step with the 3 passed to the
    // builder; the other fields added here carry -1.
    table.addFieldWithCodes(L"wrap", wrap, K, 0, 1, 3, 1, -1);
    table.addFieldWithCodes(L"size", size, K, 0, 2, 4, 2, 0);
    table.addFieldWithCodes(L"horizontal", horizontal, K, 0, 3, 5, 3, -1);
    table.addFieldWithCodes(L"justify", justify, K, 0, 4, 6, 4, -1);
    table.addFieldWithCodes(L"leftToRight", leftToRight, K, 0, 5, 7, 5, -1);
    table.addFieldWithCodes(L"topToBottom", topToBottom, K, 0, 6, 8, 6, -1);
    table.addFieldWithCodes(L"spacing", spacing, K, 0, 7, 9, 7, 1);
    table.addFieldWithCodes(L"smoothScroll", smoothScroll, K, 0, 8, 10, 8, -1);
    table.addFieldWithCodes(L"loop", loop, K, 0, 9, 11, 9, -1);
    table.addFieldWithCodes(L"scrollVertical", scrollVertical, K, 0, 10, 12, 10, -1);
    table.addFieldWithCodes(L"scrollRate", scrollRate, K, 0, 11, 13, 11, 2);
    table.completeCoding();
}
