#include "nodes/geometry3d/Geometry3DClasses.h"

#include "nodes/geometry3d/GvBox.h"
#include "nodes/geometry3d/GvCone.h"
#include "nodes/geometry3d/GvCylinder.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
// Polygon.
#include "nodes/geometry3d/GvPolygon.h"
#include "nodes/geometry3d/GvSphere.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvBox, kNode),
    RT_CLASS(GvCone, kNode),
    RT_CLASS(GvCylinder, kNode),
    RT_CLASS(GvIndexedFaceSet, kNode),
    // Polygon.
    RT_CLASS(GvPolygon, kNode),
    RT_CLASS(GvSphere, kNode),
};

}  // namespace

RTClassTable geometry3DNodeClasses()
{
    return kClasses;
}
