#include "device/dx9/GDX9FragmentShader.h"

#include "device/dx9/GDX9RenderState.h"

namespace {

const GDX9ShaderProgram::Stage kFragmentStage{"ps_3_",
                                              "ps_2_a",
                                              {3, 8},
                                              2,
                                              L"Error compiling fragment shader file:%s\t%s\n",
                                              L"Error compiling fragment shader : %s",
                                              &GRenderState::pixelShaderProfile,
                                              &IDirect3DDevice9::SetPixelShaderConstantF,
                                              &IDirect3DDevice9::SetPixelShaderConstantI,
                                              &IDirect3DDevice9::SetPixelShaderConstantB};

}  // namespace

GDX9FragmentShader::GDX9FragmentShader() : GDX9ShaderProgram(kFragmentStage)
{
}

GDX9FragmentShader::~GDX9FragmentShader()
{
    releaseProgram();
}

void GDX9FragmentShader::releaseDeviceObjects()
{
    GDX9ShaderProgram::releaseDeviceObjects();
}

HRESULT GDX9FragmentShader::createProgram(const uint32_t* code)
{
    return device_->CreatePixelShader(code, &shader_);
}

void GDX9FragmentShader::releaseProgram()
{
    if (shader_ != nullptr)
        shader_->Release();
    shader_ = nullptr;
}

bool GDX9FragmentShader::setTexture(GRenderState& renderState, int32_t samplerIndex, GTextureHandle& texture)
{
    if (samplerIndex < 0 || samplerIndex >= renderState.textureUnitCount())
        return false;
    return GDX9ShaderProgram::setTexture(renderState, samplerIndex, texture);
}
