#include "nodes/time/TimeClasses.h"

#include "nodes/time/GvSensor.h"
#include "nodes/time/GvTimeSensor.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvSensor, kNode),
    RT_CLASS(GvTimeSensor, kNode),
};

}  // namespace

RTClassTable timeNodeClasses()
{
    return kClasses;
}
