#include "nodes/environment/GvProximitySensor.h"

#include <cmath>

#include "base/Matrix.h"
#include "nodes/environment/GvFrameMarks.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderTraversal.h"

RT_DEFINE_TYPE(GvProximitySensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvProximitySensor)

GvProximitySensor::GvProximitySensor()
{
    setFlag(kListedFirst);
    for (GvField* output : {static_cast<GvField*>(&position), static_cast<GvField*>(&orientation),
                            static_cast<GvField*>(&enterTime), static_cast<GvField*>(&exitTime)})
        markOutput(*output);
    centerOfRotation.setFlag(GvField::kReserved);
    constexpr int32_t none = -1;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 3, 3, 8, 0);
    table.addFieldWithCodes(L"center", center, kExposed, 0, 0, 0, 0, none, 1);
    table.addFieldWithCodes(L"size", size, kExposed, 0, 1, 1, 1, none, 11, 0, -1, -1, 0.0f);
    table.addFieldWithCodes(L"enabled", enabled, kExposed, 0, 2, 2, 2, none);
    table.addFieldWithCodes(L"isActive", isActive, kOut, 0, none, none, 3, none);
    table.addFieldWithCodes(L"position", position, kOut, 0, none, none, 4, none);
    table.addFieldWithCodes(L"orientation", orientation, kOut, 0, none, none, 5, none);
    table.addFieldWithCodes(L"enterTime", enterTime, kOut, 0, none, none, 6, none);
    table.addFieldWithCodes(L"exitTime", exitTime, kOut, 0, none, none, 7, none);
    table.completeCoding();
    table.addField(L"centerOfRotation", centerOfRotation, kOut);
    addMetadataField(table, metadata);
}

bool GvProximitySensor::markFrame(bool held)
{
    return markSensorFrame(*this, held);
}

int32_t GvProximitySensor::doRender(GTraversal& traversal)
{
    frameReached = 1;
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render == nullptr || !render->updateProximitySensors || !enabled.getValue())
        return 0;
    const Point3<float>& extent = size.getValue();
    if (extent.x == 0.0f && extent.y == 0.0f && extent.z == 0.0f)
        return 0;
    if (unbounded < 0)
        unbounded = extent.x >= 1e30f && extent.y >= 1e30f && extent.z >= 1e30f ? 1 : 0;

    const GCamera* camera = render->viewCamera;
    const Point3<float> eyeWorld = render->viewerPosition();
    Point3<float> targetWorld = camera != nullptr ? camera->target : eyeWorld + Point3<float>{0.0f, 0.0f, -1.0f};
    const Point3<float> upWorld = camera != nullptr ? camera->up : Point3<float>{0.0f, 1.0f, 0.0f};
    Point3<float> eye = eyeWorld;
    Point3<float> target = targetWorld;
    Point3<float> upTip = eyeWorld + upWorld;
    if (const Matrix* inverse = render->getInverseMatrix()) {
        inverse->transformPoint(eyeWorld, eye);
        inverse->transformPoint(targetWorld, target);
        inverse->transformPoint(eyeWorld + upWorld, upTip);
    }

    const Point3<float> offset = eye - center.getValue();
    const bool inside = unbounded == 1 ||
                        (std::fabs(offset.x) <= extent.x * 0.5f && std::fabs(offset.y) <= extent.y * 0.5f &&
                         std::fabs(offset.z) <= extent.z * 0.5f);
    if (inside) {
        const bool entered = markFrame(true);
        if (entered || eye.differs(lastPosition_))
            position.setValue(eye);
        // The up vector goes into local coordinates with the eye, so that a rotated sensor reports the view
        // as its own coordinates see it.
        const Rotation looking = computeLookAtOrientation(eye, target, upTip - eye);
        const Rotation& last = lastOrientation_;
        if (entered || looking.x != last.x || looking.y != last.y || looking.z != last.z ||
            looking.angle != last.angle) {
            orientation.setValue(looking);
            lastOrientation_ = looking;
        }
    }
    lastPosition_ = eye;
    lastTestTime_ = getTime();
    return 1;
}

int32_t GvProximitySensor::fieldChanged(GvField* field)
{
    if (field == &center || field == &size || field == &enabled) {
        setRedraw();
        unbounded = -1;
        lastPosition_ = {kNoPosition, 0.0f, 0.0f};
    }
    return GvSensor::fieldChanged(field);
}

bool GvProximitySensor::getBBox(BBox& box)
{
    return centerSizeBBox(center.getValue(), size.getValue(), box);
}
