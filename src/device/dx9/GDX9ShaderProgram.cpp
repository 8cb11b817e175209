#include "device/dx9/GDX9ShaderProgram.h"

#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9ShaderNames.h"

#include "base/Matrix.h"
#include "io/GReporter.h"
#include "traversal/GSetStateParameter.h"
#include "traversal/GShaderParameterSemantic.h"

#include <cstring>
#include <string>

namespace {

std::wstring widen(const char* text, size_t length)
{
    std::wstring wide;
    wide.reserve(length);
    for (size_t i = 0; i < length; ++i)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
    return wide;
}

std::wstring bufferText(ID3DXBuffer* buffer)
{
    if (buffer == nullptr)
        return {};
    const auto* text = static_cast<const char*>(buffer->GetBufferPointer());
    return widen(text, strnlen(text, buffer->GetBufferSize()));
}

void release(IUnknown* object)
{
    if (object != nullptr)
        object->Release();
}

// The texture ids the state binds into a sampler: the units' textures and a shadow receiver's map.
bool isStateSampler(int32_t id)
{
    return (id >= 111 && id <= 118) || id == 122;
}

}  // namespace

GDX9ShaderProgram::~GDX9ShaderProgram()
{
    release(table_);
}

void GDX9ShaderProgram::releaseDeviceObjects()
{
    releaseProgram();
    release(table_);
    table_ = nullptr;
    bindings_.clear();
}

HRESULT GDX9ShaderProgram::compile(GDX9RenderState& state, int32_t sourceKind, const wchar_t* fileName,
                                   const char* text, uint32_t length, const GShaderParameterSemantic* mapper,
                                   GReporter* reporter, bool debug)
{
    releaseDeviceObjects();
    device_ = state.d3dDevice();
    profile_ = stringToUtf8(state.*stage_.deviceProfile);
    if (profile_.starts_with(stage_.profilePrefix3))
        profile_ = stage_.fallbackProfile;
    const uint32_t compileFlags = debug ? D3DXSHADER_DEBUG : 0;

    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT result = E_FAIL;
    bool attempted = true;
    const bool assembly = sourceKind == stage_.assembleKind;
    if (text != nullptr && length > 0 && assembly) {
        result = D3DXAssembleShader(text, length, nullptr, nullptr, compileFlags, &code, &errors);
    } else if (text != nullptr && length > 0) {
        result = D3DXCompileShader(text, length, nullptr, nullptr, "main", profile_.c_str(), compileFlags, &code,
                                   &errors, &table_, state.compileBounds());
    } else if (fileName != nullptr && (sourceKind == stage_.compileKinds[0] || sourceKind == stage_.compileKinds[1])) {
        result = D3DXCompileShaderFromFileW(fileName, nullptr, nullptr, "main", profile_.c_str(), compileFlags, &code,
                                            &errors, &table_, state.compileBounds());
    } else if (fileName != nullptr && assembly) {
        result = D3DXAssembleShaderFromFileW(fileName, nullptr, nullptr, compileFlags, &code, &errors);
    } else {
        attempted = false;
    }
    if (assembly && SUCCEEDED(result) && code != nullptr)
        result = D3DXGetShaderConstantTable(static_cast<const uint32_t*>(code->GetBufferPointer()), &table_);

    if (FAILED(result) || code == nullptr || device_ == nullptr) {
        if (SUCCEEDED(result))
            result = E_FAIL;
        const std::wstring messages = bufferText(errors);
        if (attempted && fileName != nullptr)
            reportError(reporter, stage_.fileError, fileName, messages.c_str());
        else if (attempted)
            reportError(reporter, stage_.textError, messages.c_str());
        release(table_);
        table_ = nullptr;
        flags |= kFailed;
    } else {
        flags &= ~kFailed;
        result = createProgram(static_cast<const uint32_t*>(code->GetBufferPointer()));
        if (SUCCEEDED(result) && table_ != nullptr)
            result = bindConstants(mapper, reporter);
    }
    release(code);
    release(errors);
    return result;
}

