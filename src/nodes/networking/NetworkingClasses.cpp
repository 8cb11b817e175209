/*
 * Lists the networking node classes in one constant table and hands it out for registration with
 * the node factories.
 */
#include "nodes/networking/NetworkingClasses.h"

#include "nodes/networking/GvEventStreamSensor.h"
#include "nodes/networking/GvLoadSensor.h"
#include "nodes/networking/GvNetConnection.h"
#include "nodes/networking/GvQWCollaborate.h"
#include "nodes/networking/GvUserData.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

// A new node class of this component needs a row here and its header included above.
constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvEventStreamSensor, kNode),
    RT_CLASS(GvLoadSensor, kNode),
    RT_CLASS(GvNetConnection, kNode),
    RT_CLASS(GvQWCollaborate, kNode),
    RT_CLASS(GvUserData, kNode),
};

}  // namespace

RTClassTable networkingNodeClasses()
{
    return kClasses;
}
