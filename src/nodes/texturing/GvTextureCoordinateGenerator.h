/*
 * Gives the inherited coordinate generator its own node type and field table, with the extended
 * modes switched off.
 */
#pragma once

// The X3D TextureCoordinateGenerator node.

#include "nodes/texturing/GvTexCoordGenNode.h"

class GvTextureCoordinateGenerator : public GvTexCoordGenNode {
    RT_DECLARE_TYPE(GvTextureCoordinateGenerator);
    GV_DECLARE_FIELD_TABLE();

    GvTextureCoordinateGenerator();

protected:
    bool extendedModes() const override { return false; }
};
