/*
 * Collects characters one call at a time and is active from the first character until Enter.
 * enteredText holds the unfinished text between calls.
 */
#include "nodes/keydevicesensor/GvStringSensor.h"

RT_DEFINE_TYPE(GvStringSensor, GvKeyDeviceSensorNode)
GV_DEFINE_FIELD_TABLE(GvStringSensor)

GvStringSensor::GvStringSensor()
{
    // Deletion starts allowed and still counts as the field's default.
    deletionAllowed.setValue(true);
    deletionAllowed.setDefault(true);
    markOutput(enteredText);
    markOutput(finalText);
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"deletionAllowed", deletionAllowed, kExposed);
    table.addField(L"isActive", isActive, kOut);
    table.addField(L"enteredText", enteredText, kOut);
    table.addField(L"finalText", finalText, kOut);
    addMetadataField(table, metadata);
}

bool GvStringSensor::characterTyped(int32_t typed)
{
    if (enabled.getValue() == 0)
        return false;
    if (isActive.getValue() == 0)
        sendBool(isActive, true);
    // The order matters: finalText takes the text before enteredText is emptied, and isActive
    // turns false last. Enter with nothing typed still sends an empty finalText.
    if (typed == kEnter) {
        finalText.setValue(enteredText.getValue());
        storeQuietly(enteredText, [this] { enteredText.setValue(L""); });
        sendBool(isActive, false);
        return true;
    }
    const GString& text = enteredText.getValue();
    // Backspace turns "ab" into "a"; on empty text it is consumed and changes nothing.
    if (typed == kBackspace && deletionAllowed.getValue() != 0) {
        if (text.length() > 0)
            enteredText.setValue(text.substring(0, text.length() - 1));
        return true;
    }
    GString appended = text;
    appended.appendChar(static_cast<wchar_t>(typed));
    enteredText.setValue(appended);
    return true;
}
