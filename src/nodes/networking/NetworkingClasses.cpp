#include "nodes/networking/NetworkingClasses.h"

#include "nodes/networking/GvLoadSensor.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvLoadSensor, kNode),
};

}  // namespace

RTClassTable networkingNodeClasses()
{
    return kClasses;
}
