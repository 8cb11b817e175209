/*
 * Turns Direct3D shader bytecode into GL programs and sets one up for each draw that uses a pixel
 * shader. Creating a shader translates it to GLSL; the GL compile and link wait for the first
 * applyProgram that needs the pair, whose result is kept in the device's programs_ under the two
 * object pointers. applyProgram then loads constants, textures and vertex attributes, and
 * endProgram undoes the attribute and program state after the draw. Shader objects own their GL
 * shaders, the device owns the linked programs, and a dying shader object calls forgetShader so
 * that both go together.
 */
#include "platform/d3d9/D3D9Resources.h"
#include "platform/d3d9/D3DXShader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A compiled program of one stage: the GLSL the compiler made, compiled on the device at first use.
template <class Interface>
class D3D9ShaderObject final : public D3D9Counted<Interface> {
public:
    D3D9ShaderObject(D3D9Device* device, D3DXProgram compiled) : program(std::move(compiled)), device_(device) {}
    // The body runs before device_ is released, so the device can still be called here. The GL
    // name is 0 when no draw ever compiled the shader, and forgetShader then only drops cache
    // entries.
    ~D3D9ShaderObject() override { device_.get()->forgetShader(this, shader); }
    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        // The caller receives its own reference and must release it.
        device_.get()->AddRef();
        *device = device_.get();
        return D3D_OK;
    }
    D3D9Device& device() { return *device_.get(); }

    // Kept for the object's whole life: the GLSL is needed at the first compile, the inputs and
    // constants at every draw.
    D3DXProgram program;
    // 0 until glShaderOf compiles it; deleted through forgetShader.
    GLuint shader = 0;
    // Set after a failed compile so that later calls do not try the same text again.
    bool failed = false;

protected:
    void* findInterface(REFIID) override { return nullptr; }

private:
    D3D9DeviceHold device_;
};

using D3D9VertexShader = D3D9ShaderObject<IDirect3DVertexShader9>;
using D3D9PixelShader = D3D9ShaderObject<IDirect3DPixelShader9>;

// Declared ahead because glShaderOf calls it before its definition.
GLuint compileGl(const D3D9GlCalls& gl, GLenum type, const std::string& text);

// For a bound buffer the base is a byte offset into it, for caller memory a real address; GL takes
// both as a pointer. Callers pass only offsets already checked to be non-negative.
const void* attributeAt(uintptr_t base, int32_t offset)
{
    return reinterpret_cast<const void*>(base + uintptr_t(offset));
}

// The GL shader of the object, compiled once; 0 when it does not compile.
template <class Shader>
GLuint glShaderOf(const D3D9GlCalls& gl, Shader& object, GLenum type)
{
    // A shader of 0 means either not tried yet or failed, and the flag tells the two apart.
    if (object.shader == 0 && !object.failed) {
        object.shader = compileGl(gl, type, object.program.glsl);
        object.failed = object.shader == 0;
    }
    return object.shader;
}

// The block's bytes from the stage's float registers; int and bool members take their register's value.
void fillBlock(const D3DXProgram& program, const std::vector<float>& floats, std::vector<uint8_t>& bytes)
{
    // Zeroed first, so members past the end of the supplied registers read as 0.
    bytes.assign(program.blockBytes, 0);
    // The registers are copied flat from the start of the block, so register n lands at byte 16 *
    // n. The smaller of the two sizes bounds the copy.
    std::memcpy(bytes.data(), floats.data(), std::min(bytes.size(), floats.size() * sizeof(float)));
    for (const D3DXProgramConstant& c : program.constants) {
        // Only int and bool members living in float registers need rewriting; float members are
        // already right after the copy.
        if (c.registerSet != D3DXRS_FLOAT4 || (c.type != D3DXPT_INT && c.type != D3DXPT_BOOL))
            continue;
        // Array elements without a stated stride sit one register (16 bytes) apart. A single
        // element needs no stride, as its index is 0.
        const uint32_t stride = c.elements > 1 ? (c.stride != 0 ? c.stride : 16) : 0;
        for (uint32_t e = 0; e < c.elements; ++e) {
            for (uint32_t k = 0; k < c.rows * c.columns && k < 4; ++k) {
                // With offset 32, three elements and a stride of 16, component 1 of element 2 is
                // at 32 + 32 + 4 = 68.
                const size_t offset = size_t(c.offset) + size_t(e) * stride + size_t(k) * 4;
                if (offset + 4 > bytes.size())
                    break;
                float value = 0.0f;
                std::memcpy(&value, bytes.data() + offset, 4);
                // The float is replaced in place by an integer of the same size, because GLSL
                // reads the member's bits as int. Ints truncate towards zero (2.9 gives 2, -1.5
                // gives -1); any nonzero bool gives 1.
                const int32_t converted = c.type == D3DXPT_BOOL ? int32_t(value != 0.0f) : int32_t(value);
                std::memcpy(bytes.data() + offset, &converted, 4);
            }
        }
    }
}

