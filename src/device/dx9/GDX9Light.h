#pragma once
// One fixed-function light of the Direct3D 9 render state: the light record it sends, the clamped colour
// and ambient part it adds to the ambient light, and whether it is enabled on the device. The render
// state keeps every light it made in its list and deletes those no node holds any more; a light still
// held when the render state goes deletes itself with its last reference.

#include "base/GPoint.h"
#include "platform/d3d9/D3D9Types.h"
#include "traversal/GRefCnt.h"
#include "traversal/GShaderParameters.h"

class GDX9Light : public GRefCnt {
public:
    GDX9Light();

    void onLastRelease() override;
    bool isValid() const override { return enabled; }
    // The light record as effects take it.
    GShaderLight shaderLight() const;

    D3DLIGHT9 d3dLight{};
    Point4<float> color{0.9f, 0.9f, 0.9f, 1.0f};
    Point4<float> ambient{0.0f, 0.0f, 0.0f, 1.0f};
    bool enabled = false;
    // Set when the render state went first.
    bool orphaned = false;
};
