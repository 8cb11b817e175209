#include "device/dx9/GDX9Light.h"

GDX9Light::GDX9Light()
{
    d3dLight.Type = D3DLIGHT_DIRECTIONAL;
    d3dLight.Diffuse = {0.9f, 0.9f, 0.9f, 1.0f};
    d3dLight.Specular = {0.9f, 0.9f, 0.9f, 1.0f};
    d3dLight.Direction = {0.0f, 0.0f, -1.0f};
    d3dLight.Attenuation0 = 1.0f;
}

void GDX9Light::onLastRelease()
{
    if (orphaned)
        delete this;
}