// The stages' bump-environment matrices and luminance, where a 1.x pixel program reads them.
void fillBumpEnvironment(const D3DXProgram& program,
                         const std::array<std::array<uint32_t, kD3DTextureStageStateCount>, kD3DMaxTextureStages>& stages,
                         std::vector<uint8_t>& bytes)
{
    // A program that does not declare the constant has no room for these values, and its block is
    // left alone.
    const auto found = std::find_if(program.constants.begin(), program.constants.end(),
                                    [](const D3DXProgramConstant& c) { return c.name == kD3DXBumpEnvironmentConstant; });
    if (found == program.constants.end())
        return;
    for (uint32_t stage = 0; stage < kD3DMaxTextureStages && stage < uint32_t(kD3DXBumpEnvironmentStages); ++stage) {
        const auto& states = stages[stage];
        // The states hold the floats' bits.
        const uint32_t values[8] = {states[D3DTSS_BUMPENVMAT00], states[D3DTSS_BUMPENVMAT01],
                                    states[D3DTSS_BUMPENVMAT10], states[D3DTSS_BUMPENVMAT11],
                                    states[D3DTSS_BUMPENVLSCALE], states[D3DTSS_BUMPENVLOFFSET], 0, 0};
        // Each stage takes 32 bytes, two vec4s with the last two components zero, so stage 2
        // starts 64 bytes after the constant's offset.
        const size_t offset = size_t(found->offset) + size_t(stage) * sizeof values;
        // Later stages lie further on still, so the first one that does not fit ends the loop.
        if (offset + sizeof values > bytes.size())
            return;
        // Copied as raw bits: converting the integers to float would destroy the values. This
        // overwrites whatever fillBlock put there, so it has to run after it.
        std::memcpy(bytes.data() + offset, values, sizeof values);
    }
}

// Where a vertex input of the usage is in the layout: offset, components, type and whether normalised.
struct InputSource {
    // Negative when the vertices do not carry the input; applyProgram then feeds a constant
    // instead.
    int32_t offset = -1;
    // A component count, or GL_BGRA, which glVertexAttribPointer accepts in the same argument for
    // colours stored as blue, green, red, alpha bytes.
    GLint size = 4;
    GLenum type = GL_FLOAT;
    GLboolean normalized = GL_FALSE;
    // Stays 0 for an FVF layout, which describes stream 0 alone.
    uint32_t stream = 0;
};