HRESULT GDX9ShaderProgram::bindConstants(const GShaderParameterSemantic* mapper, GReporter* reporter)
{
    D3DXCONSTANTTABLE_DESC tableDesc{};
    const HRESULT result = table_->GetDesc(&tableDesc);
    if (FAILED(result))
        return result;
    bindings_.clear();
    for (uint32_t i = 0; i < tableDesc.Constants; ++i) {
        D3DXCONSTANT_DESC desc{};
        uint32_t count = 1;
        const D3DXHANDLE constant = table_->GetConstant(nullptr, i);
        if (constant == nullptr || FAILED(table_->GetConstantDesc(constant, &desc, &count)) || desc.Name == nullptr)
            continue;
        std::string name = desc.Name;
        if (name.starts_with('$'))
            name.erase(0, 1);
        const std::wstring wideName = widen(name.data(), name.size());
        const wchar_t* mappedWide = mapper != nullptr ? mapper->getSemantic(wideName.c_str()) : nullptr;
        const std::string mapped = mappedWide != nullptr ? stringToUtf8(mappedWide) : name;
        const auto reg = static_cast<int32_t>(desc.RegisterIndex);
        if ((desc.Class == D3DXPC_MATRIX_ROWS || desc.Class == D3DXPC_MATRIX_COLUMNS) &&
            desc.RegisterSet == D3DXRS_FLOAT4 && desc.Type == D3DXPT_FLOAT) {
            int32_t id = dx9MatrixParameterId(mapped, false);
            if (id < 0)
                id = dx9MatrixParameterId(mapped, true);
            // A matrix the owner declares a field for takes the field's value: it is not unknown.
            if (id >= 0) {
                bindings_.emplace_back(reg, id);
            } else if (mapper == nullptr || !mapper->hasField(wideName.c_str())) {
                const std::wstring wideMapped = mappedWide != nullptr ? std::wstring(mappedWide) : wideName;
                reportWarning(reporter, L"Shader: Unknown Matrix parameter : %s : %s\n", wideName.c_str(),
                              wideMapped.c_str());
            }
        } else if (desc.Class == D3DXPC_SCALAR || desc.Class == D3DXPC_VECTOR) {
            int32_t id = dx9OtherParameterId(mapped);
            if (id < 0)
                id = dx9OtherParameterId(name);
            if (id >= 0)
                bindings_.emplace_back(reg, id);
        } else if (desc.RegisterSet == D3DXRS_SAMPLER) {
            // Samplers named for a unit's texture or a shadow receiver's map take it into their own
            // register: a pixel program has no other way to the receiver's map.
            int32_t id = dx9OtherParameterId(mapped);
            if (id < 0)
                id = dx9OtherParameterId(name);
            if (isStateSampler(id))
                bindings_.emplace_back(reg, id);
        }
    }
    return result;
}

void GDX9ShaderProgram::applyDefaults(GDX9RenderState& state)
{
    if (table_ != nullptr && state.d3dDevice() != nullptr)
        table_->SetDefaults(state.d3dDevice());
}

void GDX9ShaderProgram::bindParameters(GSetStateParameter& setter)
{
    if (table_ != nullptr && device_ != nullptr)
        table_->SetDefaults(device_);
    for (const auto& [reg, id] : bindings_)
        setter.setStateParameter(id, reg, *this);
}

void GDX9ShaderProgram::writeStateMatrices(GDX9RenderState& state, int32_t first, int32_t end)
{
    for (const auto& [reg, id] : bindings_) {
        if (id < first || id >= end)
            continue;
        if (const Matrix* matrix = state.programMatrix(id))
            setMatrix(reg, *matrix);
    }
}

HRESULT GDX9ShaderProgram::writeFloats(uint32_t start, const float* data, uint32_t registers)
{
    return device_ != nullptr ? (device_->*stage_.writeFloats)(start, data, registers) : E_FAIL;
}

HRESULT GDX9ShaderProgram::writeInts(uint32_t start, const int32_t* data, uint32_t registers)
{
    return device_ != nullptr ? (device_->*stage_.writeInts)(start, data, registers) : E_FAIL;
}

HRESULT GDX9ShaderProgram::writeBools(uint32_t start, const int32_t* data, uint32_t count)
{
    return device_ != nullptr ? (device_->*stage_.writeBools)(start, data, count) : E_FAIL;
}

bool GDX9ShaderProgram::writeVector(int32_t location, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    return location >= 0 && SUCCEEDED(writeFloats(uint32_t(location), values, 1));
}

bool GDX9ShaderProgram::setInt(int32_t location, int32_t value)
{
    const int32_t values[4] = {value, 0, 0, 0};
    return location >= 0 && SUCCEEDED(writeInts(uint32_t(location), values, 1));
}

bool GDX9ShaderProgram::setMatrix(int32_t location, const Matrix& matrix)
{
    return location >= 0 && SUCCEEDED(writeFloats(uint32_t(location), &matrix.m[0][0], 4));
}

