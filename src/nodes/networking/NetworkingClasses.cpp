#include "nodes/networking/NetworkingClasses.h"

#include "nodes/networking/GvLoadSensor.h"
#include "nodes/networking/GvNetConnection.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvLoadSensor, kNode),
    RT_CLASS(GvNetConnection, kNode),
};

}  // namespace

RTClassTable networkingNodeClasses()
{
    return kClasses;
}
