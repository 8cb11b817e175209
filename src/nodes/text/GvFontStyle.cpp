/*
 * Gives the node its default field values and its field table, and translates the fields into a
 * GTextLayout. The constructor sets the defaults before it registers the fields; fillLayout()
 * later reads justification, directions, size and spacing into a layout the caller supplies.
 * Family, language, style and horizontal play no part in that translation.
 */
#include "nodes/text/GvFontStyle.h"

#include <cfloat>

#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvFontStyle, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvFontStyle)

namespace {

// Passes on the one code given and -1 for the others. Unless a minimum is named, the lowest float
// leaves the range open downwards.
void addStyleField(GvFieldTableBuilder& table, const wchar_t* name, GvField& field, int32_t defCode,
                   int32_t quantisation = 0, float minimum = -FLT_MAX)
{
    table.addFieldWithCodes(name, field, GvFieldEntry::kField, 0, defCode, -1, -1, -1, quantisation, 0, -1, -1,
                            minimum);
}

// The word's value in a table of (word, value); fallback when absent. Exact and case-sensitive.
int wordValue(const GString& word, std::initializer_list<std::pair<const wchar_t*, int>> table, int fallback)
{
    for (const auto& [text, value] : table) {
        if (word.equalsText(text))
            return value;
    }
    return fallback;
}

}  // namespace

GvFontStyle::GvFontStyle()
{
    setFlag(kGrouping);
    family.setValue(GString(L"SERIF"));
    family.setDefault(true);
    horizontal.setValue(true);
    horizontal.setDefault(true);
    justify.setValue(GString(L"BEGIN"));
    justify.setDefault(true);
    leftToRight.setValue(true);
    leftToRight.setDefault(true);
    size.setValue(1.0f);
    size.setDefault(true);
    spacing.setValue(1.0f);
    spacing.setDefault(true);
    style.setValue(L"PLAIN");
    style.setDefault(true);
    topToBottom.setValue(true);
    topToBottom.setDefault(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 9);
    // The codes run from 0 to 8 without gaps, in the order of these calls.
    addStyleField(table, L"family", family, 0);
    addStyleField(table, L"horizontal", horizontal, 1);
    addStyleField(table, L"justify", justify, 2);
    addStyleField(table, L"language", language, 3);
    addStyleField(table, L"leftToRight", leftToRight, 4);
    addStyleField(table, L"size", size, 5, 11, 0.0f);
    addStyleField(table, L"spacing", spacing, 6, 11, 0.0f);
    addStyleField(table, L"style", style, 7);
    addStyleField(table, L"topToBottom", topToBottom, 8);
    addMetadataField(table, metadata);
    table.completeCoding();
}

int32_t GvFontStyle::fieldChanged(GvField*)
{
    // The argument is ignored, so a change to any field marks the whole node.
    changed_ = 1;
    return 0;
}

// The words END and MIDDLE give major 1 and minor 0. A missing or unknown word leaves what the
// layout held, and wrap is switched on but never off, so the caller must pass a layout that
// already has its defaults.
bool GvFontStyle::fillLayout(GTextLayout& layout) const
{
    const int32_t words = justify.getCount();
    // FIRST and BEGIN mean the same along the line; only the second word tells them apart.
    if (words >= 1)
        layout.major = wordValue(justify[0], {{L"FIRST", -1}, {L"BEGIN", -1}, {L"MIDDLE", 0}, {L"END", 1}},
                                 layout.major);
    if (words >= 2)
        layout.minor = wordValue(justify[1], {{L"FIRST", -2}, {L"BEGIN", -1}, {L"MIDDLE", 0}, {L"END", 1}},
                                 layout.minor);
    if (words >= 3 && justify[2].equalsText(L"WRAP"))
        layout.wrap = true;
    layout.xDirection = leftToRight.getValue() != 0 ? 1.0f : -1.0f;
    layout.yDirection = topToBottom.getValue() != 0 ? -1.0f : 1.0f;
    layout.size = size.getValue();
    // The spacing field sets the character spacing here, while lineSpacing keeps the caller's
    // value.
    layout.characterSpacing = spacing.getValue();
    return true;
}