bool GDX9ShaderProgram::setMatrix2(int32_t location, const Matrix& matrix)
{
    return setMatrix(location, matrix);
}

bool GDX9ShaderProgram::setVector3(int32_t location, const Point3<float>& value)
{
    return writeVector(location, value.x, value.y, value.z, 1.0f);
}

bool GDX9ShaderProgram::setVector2(int32_t location, const Point2d<float>& value)
{
    return writeVector(location, value.x, value.y, 0.0f, 1.0f);
}

bool GDX9ShaderProgram::setFloat(int32_t location, float value)
{
    return writeVector(location, value, 0.0f, 0.0f, 0.0f);
}

bool GDX9ShaderProgram::setBool(int32_t location, int32_t value)
{
    const int32_t bit = value & 0xff;
    return location >= 0 && SUCCEEDED(writeBools(uint32_t(location), &bit, 1));
}

// Arrays are written whole registers at a time, the data as given: count /
// components registers.
bool GDX9ShaderProgram::setFloatArray(int32_t location, const float* values, int32_t count)
{
    return location >= 0 && values != nullptr && count >= 0 &&
        SUCCEEDED(writeFloats(uint32_t(location), values, uint32_t(count / 4)));
}

bool GDX9ShaderProgram::setVector2Array(int32_t location, const float* values, int32_t count)
{
    return location >= 0 && values != nullptr && count >= 0 &&
        SUCCEEDED(writeFloats(uint32_t(location), values, uint32_t(count / 2)));
}

bool GDX9ShaderProgram::setVector3Array(int32_t location, const float* values, int32_t count)
{
    return location >= 0 && values != nullptr && count >= 0 &&
        SUCCEEDED(writeFloats(uint32_t(location), values, uint32_t(count / 3)));
}

bool GDX9ShaderProgram::setVector4Array(int32_t location, const float* values, int32_t count)
{
    return location >= 0 && values != nullptr && count >= 0 &&
        SUCCEEDED(writeFloats(uint32_t(location), values, uint32_t(count)));
}

bool GDX9ShaderProgram::setIntArray(int32_t location, const int32_t* values, int32_t count)
{
    return location >= 0 && values != nullptr && count >= 0 &&
        SUCCEEDED(writeInts(uint32_t(location), values, uint32_t(count / 4)));
}

bool GDX9ShaderProgram::setTexture(GRenderState& renderState, int32_t samplerIndex, GTextureHandle& texture)
{
    if (samplerIndex < 0)
        return false;
    // The unit the state works on stays: a texture transform applied after the program goes to it.
    const int32_t unit = renderState.textureUnit;
    renderState.setTextureUnit(samplerIndex);
    const bool bound = renderState.bindTexture(texture);
    if (renderState.textureUnitsInUse < samplerIndex + 1)
        renderState.textureUnitsInUse = samplerIndex + 1;
    renderState.setTextureUnit(unit);
    return bound;
}

bool GDX9ShaderProgram::setSamplerWrap(GRenderState& renderState, int32_t, bool repeatS, bool repeatT)
{
    renderState.setTextureWrap(repeatS, repeatT);
    return true;
}

bool GDX9ShaderProgram::findParameter(const wchar_t* name, int32_t& location, GShaderParameterDescription& description)
{
    if (table_ == nullptr || name == nullptr)
        return false;
    const std::string narrow = stringToUtf8(name);
    D3DXHANDLE constant = table_->GetConstantByName(nullptr, narrow.c_str());
    if (constant == nullptr && !narrow.starts_with('$'))
        constant = table_->GetConstantByName(nullptr, ("$" + narrow).c_str());
    D3DXCONSTANT_DESC desc{};
    uint32_t count = 1;
    if (constant == nullptr || FAILED(table_->GetConstantDesc(constant, &desc, &count)))
        return false;
    location = static_cast<int32_t>(desc.RegisterIndex);
    if (desc.RegisterSet == D3DXRS_SAMPLER)
        description.kind = GShaderParameterDescription::kSampler;
    else if (desc.Class == D3DXPC_MATRIX_ROWS || desc.Class == D3DXPC_MATRIX_COLUMNS)
        description.kind = GShaderParameterDescription::kMatrix;
    else if (desc.Class == D3DXPC_VECTOR)
        description.kind = GShaderParameterDescription::kVector;
    else
        description.kind = GShaderParameterDescription::kFloat;
    return true;
}
