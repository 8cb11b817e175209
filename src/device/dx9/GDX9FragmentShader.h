#pragma once
// A fragment program on the Direct3D 9 device, compiled from HLSL text or file.

#include "device/dx9/GDX9ShaderProgram.h"

class GDX9FragmentShader final : public GDX9ShaderProgram {
public:
    GDX9FragmentShader();
    ~GDX9FragmentShader() override;

    void releaseDeviceObjects() override;
    // Refuses a unit at or above the state's texture unit count.
    bool setTexture(GRenderState& renderState, int32_t samplerIndex, GTextureHandle& texture) override;
    IDirect3DPixelShader9* d3dShader() const { return shader_; }

private:
    bool hasProgram() const override { return shader_ != nullptr; }
    HRESULT createProgram(const uint32_t* code) override;
    void releaseProgram() override;

    IDirect3DPixelShader9* shader_ = nullptr;
};
