/*
 * Registers the node's fields and keeps a time stamp of the last update. The constructor sets the
 * defaults and fills the field table; load stamps the browser's time, and apply renews the stamp
 * when it is due and binds the texture only if the handle is valid. Field changes are sorted into
 * those that need no work, the priority, which has its own handler, and the rest, which go to the
 * base class.
 */
#include "nodes/texturing/GvApplicationTexture.h"

#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvApplicationTexture, GvOffscreenDCTexture)
GV_DEFINE_FIELD_TABLE(GvApplicationTexture)

GvApplicationTexture::GvApplicationTexture() : GvOffscreenDCTexture(true)
{
    markOutput(imageSize);
    markOutput(imageAspect);
    updateInterval.setValue(1.0);
    imageSize.setValue(-1.0f, -1.0f);
    imageAspect.setValue(1.0f);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"repeatS", repeatS, kExposed);
    table.addField(L"repeatT", repeatT, kExposed);
    table.addField(L"pixelWidth", pixelWidth, kExposed);
    table.addField(L"pixelHeight", pixelHeight, kExposed);
    table.addField(L"textureWidth", textureWidth, kExposed);
    table.addField(L"textureHeight", textureHeight, kExposed);
    table.addField(L"mipLevelLOD", mipLevelLOD, kExposed);
    table.addField(L"transparent", transparent, kExposed);
    table.addField(L"parameter", parameter, kExposed);
    table.addField(L"priority", priorityField, kExposed);
    table.addField(L"set_unload", setUnload, GvFieldEntry::kEventIn);
    table.addField(L"application", application, kExposed);
    table.addField(L"updateInterval", updateInterval, kExposed);
    table.addField(L"imageSize", imageSize, GvFieldEntry::kEventOut);
    table.addField(L"imageAspect", imageAspect, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
}

GvApplicationTexture::~GvApplicationTexture() = default;

// Answers 0 without a browser, so callers need no check of their own.
double GvApplicationTexture::browserTime() const
{
    GvBrowserServices* browser = getBrowser();
    return browser != nullptr ? browser->getTime() : 0.0;
}

int32_t GvApplicationTexture::load(GTraversal&)
{
    lastUpdateTime_ = browserTime();
    return 0;
}

int32_t GvApplicationTexture::apply(GTraversal& traversal)
{
    const double now = browserTime();
    // With an interval of 1 and a stamp of 10.0, a call at 10.4 keeps the stamp and one at 11.0
    // renews it. Without a valid handle the stamp is renewed at each call.
    if ((lastUpdateTime_ < now && now - lastUpdateTime_ >= updateInterval.getValue()) || !handle.isValid())
        lastUpdateTime_ = now;
    if (!handle.isValid())
        return 0;
    return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), (textureFlags & kAlphaBlends) != 0,
                              (traversal.materialFlags & kMaterialTransparent) != 0);
}

int32_t GvApplicationTexture::fieldChanged(GvField* field)
{
    if (field == &updateInterval || field == &imageSize || field == &imageAspect)
        return 0;
    if (field == &priorityField) {
        // The value is handed to the base class's input field first, because onSetPriority takes
        // no argument.
        setPriority.setValue(priorityField.getValue());
        onSetPriority();
        return 0;
    }
    return GvOffscreenDCTexture::fieldChanged(field);
}
