#pragma once
// A vertex program on the Direct3D 9 device, compiled from HLSL text or file.

#include "device/dx9/GDX9ShaderProgram.h"

class GDX9VertexShader final : public GDX9ShaderProgram {
public:
    GDX9VertexShader();
    ~GDX9VertexShader() override;

    void releaseDeviceObjects() override;
    IDirect3DVertexShader9* d3dShader() const { return shader_; }

private:
    bool hasProgram() const override { return shader_ != nullptr; }
    HRESULT createProgram(const uint32_t* code) override;
    void releaseProgram() override;

    IDirect3DVertexShader9* shader_ = nullptr;
};
