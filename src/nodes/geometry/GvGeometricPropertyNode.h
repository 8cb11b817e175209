#pragma once

// The base of the colour nodes: a node with its own "metadata" field that takes no children.

#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

class GvGeometricPropertyNode : public GvNode {
    RT_DECLARE_TYPE(GvGeometricPropertyNode);
    GV_DECLARE_FIELD_TABLE();

    // Property nodes hold values, never nodes given as children.
    bool addChild(GvNode* child) override;

    GvSFNode metadata;

protected:
    GvGeometricPropertyNode();
};
