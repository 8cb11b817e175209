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

GShaderLight GDX9Light::shaderLight() const
{
    const D3DLIGHT9& light = d3dLight;
    GShaderLight out;
    out.kind = static_cast<int32_t>(light.Type);
    out.diffuseColor = {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b};
    out.specularColor = {light.Specular.r, light.Specular.g, light.Specular.b};
    out.ambientColor = {light.Ambient.r, light.Ambient.g, light.Ambient.b};
    out.position = {light.Position.x, light.Position.y, light.Position.z};
    out.direction = {light.Direction.x, light.Direction.y, light.Direction.z};
    out.range = light.Range;
    out.falloff = light.Falloff;
    out.attenuation[0] = light.Attenuation0;
    out.attenuation[1] = light.Attenuation1;
    out.attenuation[2] = light.Attenuation2;
    out.theta = light.Theta;
    out.phi = light.Phi;
    return out;
}
