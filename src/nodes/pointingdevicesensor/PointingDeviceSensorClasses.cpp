#include "nodes/pointingdevicesensor/PointingDeviceSensorClasses.h"

#include "nodes/pointingdevicesensor/GvCylinderSensor.h"
#include "nodes/pointingdevicesensor/GvDiscSensor.h"
#include "nodes/pointingdevicesensor/GvGeometrySensor.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"
#include "nodes/pointingdevicesensor/GvSphereSensor.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvCylinderSensor, kNode),
    RT_CLASS(GvDiscSensor, kNode),
    RT_CLASS(GvGeometrySensor, kNode),
    RT_CLASS(GvPlaneSensor, kNode),
    RT_CLASS(GvSphereSensor, kNode),
    RT_CLASS(GvTouchSensor, kNode),
};

}  // namespace

RTClassTable pointingDeviceSensorNodeClasses()
{
    return kClasses;
}
