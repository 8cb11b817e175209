#include "geometry/GTessellator.h"

bool GTessellator::gluLoad() { return false; }

int32_t GTessellator::tessellateFacesGuarded(const Array<int32_t>&, PointArray&, const int32_t*,
                                             Array<int32_t>& triangles, Array<int32_t>* faceMap, GShell*)
{
    triangles.resize(0);
    if (faceMap != nullptr)
        faceMap->resize(0);
    return -1;
}
