#include "core/EngineClasses.h"

#include "nodes/core/CoreClasses.h"
#include "nodes/environment/EnvironmentClasses.h"
#include "nodes/geometry/GeometryClasses.h"
#include "nodes/geometry2d/Geometry2DClasses.h"
#include "nodes/geometry3d/Geometry3DClasses.h"
#include "nodes/grouping/GroupingClasses.h"
#include "nodes/grouping/GvInline.h"
#include "nodes/interpolation/InterpolationClasses.h"
#include "nodes/keydevicesensor/KeyDeviceSensorClasses.h"
#include "nodes/layering/LayeringClasses.h"
#include "nodes/lighting/LightingClasses.h"
#include "nodes/navigation/NavigationClasses.h"
#include "nodes/nurbs/NurbsClasses.h"
#include "nodes/picking/PickingClasses.h"
#include "nodes/pointingdevicesensor/PointingDeviceSensorClasses.h"
#include "nodes/rendering/RenderingClasses.h"
#include "nodes/shape/ShapeClasses.h"
#include "nodes/text/TextClasses.h"
#include "nodes/texturing/TexturingClasses.h"
#include "nodes/time/TimeClasses.h"
#include "script/ScriptClasses.h"
#include "vrml/VrmlClasses.h"

RTClassTables engineClassTables()
{
    // Inline content is read by the scene files' loader; the link is the Inline class's.
    installInlineLink();
    static const RTClassTable kTables[] = {
        vrmlClasses(),
        coreNodeClasses(),
        environmentNodeClasses(),
        geometryNodeClasses(),
        geometry2DNodeClasses(),
        geometry3DNodeClasses(),
        groupingNodeClasses(),
        interpolationNodeClasses(),
        keyDeviceSensorNodeClasses(),
        layeringNodeClasses(),
        lightingNodeClasses(),
        navigationNodeClasses(),
        nurbsNodeClasses(),
        pickingNodeClasses(),
        pointingDeviceSensorNodeClasses(),
        renderingNodeClasses(),
        shapeNodeClasses(),
        textNodeClasses(),
        texturingNodeClasses(),
        timeNodeClasses(),
        scriptClasses(),
    };
    return kTables;
}
