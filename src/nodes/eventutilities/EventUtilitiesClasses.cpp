#include "nodes/eventutilities/EventUtilitiesClasses.h"

#include "nodes/eventutilities/GvBooleanFilter.h"
#include "nodes/eventutilities/GvBooleanSequencer.h"
#include "nodes/eventutilities/GvBooleanToggle.h"
#include "nodes/eventutilities/GvBooleanTrigger.h"
#include "nodes/eventutilities/GvIntegerSequencer.h"
#include "nodes/eventutilities/GvIntegerTrigger.h"
#include "nodes/eventutilities/GvNodeSequencer.h"
#include "nodes/eventutilities/GvSequencerNode.h"
#include "nodes/eventutilities/GvTimeTrigger.h"
#include "nodes/eventutilities/GvTriggerNode.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvBooleanFilter, kNode),
    RT_CLASS(GvBooleanSequencer, kNode),
    RT_CLASS(GvBooleanToggle, kNode),
    RT_CLASS(GvBooleanTrigger, kNode),
    RT_CLASS(GvIntegerSequencer, kNode),
    RT_CLASS(GvIntegerTrigger, kNode),
    RT_CLASS(GvNodeSequencer, kNode),
    RT_CLASS(GvSequencerNode, kNode),
    RT_CLASS(GvTimeTrigger, kNode),
    RT_CLASS(GvTriggerNode, kNode),
};

}  // namespace

RTClassTable eventUtilitiesNodeClasses()
{
    return kClasses;
}
