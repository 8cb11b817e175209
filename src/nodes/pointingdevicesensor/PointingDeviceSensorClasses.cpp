/*
 * Lists the pointing device sensor classes in one constant table and hands it out through a single
 * function. A class needs both its header above and an entry in the table to be part of it.
 */
#include "nodes/pointingdevicesensor/PointingDeviceSensorClasses.h"

#include "nodes/pointingdevicesensor/GvCylinderSensor.h"
#include "nodes/pointingdevicesensor/GvDiscSensor.h"
#include "nodes/pointingdevicesensor/GvFlickSensor.h"
#include "nodes/pointingdevicesensor/GvGeometrySensor.h"
#include "nodes/pointingdevicesensor/GvMenuSensor.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor2D.h"
#include "nodes/pointingdevicesensor/GvRayHitSensor.h"
#include "nodes/pointingdevicesensor/GvSphereSensor.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "nodes/pointingdevicesensor/GvTouchSensor2.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

// GvMenuSensor is the one entry with a status of its own, kFieldsOnly; the others use the plain
// form.
constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvCylinderSensor, kNode),
    RT_CLASS(GvDiscSensor, kNode),
    RT_CLASS(GvGeometrySensor, kNode),
    RT_CLASS(GvPlaneSensor, kNode),
    RT_CLASS(GvSphereSensor, kNode),
    RT_CLASS(GvTouchSensor, kNode),
    RT_CLASS(GvTouchSensor2, kNode),
    RT_CLASS(GvPlaneSensor2D, kNode),
    RT_CLASS(GvFlickSensor, kNode),
    RT_CLASS_AS(GvMenuSensor, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS(GvRayHitSensor, kNode),
};

}  // namespace

RTClassTable pointingDeviceSensorNodeClasses()
{
    // The array has static storage, so a table that refers to it stays valid after the return.
    return kClasses;
}
