#include "nodes/core/CoreClasses.h"

#include "nodes/core/GvEvent.h"
#include "nodes/core/GvMetadataBoolean.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/core/GvWorldInfo.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvEvent, kNode),
    RT_CLASS(GvMetadataBoolean, kNode),
    RT_CLASS(GvMetadataDouble, kNode),
    RT_CLASS(GvMetadataFloat, kNode),
    RT_CLASS(GvMetadataInteger, kNode),
    RT_CLASS(GvMetadataSet, kNode),
    RT_CLASS(GvMetadataString, kNode),
    RT_CLASS(GvWorldInfo, kNode),
};

}  // namespace

RTClassTable coreNodeClasses()
{
    return kClasses;
}
