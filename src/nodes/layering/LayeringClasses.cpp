/*
 * Gathers the run-time classes of the layering nodes in one constant table and hands it out.
 */
#include "nodes/layering/LayeringClasses.h"

#include "nodes/layering/GvForm.h"
#include "nodes/layering/GvLayer.h"
#include "nodes/layering/GvLayer2D.h"
#include "nodes/layering/GvLayer3D.h"
#include "nodes/layering/GvLayerNode.h"
#include "nodes/layering/GvLayerSet.h"
#include "nodes/layering/GvLayout.h"
#include "nodes/layering/GvTransform2D.h"
#include "nodes/layering/GvViewport.h"
#include "nodes/layering/GvViewportNode.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

// A class is in the table only if it has a line here, and the abstract bases are listed with the
// same flag as the others.
constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvForm, kNode),
    RT_CLASS(GvLayer, kNode),
    RT_CLASS(GvLayer2D, kNode),
    RT_CLASS(GvLayer3D, kNode),
    RT_CLASS(GvLayerNode, kNode),
    RT_CLASS(GvLayerSet, kNode),
    RT_CLASS(GvLayout, kNode),
    RT_CLASS(GvTransform2D, kNode),
    RT_CLASS(GvViewport, kNode),
    RT_CLASS(GvViewportNode, kNode),
};

}  // namespace

RTClassTable layeringNodeClasses()
{
    return kClasses;
}
