/*
 * Lists three node classes of the geometry component in a constant table of static storage, which
 * geometryNodeClasses() returns for the node factories.
 */
#include "nodes/geometry/GeometryClasses.h"

#include "nodes/geometry/GvGeometricPropertyNode.h"
#include "nodes/geometry/GvGeometryAttribute.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvGeometricPropertyNode, kNode),
    RT_CLASS(GvGeometryAttribute, kNode),
    RT_CLASS(GvGeometryNode, kNode),
};

}  // namespace

RTClassTable geometryNodeClasses()
{
    return kClasses;
}
