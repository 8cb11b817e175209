#pragma once

// The base of the X3D layer nodes: whether the layer picks, and its viewport.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"

class GvLayerNode : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvLayerNode);
    GV_DECLARE_FIELD_TABLE();

    GvSFBool isPickable;
    GvSFNode viewport;

protected:
    GvLayerNode();
};
