#include "nodes/hanim/HAnimClasses.h"

#include "nodes/hanim/GvDisplacer.h"
#include "nodes/hanim/GvHumanoid.h"
#include "nodes/hanim/GvJoint.h"
#include "nodes/hanim/GvSegment.h"
#include "nodes/hanim/GvSite.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvDisplacer, kNode), RT_CLASS(GvHumanoid, kNode), RT_CLASS(GvJoint, kNode),
    RT_CLASS(GvSegment, kNode),   RT_CLASS(GvSite, kNode),
};

}  // namespace

RTClassTable hanimNodeClasses()
{
    return kClasses;
}
