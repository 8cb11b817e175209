#include "nodes/environment/GvVisibilitySensor.h"

#include "nodes/environment/GvFrameMarks.h"
#include "traversal/GRenderTraversal.h"

RT_DEFINE_TYPE(GvVisibilitySensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvVisibilitySensor)

namespace {

constexpr int32_t kCulled = -4;

}  // namespace

GvVisibilitySensor::GvVisibilitySensor()
{
    setFlag(kListedFirst);
    markOutput(enterTime);
    markOutput(exitTime);
    constexpr int32_t none = -1;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 3, 3, 6, 0);
    table.addFieldWithCodes(L"center", center, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"enabled", enabled, kExposed, 0, 1, 1, 1, none);
    table.addFieldWithCodes(L"size", size, kExposed, 0, 2, 2, 2, none);
    table.addFieldWithCodes(L"enterTime", enterTime, kOut, 0, none, none, 3, none);
    table.addFieldWithCodes(L"exitTime", exitTime, kOut, 0, none, none, 4, none);
    table.addFieldWithCodes(L"isActive", isActive, kOut, 0, none, none, 5, none);
    table.completeCoding();
    addMetadataField(table, metadata);
    table.addField(L"visibilityLimit", visibilityLimit, kExposed, nullptr, GvFieldEntry::kX3dField);
}

bool GvVisibilitySensor::markFrame(bool held)
{
    return markSensorFrame(*this, held);
}

int32_t GvVisibilitySensor::doRender(GTraversal& traversal)
{
    frameReached = 1;
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render == nullptr || !render->updateVisibilitySensors || !enabled.getValue())
        return 0;
    if (!render->isCenterSizeBoxVisible(center.getValue(), size.getValue(), false))
        return kCulled;
    const float limit = visibilityLimit.getValue();
    if (limit > 0.0f && (render->localEyePoint() - center.getValue()).length() > limit)
        return kCulled;
    markFrame(true);
    return 1;
}

int32_t GvVisibilitySensor::fieldChanged(GvField* field)
{
    if (field == &center || field == &size)
        setRedraw();
    return GvSensor::fieldChanged(field);
}

bool GvVisibilitySensor::getBBox(BBox& box)
{
    return centerSizeBBox(center.getValue(), size.getValue(), box);
}
