/*
 * Adds a type, a field table and a constructor to its base class.
 */
#pragma once

// The X3D NurbsPatchSurface node.

#include "nodes/nurbs/GvNurbsSurfaceGeometryNode.h"

class GvNurbsPatchSurface : public GvNurbsSurfaceGeometryNode {
    RT_DECLARE_TYPE(GvNurbsPatchSurface);
    GV_DECLARE_FIELD_TABLE();

    GvNurbsPatchSurface();
};
