/*
 * Lists the component's node classes in one constant table and hands it out. A new node class of
 * this component needs its header included here and an entry in the table.
 */
#include "nodes/keydevicesensor/KeyDeviceSensorClasses.h"

#include "nodes/keydevicesensor/GvDeviceSensor.h"
#include "nodes/keydevicesensor/GvGuesture.h"
#include "nodes/keydevicesensor/GvKeyDeviceSensorNode.h"
#include "nodes/keydevicesensor/GvKeySensor.h"
#include "nodes/keydevicesensor/GvKeySensorX3D.h"
#include "nodes/keydevicesensor/GvMouseSensor.h"
#include "nodes/keydevicesensor/GvStringSensor.h"
#include "nodes/keydevicesensor/GvTouch.h"
#include "nodes/keydevicesensor/GvTriggerSensor.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvDeviceSensor, kNode),
    RT_CLASS(GvGuesture, kNode),
    RT_CLASS(GvKeyDeviceSensorNode, kNode),
    RT_CLASS(GvKeySensor, kNode),
    RT_CLASS(GvKeySensorX3D, kNode),
    RT_CLASS(GvMouseSensor, kNode),
    RT_CLASS(GvStringSensor, kNode),
    RT_CLASS(GvTouch, kNode),
    RT_CLASS(GvTriggerSensor, kNode),
};

}  // namespace

RTClassTable keyDeviceSensorNodeClasses()
{
    // The array has static storage, so the result stays valid after the return even if it only
    // refers to the entries.
    return kClasses;
}