// Used when the draw has no declaration. Position is taken to start the vertex, so its offset is
// fixed at 0, while the others come from the layout.
InputSource sourceOf(const D3D9FvfLayout& layout, const D3DXProgramInput& input)
{
    switch (input.usage) {
    case D3DDECLUSAGE_POSITION: return {0, layout.positionSize, GL_FLOAT, GL_FALSE};
    case D3DDECLUSAGE_NORMAL: return {layout.normal, 3, GL_FLOAT, GL_FALSE};
    case D3DDECLUSAGE_COLOR:
        // Index 0 is the diffuse colour and any other index the specular one. Normalising maps
        // byte 255 to 1.0.
        return {input.usageIndex == 0 ? layout.diffuse : layout.specular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLUSAGE_TEXCOORD:
        // A set the vertices lack must not index the layout's arrays; it falls through to an
        // absent source.
        if (input.usageIndex < layout.texCount)
            return {layout.texOffset[input.usageIndex], layout.texSize[input.usageIndex], GL_FLOAT, GL_FALSE};
        return {};
    default: return {};
    }
}

// The declaration's element of the input's usage: its stream, offset and GL type.
InputSource sourceOf(const D3D9VertexDeclaration& declaration, const D3DXProgramInput& input)
{
    // The first element matching both usage and index wins.
    for (const D3DVERTEXELEMENT9& e : declaration.elements) {
        if (e.Usage != input.usage || e.UsageIndex != input.usageIndex)
            continue;
        // The float types number from 0 for one component, so FLOAT3, which is 2, gives a size of
        // 3. The two byte types below replace this guess.
        InputSource source{int32_t(e.Offset), GLint(e.Type) + 1, GL_FLOAT, GL_FALSE, e.Stream};
        if (e.Type == D3DDECLTYPE_D3DCOLOR)
            source = {int32_t(e.Offset), GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, e.Stream};
        else if (e.Type == D3DDECLTYPE_UBYTE4)
            source = {int32_t(e.Offset), 4, GL_UNSIGNED_BYTE, GL_FALSE, e.Stream};
        return source;
    }
    return {};
}

// The fixed-function vertex stage for a pixel shader bound alone: positions through the clip matrix, colours
// and texture coordinates of the vertices to the pixel shader's inputs of the same semantic.
std::string fixedVertexStage(const D3DXProgram& pixel, std::vector<D3DXProgramInput>& attributes)
{
    // Both tables are indexed by component count: 3 gives vec3 and .xyz. Entry 0 only keeps the
    // indices aligned, since the count is clamped to 1 to 4.
    static constexpr const char* kTypes[] = {"float", "float", "vec2", "vec3", "vec4"};
    static constexpr const char* kSwizzles[] = {".x", ".x", ".xy", ".xyz", ""};
    // Any earlier contents are dropped. Position takes location 0, matching the declaration in the
    // text below.
    attributes.assign(1, D3DXProgramInput{D3DDECLUSAGE_POSITION, 0, 0, 4});
    std::string declarations = "#version 330\nlayout(location = 0) in vec4 d3d_position;\nuniform mat4 d3d_clip;\n";
    // The stored w is replaced by 1, so the matrix alone decides the clip position, also for
    // pretransformed vertices.
    std::string body = "void main()\n{\n    gl_Position = d3d_clip * vec4(d3d_position.xyz, 1.0);\n";
    for (const D3DXProgramInput& input : pixel.inputs) {
        const std::string name = d3dxVaryingName(input.usage, input.usageIndex);
        const uint32_t components = std::clamp<uint32_t>(input.components, 1, 4);
        declarations += std::string("out ") + kTypes[components] + " " + name + ";\n";
        // Only colours and texture coordinates are passed on. Other pixel inputs are still
        // declared and set to zero, so that the two stages' interfaces match at link time.
        const bool fed = input.usage == D3DDECLUSAGE_COLOR || input.usage == D3DDECLUSAGE_TEXCOORD;
        const int location = fed ? d3dxInputLocation(input.usage, input.usageIndex) : -1;
        if (location < 0) {
            body += "    " + name + " = " + kTypes[components] + "(0.0);\n";
            continue;
        }
        const std::string attribute = "d3d_in" + std::to_string(location);
        // Two pixel inputs may share a location; the attribute is then declared once and feeds
        // both outputs.
        if (std::none_of(attributes.begin(), attributes.end(),
                         [&](const D3DXProgramInput& a) { return a.location == location; })) {
            declarations += "layout(location = " + std::to_string(location) + ") in vec4 " + attribute + ";\n";
            attributes.push_back({input.usage, input.usageIndex, uint8_t(location), 4});
        }
        body += "    " + name + " = " + attribute + kSwizzles[components] + ";\n";
    }
    return declarations + body + "}\n";
}

// The caller owns the returned name. GL copies the text, so the string need not outlive the call.
GLuint compileGl(const D3D9GlCalls& gl, GLenum type, const std::string& text)
{
    const GLuint shader = gl.CreateShader(type);
    const GLchar* source = text.c_str();
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint compiled = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        // A failed shader is deleted here, so 0 leaves the caller nothing to free.
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

HRESULT D3D9Device::CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader)
{
    D3D9Args args(recording());
    D3D9_ANSWER("CreateVertexShader", args);
    if (!shader)
        return logged("CreateVertexShader", args, D3DERR_INVALIDCALL);
    *shader = nullptr;
    D3DXProgram program;
    // A pixel program is refused here as well as unreadable bytecode. GLSL is not compiled yet, so
    // text that GL rejects still creates an object and shows up only when applyProgram returns
    // false.
    if (!d3dxReadProgram(function, program) || program.pixel)
        return logged("CreateVertexShader", args, D3DERR_INVALIDCALL);
    *shader = new D3D9VertexShader(this, std::move(program));
    return logged("CreateVertexShader", args, D3D_OK);
}

HRESULT D3D9Device::SetVertexShader(IDirect3DVertexShader9* shader)
{
    D3D9Args args(recording());
    args("shader", shader ? 1 : 0);
    D3D9_ANSWER("SetVertexShader", args);
    // A refused pointer leaves the current shader bound. Null is accepted and unbinds, after which
    // a pixel shader runs with the fixed vertex stage.
    if (shader && !mine<D3D9VertexShader>(shader))
        return logged("SetVertexShader", args, D3DERR_INVALIDCALL);
    // No GL work happens here; the pair is resolved at the next applyProgram.
    vertexShader_.assign(shader);
    return logged("SetVertexShader", args, D3D_OK);
}

HRESULT D3D9Device::GetVertexShader(IDirect3DVertexShader9** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = vertexShader_.get();
    // Nothing bound is a success with a null result; otherwise the caller gets a reference to
    // release.
    if (*shader)
        (*shader)->AddRef();
    return D3D_OK;
}

HRESULT D3D9Device::CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader)
{
    D3D9Args args(recording());
    D3D9_ANSWER("CreatePixelShader", args);
    if (!shader)
        return logged("CreatePixelShader", args, D3DERR_INVALIDCALL);
    *shader = nullptr;
    D3DXProgram program;
    // The mirror of CreateVertexShader: here a vertex program is the wrong kind.
    if (!d3dxReadProgram(function, program) || !program.pixel)
        return logged("CreatePixelShader", args, D3DERR_INVALIDCALL);
    *shader = new D3D9PixelShader(this, std::move(program));
    return logged("CreatePixelShader", args, D3D_OK);
}

