#include "device/dx9/GDX9VertexShader.h"

#include "device/dx9/GDX9RenderState.h"

namespace {

const GDX9ShaderProgram::Stage kVertexStage{"vs_3_",
                                            "vs_2_a",
                                            {6, 8},
                                            5,
                                            L"Error compiling vertex shader file:%s\t%s\n",
                                            L"Error compiling vertex shader : %s",
                                            &GRenderState::vertexShaderProfile,
                                            &IDirect3DDevice9::SetVertexShaderConstantF,
                                            &IDirect3DDevice9::SetVertexShaderConstantI,
                                            &IDirect3DDevice9::SetVertexShaderConstantB};

}  // namespace

GDX9VertexShader::GDX9VertexShader() : GDX9ShaderProgram(kVertexStage)
{
}

GDX9VertexShader::~GDX9VertexShader()
{
    releaseProgram();
}

void GDX9VertexShader::releaseDeviceObjects()
{
    GDX9ShaderProgram::releaseDeviceObjects();
    device_ = nullptr;
}

HRESULT GDX9VertexShader::createProgram(const uint32_t* code)
{
    return device_->CreateVertexShader(code, &shader_);
}

void GDX9VertexShader::releaseProgram()
{
    if (shader_ != nullptr)
        shader_->Release();
    shader_ = nullptr;
}
