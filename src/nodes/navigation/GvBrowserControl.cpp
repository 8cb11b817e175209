#include "nodes/navigation/GvBrowserControl.h"

RT_DEFINE_TYPE(GvBrowserControl, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvBrowserControl)

GvBrowserControl::GvBrowserControl()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    enableMouse.setValue(true);
    enableMouseWheel.setValue(true);
    enableKeyboard.setValue(true);
    enableStatusText.setValue(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"focusObject", focusObject, kExposed);
    table.addField(L"lockTextureUpdate", lockTextureUpdate, kExposed);
    table.addField(L"enableMouse", enableMouse, kExposed);
    table.addField(L"enableMouseWheel", enableMouseWheel, kExposed);
    table.addField(L"enableKeyboard", enableKeyboard, kExposed);
    table.addField(L"createBrowserObject", createBrowserObject, kExposed);
    table.addField(L"enableStatusText", enableStatusText, kExposed);
    table.addField(L"isDownloading", isDownloading, kOut);
    table.addField(L"progress", progress, kOut);
    table.addField(L"statusText", statusText, kOut);
    table.addField(L"browserCreated", browserCreated, kOut);
}

HRESULT GvBrowserControl::queryService(REFIID, REFIID, void** result)
{
    if (result != nullptr)
        *result = nullptr;
    return E_NOTIMPL;
}

HRESULT GvBrowserControl::callBrowserObject(int32_t, DISPPARAMS*, VARIANT*)
{
    return E_NOTIMPL;
}

void GvBrowserControl::worldReleased()
{
    if (focusObject.getValue() != nullptr)
        focusObject.setValue(nullptr);
}
