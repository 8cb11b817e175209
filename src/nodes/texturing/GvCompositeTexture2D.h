#pragma once

// A texture drawn from a 2D scene: the nodes below it form a scene of their own. It renders nothing of its
// own: applied to a shape it leaves the shape untextured. Worlds cannot name it.

#include "nodes/texturing/GvTexture.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"

class GvCompositeTexture2D : public GvTexture {
    RT_DECLARE_TYPE(GvCompositeTexture2D);
    GV_DECLARE_FIELD_TABLE();

    GvCompositeTexture2D();

    bool rendersScene() const override { return true; }

    int32_t addChildrenHandler(GvField* value);
    int32_t removeChildrenHandler(GvField* value);

    GvMFNode children;
    GvSFInt32 pixelWidth;
    GvSFInt32 pixelHeight;
    GvSFNode background;
    GvSFNode viewport;
};
