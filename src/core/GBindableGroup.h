#pragma once

// One kind of bindable node as the browser keeps it: the bound node, the nodes a later binding pushed
// aside (last one on top), the bound node's path and whether the bound node changed since it was applied.
// The node fields are the Browser node's fields ("boundFog", "boundFogStack", ...).

#include "vrml/GvNodeFields.h"
#include "vrml/GvPath.h"

struct GBindableGroup {
    GvSFNode bound;
    GvMFNode stack;
    GvPath path;
    bool changed = false;
};
