#include "nodes/geometry3d/Geometry3DClasses.h"

#include "nodes/geometry3d/GvBox.h"
#include "nodes/geometry3d/GvCone.h"
#include "nodes/geometry3d/GvCylinder.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
// Polygon.
#include "nodes/geometry3d/GvPolygon.h"
#include "nodes/geometry3d/GvSphere.h"
// Swept, gridded and loaded shells.
#include "nodes/geometry3d/GvElevationGrid.h"
#include "nodes/geometry3d/GvExtrusion.h"
#include "nodes/geometry3d/GvImageElevationGrid.h"
#include "nodes/geometry3d/GvStaticMesh.h"
// Instanced copies of a shape.
#include "nodes/geometry3d/GvGeometryInstance.h"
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
    // Swept, gridded and loaded shells.
    RT_CLASS(GvElevationGrid, kNode),
    RT_CLASS(GvExtrusion, kNode),
    RT_CLASS(GvImageElevationGrid, kNode),
    RT_CLASS(GvStaticMesh, kNode),
    // Instanced copies of a shape.
    RT_CLASS(GvGeometryInstance, kNode),
};

}  // namespace

RTClassTable geometry3DNodeClasses()
{
    return kClasses;
}