HRESULT D3D9Device::SetPixelShader(IDirect3DPixelShader9* shader)
{
    D3D9Args args(recording());
    args("shader", shader ? 1 : 0);
    D3D9_ANSWER("SetPixelShader", args);
    // As for vertex shaders, a refusal keeps the old binding. With null bound, applyProgram
    // returns false.
    if (shader && !mine<D3D9PixelShader>(shader))
        return logged("SetPixelShader", args, D3DERR_INVALIDCALL);
    pixelShader_.assign(shader);
    return logged("SetPixelShader", args, D3D_OK);
}

HRESULT D3D9Device::GetPixelShader(IDirect3DPixelShader9** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = pixelShader_.get();
    if (*shader)
        (*shader)->AddRef();
    return D3D_OK;
}

// Removes each cached program that uses the shader in either role. Entries must go even when GL
// cannot be used, because a new object could be allocated at the same address and would match the
// stale key.
void D3D9Device::forgetShader(const void* shader, GLuint glShader)
{
    const bool current = useGl();
    for (auto it = programs_.begin(); it != programs_.end();) {
        if (it->first.first == shader || it->first.second == shader) {
            if (current && it->second)
                gl().DeleteProgram(it->second);
            // erase returns the next entry, so the iterator moves on by itself only in the other
            // branch.
            it = programs_.erase(it);
        } else {
            ++it;
        }
    }
    if (current && glShader)
        gl().DeleteShader(glShader);
}

