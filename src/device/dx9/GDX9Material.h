#pragma once
// One material of the Direct3D 9 render state: the record it sends and how it was made (white diffuse for
// texturing, under an active global alpha). Kept and deleted as the render state's lights are.

#include "platform/d3d9/D3D9Types.h"
#include "traversal/GRefCnt.h"

class GDX9Material : public GRefCnt {
public:
    void onLastRelease() override;
    bool isValid() const override { return valid; }
    void invalidate() { valid = false; }

    D3DMATERIAL9 d3dMaterial{};
    bool hasSpecular = false;
    bool whiteDiffuse = false;
    bool alphaScaled = false;
    bool valid = false;
    bool orphaned = false;
};
