#pragma once

// The abstract base of the X3D parametric geometry nodes: a geometry node with "metadata" only.

#include "nodes/geometry/GvGeometryNode.h"

class GvParametricGeometryNode : public GvGeometryNode {
    RT_DECLARE_TYPE(GvParametricGeometryNode);
    GV_DECLARE_FIELD_TABLE();

protected:
    GvParametricGeometryNode();
};