// Prepares GL for one draw and returns true, or returns false without putting a program in use.
// base and stride describe stream 0; other streams come from streams_. A null declaration means
// the inputs are looked up in the layout. The state set here is cleared by endProgram.
bool D3D9Device::applyProgram(const D3D9FvfLayout& layout, uintptr_t base, uint32_t stride,
                              const D3D9VertexDeclaration* declaration)
{
    auto* vertex = mine<D3D9VertexShader>(vertexShader_.get());
    auto* pixel = mine<D3D9PixelShader>(pixelShader_.get());
    // A vertex shader needs its pixel shader here; a pixel shader alone takes the fixed vertex stage.
    if (!pixel || (vertex && layout.pretransformed))
        return false;
    const D3D9GlCalls& gl = this->gl();
    std::vector<D3DXProgramInput> fixedInputs;
    // Rebuilt on every draw without a vertex shader, even when the program is cached, because it
    // also yields the attribute list used further down.
    const std::string fixedStage = vertex ? std::string() : fixedVertexStage(pixel->program, fixedInputs);
    const std::vector<D3DXProgramInput>& inputs = vertex ? vertex->program.inputs : fixedInputs;
    const std::array<const D3DXProgram*, 2> stages = {vertex ? &vertex->program : nullptr, &pixel->program};
    // A null vertex pointer in the key stands for the fixed vertex stage, so each pixel shader has
    // one such program.
    const auto key = std::make_pair(static_cast<const void*>(vertex), static_cast<const void*>(pixel));
    auto found = programs_.find(key);
    if (found == programs_.end()) {
        GLuint program = 0;
        const GLuint vertexShader =
            vertex ? glShaderOf(gl, *vertex, GL_VERTEX_SHADER) : compileGl(gl, GL_VERTEX_SHADER, fixedStage);
        const GLuint pixelShader = glShaderOf(gl, *pixel, GL_FRAGMENT_SHADER);
        if (vertexShader && pixelShader) {
            program = gl.CreateProgram();
            gl.AttachShader(program, vertexShader);
            gl.AttachShader(program, pixelShader);
            gl.LinkProgram(program);
            GLint linked = 0;
            gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
            if (!linked) {
                gl.DeleteProgram(program);
                program = 0;
            } else {
                // glUniform1i acts on the program in use, so it must be current before the
                // samplers are set. Samplers and block bindings are program state that no later
                // draw changes, so setting them once after linking is enough.
                gl.UseProgram(program);
                // Binding 0 is the vertex stage's block and 1 the pixel stage's, the same numbers
                // the constant buffers are bound to on each draw.
                for (GLuint binding = 0; binding < stages.size(); ++binding) {
                    const D3DXProgram* stage = stages[binding];
                    if (stage == nullptr)
                        continue;
                    if (!stage->block.empty()) {
                        const GLuint index = gl.GetUniformBlockIndex(program, stage->block.c_str());
                        // GL drops blocks and uniforms the program does not use, so a missing name
                        // is no error.
                        if (index != GL_INVALID_INDEX)
                            gl.UniformBlockBinding(program, index, binding);
                    }
                    for (const D3DXProgramConstant& c : stage->constants)
                        if (c.registerSet == D3DXRS_SAMPLER)
                            if (const GLint location = gl.GetUniformLocation(program, c.name.c_str()); location >= 0)
                                gl.Uniform1i(location, GLint(c.registerIndex));
                }
            }
        }
        // The fixed stage's shader belongs to no object, so it is released here; GL keeps it alive
        // while a program has it attached. A vertex shader object's GL shader stays for other
        // pairings.
        if (!vertex && vertexShader)
            gl.DeleteShader(vertexShader);
        // Failures are stored too, as 0, so a pair that cannot link is not rebuilt at every draw.
        found = programs_.emplace(key, program).first;
    }
    if (found->second == 0)
        return false;
    gl.UseProgram(found->second);
    if (vertex) {
        // Half a pixel in clip units, as the range of 2 spans the whole viewport: 800 by 600 gives
        // 0.00125 and about -0.00167.
        gl.Uniform2f(gl.GetUniformLocation(found->second, "d3d_pixelOffset"), 1.0f / float(viewport_.Width),
                     -1.0f / float(viewport_.Height));
    } else {
        // Pretransformed vertices are already in screen coordinates, so only the mapping to clip
        // space applies; others go through world, view and projection in that order.
        const D3DMATRIX clip = layout.pretransformed
                                   ? screenToClip()
                                   : d3d9Multiply(d3d9Multiply(world_, view_), pixelCentredProjection());
        // Direct3D matrices are row-major for row vectors. Sent untransposed, GL reads them as
        // column-major, which is what d3d_clip * vector in the fixed stage needs.
        gl.UniformMatrix4fv(gl.GetUniformLocation(found->second, "d3d_clip"), 1, GL_FALSE, &clip.m[0][0]);
    }
    std::vector<uint8_t> bytes;
    for (GLuint binding = 0; binding < stages.size(); ++binding) {
        const D3DXProgram* stage = stages[binding];
        if (stage == nullptr || stage->block.empty())
            continue;
        // One buffer per stage, made at first use and shared by all programs.
        if (!constantBuffers_[binding])
            constantBuffers_[binding] = newBuffer();
        // Every block is filled again on each draw, so constant changes need no tracking.
        fillBlock(*stage, binding == 0 ? vertexFloats_ : pixelFloats_, bytes);
        if (binding == 1)
            fillBumpEnvironment(*stage, stageStates_, bytes);
        gl.BindBuffer(GL_UNIFORM_BUFFER, constantBuffers_[binding]);
        gl.BufferData(GL_UNIFORM_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STREAM_DRAW);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, binding, constantBuffers_[binding]);
    }
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    // The bound array buffer (stream 0's, or none for caller memory) each stream-0 input reads.
    GLint boundArray = 0;
    // Read before the loop below changes the binding; the caller must have bound stream 0's buffer
    // by now.
    gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &boundArray);
    const auto streamBuffer = GLuint(boundArray);
    const GLuint white = whiteTexture();
    for (const D3DXProgram* stage : stages) {
        if (stage == nullptr)
            continue;
        for (const D3DXProgramConstant& c : stage->constants) {
            if (c.registerSet != D3DXRS_SAMPLER || c.registerIndex >= kD3DMaxSamplers)
                continue;
            // The register index serves as both texture slot and GL unit, matching the sampler
            // uniforms set at link time.
            D3D9TextureBase* texture = textures_[c.registerIndex] ? d3d9TextureOf(textures_[c.registerIndex].get())
                                                                  : nullptr;
            // A texture filled off the context's thread (a movie frame) gets its GL texture before it is
            // sampled, as the fixed-function stages do.
            if (texture && texture->uploadPending.load())
                finishPendingUploads(*texture);
            gl.ActiveTexture(GL_TEXTURE0 + c.registerIndex);
            // A slot with no texture, or one without a GL name yet, samples the white texture.
            gl.BindTexture(texture && texture->texture ? texture->bindTarget : GL_TEXTURE_2D,
                           texture && texture->texture ? texture->texture : white);
        }
    }
    for (const D3DXProgramInput& input : inputs) {
        const InputSource source = declaration ? sourceOf(*declaration, input) : sourceOf(layout, input);
        if (source.offset >= 0 && source.stream != 0) {
            // Another stream: its own buffer and stride, stepping per copy when it holds instance data.
            D3D9Stream& stream = streams_[source.stream];
            auto& buffer = static_cast<D3D9VertexBuffer&>(*stream.buffer.get());
            const uint32_t setting = stream.frequency;
            // The two top bits are flags and the rest is the count. 0x80000001 is instance data
            // with step 1, giving divisor 1; 0x40000064 is indexed data drawn 100 times, giving
            // divisor 0, so it advances per vertex.
            const uint32_t step = setting & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
            gl.BindBuffer(GL_ARRAY_BUFFER, glBufferOf(buffer));
            gl.EnableVertexAttribArray(input.location);
            gl.VertexAttribPointer(input.location, source.size, source.type, source.normalized,
                                   GLsizei(stream.stride), attributeAt(stream.offset, source.offset));
            gl.VertexAttribDivisor(input.location, (setting & D3DSTREAMSOURCE_INSTANCEDATA) ? step : 0);
            gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        } else if (source.offset >= 0) {
            // Bound again for each input, since one from another stream leaves the binding at 0.
            // No divisor is set here: stream 0 relies on endProgram having reset it.
            gl.BindBuffer(GL_ARRAY_BUFFER, streamBuffer);
            gl.EnableVertexAttribArray(input.location);
            gl.VertexAttribPointer(input.location, source.size, source.type, source.normalized, GLsizei(stride),
                                   attributeAt(base, source.offset));
        } else {
            // With the array off, GL uses the constant set below for every vertex: opaque white
            // for a missing colour, (0, 0, 0, 1) for anything else.
            gl.DisableVertexAttribArray(input.location);
            const float fill = input.usage == D3DDECLUSAGE_COLOR ? 1.0f : 0.0f;
            gl.VertexAttrib4f(input.location, fill, fill, fill, 1.0f);
        }
    }
    return true;
}

// Without the divisor reset, a location that held instance data would keep stepping per instance
// when a later draw uses it for stream 0.
void D3D9Device::endProgram(const D3D9FvfLayout&)
{
    const D3D9GlCalls& gl = this->gl();
    // Every location the programs read: a vertex shader's inputs, or the fixed stage's.
    for (GLuint location = 0; location < 16; ++location) {
        gl.DisableVertexAttribArray(location);
        gl.VertexAttribDivisor(location, 0);
    }
    gl.UseProgram(0);
}
