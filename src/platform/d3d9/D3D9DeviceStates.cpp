/*
 * Keeps the pipeline state a caller sets on a Direct3D 9 device and hands it back through matching
 * getters, without calling GL itself. A typical setter gathers its arguments in D3D9Args, passes
 * them to D3D9_ANSWER, checks them, stores the value and returns through logged. Where GL must
 * later hear of a change, the setter raises a dirty flag such as targetsDirty_, rasterDirty_,
 * lightsDirty_ or samplersDirty_, which the apply methods of D3D9Draw.cpp test and clear at the
 * next draw. A new setter must therefore raise the flag whose apply method reads its value.
 */
#include "platform/d3d9/D3D9Resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Exclusive bound on light indices. SetLight and LightEnable grow lights_ to index + 1, so without
// it one call with a huge index would allocate a huge vector. The highest usable index is 4095.
constexpr uint32_t kMaxLightSlot = 4096;

}  // namespace

// Row-by-column product a * b. Direct3D puts row vectors on the left, so a takes effect before b:
// d3d9Multiply(world_, view_) goes from model to world to eye space.
D3DMATRIX d3d9Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX result{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[r][k] * b.m[k][c];
            result.m[r][c] = sum;
        }
    }
    return result;
}

namespace {

// Joins the values with single spaces for a logged argument, so 1, 0.5 and 0 become "1 0.5 0". The
// %g format keeps six significant digits, so the text can differ from the exact float.
std::string floats(const float* values, int count)
{
    std::string text;
    char buffer[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof(buffer), i ? " %g" : "%g", double(values[i]));
        text += buffer;
    }
    return text;
}

// Reads r, g, b and a as four floats in a row starting at r, and so relies on D3DCOLORVALUE
// declaring them in that order.
std::string color(const D3DCOLORVALUE& value)
{
    return floats(&value.r, 4);
}

}  // namespace

// Target 0 must be given, as draw refuses to work without it; a null surface at a higher index
// unbinds that target. The index must lie within both the advertised limit and the array.
HRESULT D3D9Device::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface)
{
    D3D9Args args(recording());
    args("index", index)("surface", surface ? 1 : 0);
    D3D9_ANSWER("SetRenderTarget", args);
    D3D9Surface* own = mine<D3D9Surface>(surface);
    if (index >= caps_.NumSimultaneousRTs || index >= renderTargets_.size() || (index == 0 && !own) ||
        (own && !(own->usage & D3DUSAGE_RENDERTARGET)))
        return logged("SetRenderTarget", args, D3DERR_INVALIDCALL);
    renderTargets_[index].assign(surface);
    // Only target 0 governs the viewport. Binding an 800 by 600 surface there sets the viewport to
    // 0, 0, 800, 600 with depth 0 to 1 and drops what SetViewport and SetScissorRect had stored,
    // so callers must set their own after the target.
    if (index == 0) {
        // As the runtime: the viewport and scissor become the whole new target.
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        viewport_ = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        scissor_ = {0, 0, int32_t(desc.Width), int32_t(desc.Height)};
        rasterDirty_ = true;
    }
    targetsDirty_ = true;
    return logged("SetRenderTarget", args, D3D_OK);
}

// An index with nothing bound answers D3DERR_NOTFOUND and leaves null in the output. On success
// the added reference belongs to the caller, who must release it.
HRESULT D3D9Device::GetRenderTarget(uint32_t index, IDirect3DSurface9** surface)
{
    if (!surface || index >= renderTargets_.size())
        return D3DERR_INVALIDCALL;
    *surface = renderTargets_[index].get();
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

// Null detaches the depth buffer; a surface needs D3DUSAGE_DEPTHSTENCIL. The viewport is left
// alone, unlike in SetRenderTarget.
HRESULT D3D9Device::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    D3D9Args args(recording());
    args("surface", surface ? 1 : 0);
    D3D9_ANSWER("SetDepthStencilSurface", args);
    D3D9Surface* own = mine<D3D9Surface>(surface);
    if (surface && (!own || !(own->usage & D3DUSAGE_DEPTHSTENCIL)))
        return logged("SetDepthStencilSurface", args, D3DERR_INVALIDCALL);
    depthStencil_.assign(surface);
    targetsDirty_ = true;
    return logged("SetDepthStencilSurface", args, D3D_OK);
}

HRESULT D3D9Device::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = depthStencil_.get();
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

// Scenes do not nest: a second BeginScene before EndScene fails and leaves the first scene open.
HRESULT D3D9Device::BeginScene()
{
    D3D9Args args(recording());
    D3D9_ANSWER("BeginScene", args);
    if (inScene_)
        return logged("BeginScene", args, D3DERR_INVALIDCALL);
    inScene_ = true;
    return logged("BeginScene", args, D3D_OK);
}

HRESULT D3D9Device::EndScene()
{
    D3D9Args args(recording());
    D3D9_ANSWER("EndScene", args);
    if (!inScene_)
        return logged("EndScene", args, D3DERR_INVALIDCALL);
    inScene_ = false;
    return logged("EndScene", args, D3D_OK);
}

// Stores a copy in the slot that matches the state. World, projection and texture matrices need no
// dirty flag, because applyTransforms and applyStages load them afresh, whereas the view also
// shapes data that is sent only on change.
HRESULT D3D9Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    D3D9Args args(recording());
    args("state", state);
    if (matrix && recording())
        args.text("matrix", floats(&matrix->m[0][0], 16));
    D3D9_ANSWER("SetTransform", args);
    if (!matrix)
        return logged("SetTransform", args, D3DERR_INVALIDCALL);
    if (state == D3DTS_WORLD)
        world_ = *matrix;
    else if (state == D3DTS_VIEW) {
        view_ = *matrix;
        // GL fixes light positions and clip planes in eye space at the moment they are given, so a
        // new view matrix means sending them again.
        lightsDirty_ = true;
    } else if (state == D3DTS_PROJECTION)
        projection_ = *matrix;
    else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kD3DMaxTextureStages)
        textureMatrices_[state - D3DTS_TEXTURE0] = *matrix;
    else if (state < D3DTS_WORLDMATRIX(0) || state > D3DTS_WORLDMATRIX(255))
        return logged("SetTransform", args, D3DERR_INVALIDCALL);
    return logged("SetTransform", args, D3D_OK);
}

// Reads back the slots SetTransform fills and refuses other states, including the world matrices
// above D3DTS_WORLDMATRIX(0).
HRESULT D3D9Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    if (!matrix)
        return D3DERR_INVALIDCALL;
    if (state == D3DTS_WORLD)
        *matrix = world_;
    else if (state == D3DTS_VIEW)
        *matrix = view_;
    else if (state == D3DTS_PROJECTION)
        *matrix = projection_;
    else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kD3DMaxTextureStages)
        *matrix = textureMatrices_[state - D3DTS_TEXTURE0];
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Puts the given matrix in front of the current one, so with row vectors it acts first: a
// translation multiplied onto a world scaling is itself scaled. The product goes through
// SetTransform, which stores it, raises the flag and logs under its own name.
HRESULT D3D9Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    D3DMATRIX current{};
    if (!matrix || FAILED(GetTransform(state, &current)))
        return D3DERR_INVALIDCALL;
    const D3DMATRIX product = d3d9Multiply(*matrix, current);
    return SetTransform(state, &product);
}

// Accepts only a non-empty rectangle that lies wholly in target 0 and a depth range with 0 <= MinZ
// <= MaxZ <= 1. The non-zero size matters later too: screenToClip and pixelCentredProjection
// divide by it.
HRESULT D3D9Device::SetViewport(const D3DVIEWPORT9* viewport)
{
    D3D9Args args(recording());
    if (viewport)
        args("X", viewport->X)("Y", viewport->Y)("Width", viewport->Width)("Height", viewport->Height)
            .real("MinZ", viewport->MinZ)
            .real("MaxZ", viewport->MaxZ);
    D3D9_ANSWER("SetViewport", args);
    D3D9Image* target = renderTargets_[0] ? d3d9ImageOf(renderTargets_[0].get()) : nullptr;
    // The sums are taken in 64 bits, as X = 0xFFFFFFFF with Width = 2 would wrap to 1 in 32 bits
    // and pass. The negated depth comparisons also turn away NaN, for which plain < and > tests
    // are false.
    if (!viewport || !target || viewport->Width == 0 || viewport->Height == 0 ||
        uint64_t(viewport->X) + viewport->Width > target->width ||
        uint64_t(viewport->Y) + viewport->Height > target->height || !(viewport->MinZ >= 0.0f) ||
        !(viewport->MaxZ <= 1.0f) || viewport->MinZ > viewport->MaxZ)
        return logged("SetViewport", args, D3DERR_INVALIDCALL);
    viewport_ = *viewport;
    rasterDirty_ = true;
    return logged("SetViewport", args, D3D_OK);
}

HRESULT D3D9Device::GetViewport(D3DVIEWPORT9* viewport)
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT D3D9Device::SetMaterial(const D3DMATERIAL9* material)
{
    D3D9Args args(recording());
    if (material && recording())
        args.text("Diffuse", color(material->Diffuse))
            .text("Ambient", color(material->Ambient))
            .text("Specular", color(material->Specular))
            .text("Emissive", color(material->Emissive))
            .real("Power", material->Power);
    D3D9_ANSWER("SetMaterial", args);
    if (!material)
        return logged("SetMaterial", args, D3DERR_INVALIDCALL);
    material_ = *material;
    lightsDirty_ = true;
    return logged("SetMaterial", args, D3D_OK);
}

HRESULT D3D9Device::GetMaterial(D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = material_;
    return D3D_OK;
}

// Stores a light without switching it on or off. Of the light itself only two things are checked:
// Type must lie from D3DLIGHT_POINT to D3DLIGHT_DIRECTIONAL, and Range must not be negative.
HRESULT D3D9Device::SetLight(uint32_t index, const D3DLIGHT9* light)
{
    D3D9Args args(recording());
    args("index", index);
    if (light && recording())
        args("Type", light->Type)
            .text("Diffuse", color(light->Diffuse))
            .text("Specular", color(light->Specular))
            .text("Ambient", color(light->Ambient))
            .text("Position", floats(&light->Position.x, 3))
            .text("Direction", floats(&light->Direction.x, 3))
            .real("Range", light->Range)
            .real("Falloff", light->Falloff)
            .real("Attenuation0", light->Attenuation0)
            .real("Attenuation1", light->Attenuation1)
            .real("Attenuation2", light->Attenuation2)
            .real("Theta", light->Theta)
            .real("Phi", light->Phi);
    D3D9_ANSWER("SetLight", args);
    if (!light || index >= kMaxLightSlot || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL ||
        light->Range < 0.0f)
        return logged("SetLight", args, D3DERR_INVALIDCALL);
    // Setting light 5 first makes six slots, with 0 to 4 unset; GetLight refuses those until
    // SetLight or LightEnable fills them.
    if (index >= lights_.size())
        lights_.resize(index + 1);
    lights_[index].light = *light;
    lights_[index].set = true;
    lightsDirty_ = true;
    return logged("SetLight", args, D3D_OK);
}

HRESULT D3D9Device::GetLight(uint32_t index, D3DLIGHT9* light)
{
    if (!light || index >= lights_.size() || !lights_[index].set)
        return D3DERR_INVALIDCALL;
    *light = lights_[index].light;
    return D3D_OK;
}

// Switches a slot on or off, creating it on demand. Turning on a light that is already on skips
// the limit, since the number of active lights does not grow.
HRESULT D3D9Device::LightEnable(uint32_t index, int32_t enable)
{
    D3D9Args args(recording());
    args("index", index)("enable", enable);
    D3D9_ANSWER("LightEnable", args);
    if (index >= kMaxLightSlot)
        return logged("LightEnable", args, D3DERR_INVALIDCALL);
    if (index >= lights_.size())
        lights_.resize(index + 1);
    // Taken after the resize, which can move the slots and would leave an earlier reference
    // dangling.
    D3D9LightSlot& slot = lights_[index];
    if (enable && !slot.enabled) {
        // Counts the lights already on, this one not among them: with a limit of 8 the eighth
        // still passes and the ninth is refused.
        const auto active = std::count_if(lights_.begin(), lights_.end(), [](const D3D9LightSlot& s) {
            return s.enabled;
        });
        if (uint32_t(active) >= caps_.MaxActiveLights)
            return logged("LightEnable", args, D3DERR_INVALIDCALL);
    }
    // Disabling an unset light fills it too, after which GetLight and GetLightEnable succeed for
    // that index.
    if (!slot.set) {
        // As the runtime: enabling a light never set gives it the default white directional light.
        slot.light = D3DLIGHT9{};
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        slot.light.Direction = {0.0f, 0.0f, 1.0f};
        slot.set = true;
    }
    slot.enabled = enable != 0;
    lightsDirty_ = true;
    return logged("LightEnable", args, D3D_OK);
}

HRESULT D3D9Device::GetLightEnable(uint32_t index, int32_t* enable)
{
    if (!enable || index >= lights_.size() || !lights_[index].set)
        return D3DERR_INVALIDCALL;
    *enable = lights_[index].enabled ? 1 : 0;
    return D3D_OK;
}

// The four numbers are copied as given, in world space; applyLights hands them to GL while the
// view matrix is loaded. Whether the plane is on is decided separately, by its bit in
// D3DRS_CLIPPLANEENABLE.
HRESULT D3D9Device::SetClipPlane(uint32_t index, const float* plane)
{
    D3D9Args args(recording());
    args("index", index);
    if (plane && recording())
        args.text("plane", floats(plane, 4));
    D3D9_ANSWER("SetClipPlane", args);
    if (!plane || index >= caps_.MaxUserClipPlanes || index >= clipPlanes_.size())
        return logged("SetClipPlane", args, D3DERR_INVALIDCALL);
    std::copy(plane, plane + 4, clipPlanes_[index].begin());
    lightsDirty_ = true;
    return logged("SetClipPlane", args, D3D_OK);
}

HRESULT D3D9Device::GetClipPlane(uint32_t index, float* plane)
{
    if (!plane || index >= clipPlanes_.size())
        return D3DERR_INVALIDCALL;
    std::copy(clipPlanes_[index].begin(), clipPlanes_[index].end(), plane);
    return D3D_OK;
}

// The value is stored as given; helpers such as compareOf and blendOf fall back to a default for
// values they do not know. Float states arrive as raw bits, which floatOf turns back.
HRESULT D3D9Device::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value)
{
    D3D9Args args(recording());
    args("state", state).hex("value", value);
    D3D9_ANSWER("SetRenderState", args);
    if (state >= renderStates_.size())
        return logged("SetRenderState", args, D3DERR_INVALIDCALL);
    renderStates_[state] = value;
    rasterDirty_ = true;
    // applyLights reads the ambient colour, the clip plane mask and the local viewer setting only
    // in the part that lightsDirty_ guards. States it reads on each call, such as D3DRS_LIGHTING,
    // need no flag.
    if (state == D3DRS_AMBIENT || state == D3DRS_CLIPPLANEENABLE || state == D3DRS_SPECULARENABLE ||
        state == D3DRS_LOCALVIEWER)
        lightsDirty_ = true;
    if (state == D3DRS_TEXTUREFACTOR)
        combinersDirty_ = true;
    return logged("SetRenderState", args, D3D_OK);
}

HRESULT D3D9Device::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value)
{
    if (!value || state >= renderStates_.size())
        return D3DERR_INVALIDCALL;
    *value = renderStates_[state];
    return D3D_OK;
}

HRESULT D3D9Device::SetClipStatus(const void*)
{
    return D3D_OK;
}

// An empty stage is a valid answer here: it yields null with D3D_OK, where GetRenderTarget reports
// D3DERR_NOTFOUND.
HRESULT D3D9Device::GetTexture(uint32_t stage, IDirect3DBaseTexture9** texture)
{
    if (!texture || stage >= textures_.size())
        return D3DERR_INVALIDCALL;
    *texture = textures_[stage].get();
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

// Null empties the stage, which then samples white in applyStages. Textures in the system memory
// or scratch pool are refused, as Direct3D does not let the device sample from them.
HRESULT D3D9Device::SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture)
{
    D3D9Args args(recording());
    args("stage", stage)("texture", texture ? 1 : 0);
    D3D9_ANSWER("SetTexture", args);
    D3D9TextureBase* own = mineTexture(texture);
    if (stage >= textures_.size() || (texture && !own) ||
        (own && (own->pool == D3DPOOL_SYSTEMMEM || own->pool == D3DPOOL_SCRATCH)))
        return logged("SetTexture", args, D3DERR_INVALIDCALL);
    textures_[stage].assign(texture);
    combinersDirty_ = true;
    return logged("SetTexture", args, D3D_OK);
}

HRESULT D3D9Device::GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* value)
{
    if (!value || stage >= kD3DMaxTextureStages || type >= kD3DTextureStageStateCount)
        return D3DERR_INVALIDCALL;
    *value = stageStates_[stage][type];
    return D3D_OK;
}

// The type indexes the row directly, so its bound keeps the write inside the array. The value is
// interpreted only when a draw sets up its texture stages.
HRESULT D3D9Device::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value)
{
    D3D9Args args(recording());
    args("stage", stage)("type", type).hex("value", value);
    D3D9_ANSWER("SetTextureStageState", args);
    if (stage >= kD3DMaxTextureStages || type >= kD3DTextureStageStateCount)
        return logged("SetTextureStageState", args, D3DERR_INVALIDCALL);
    stageStates_[stage][type] = value;
    combinersDirty_ = true;
    return logged("SetTextureStageState", args, D3D_OK);
}

HRESULT D3D9Device::GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value)
{
    if (!value || sampler >= kD3DMaxSamplers || type >= kD3DSamplerStateCount)
        return D3DERR_INVALIDCALL;
    *value = samplerStates_[sampler][type];
    return D3D_OK;
}

// samplersDirty_ makes applySamplers send the parameters of all its units again, not just those of
// this sampler.
HRESULT D3D9Device::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value)
{
    D3D9Args args(recording());
    args("sampler", sampler)("type", type).hex("value", value);
    D3D9_ANSWER("SetSamplerState", args);
    if (sampler >= kD3DMaxSamplers || type >= kD3DSamplerStateCount)
        return logged("SetSamplerState", args, D3DERR_INVALIDCALL);
    samplerStates_[sampler][type] = value;
    samplersDirty_ = true;
    return logged("SetSamplerState", args, D3D_OK);
}

HRESULT D3D9Device::ValidateDevice(uint32_t* passes)
{
    if (passes)
        *passes = 1;
    return D3D_OK;
}

// An empty rectangle, with left equal to right, is allowed; an inverted one fails. It is stored
// even while the scissor test is off, and the next change of target 0 replaces it.
HRESULT D3D9Device::SetScissorRect(const RECT* rect)
{
    D3D9Args args(recording());
    args.rect("rect", rect);
    D3D9_ANSWER("SetScissorRect", args);
    if (!rect || rect->left > rect->right || rect->top > rect->bottom)
        return logged("SetScissorRect", args, D3DERR_INVALIDCALL);
    scissor_ = *rect;
    rasterDirty_ = true;
    return logged("SetScissorRect", args, D3D_OK);
}

HRESULT D3D9Device::GetScissorRect(RECT* rect)
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = scissor_;
    return D3D_OK;
}

HRESULT D3D9Device::SetSoftwareVertexProcessing(int32_t)
{
    return D3D_OK;
}

// Drops the vertex declaration, because draw prefers a bound declaration to the FVF and would go
// on using it. The code is not judged here: one that d3d9FvfLayout cannot read makes the draw
// fail.
HRESULT D3D9Device::SetFVF(uint32_t fvf)
{
    D3D9Args args(recording());
    args.hex("fvf", fvf);
    D3D9_ANSWER("SetFVF", args);
    fvf_ = fvf;
    declaration_.reset();
    return logged("SetFVF", args, D3D_OK);
}

HRESULT D3D9Device::GetFVF(uint32_t* fvf)
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return D3D_OK;
}

// Null unbinds the stream. The offset is not compared with the buffer length here; DrawPrimitive
// and DrawIndexedPrimitive do so for stream 0, and streamsHold for the others.
HRESULT D3D9Device::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                    uint32_t stride)
{
    D3D9Args args(recording());
    args("stream", stream)("buffer", buffer ? 1 : 0)("offset", offset)("stride", stride);
    D3D9_ANSWER("SetStreamSource", args);
    if (stream >= caps_.MaxStreams || (buffer && !mine<D3D9VertexBuffer>(buffer)) ||
        stride > caps_.MaxStreamStride)
        return logged("SetStreamSource", args, D3DERR_INVALIDCALL);
    D3D9Stream& slot = streams_[stream];
    slot.buffer.assign(buffer);
    slot.offset = offset;
    slot.stride = stride;
    return logged("SetStreamSource", args, D3D_OK);
}

HRESULT D3D9Device::GetStreamSource(uint32_t stream, IDirect3DVertexBuffer9** buffer, uint32_t* offset,
                                    uint32_t* stride)
{
    if (!buffer || !offset || !stride || stream >= kD3D9MaxStreams)
        return D3DERR_INVALIDCALL;
    const D3D9Stream& slot = streams_[stream];
    *buffer = slot.buffer.get();
    if (*buffer)
        (*buffer)->AddRef();
    *offset = slot.offset;
    *stride = slot.stride;
    return D3D_OK;
}

// The index width is not given here: DrawIndexedPrimitive takes it from the buffer's own format.
HRESULT D3D9Device::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    D3D9Args args(recording());
    args("buffer", buffer ? 1 : 0);
    D3D9_ANSWER("SetIndices", args);
    if (buffer && !mine<D3D9IndexBuffer>(buffer))
        return logged("SetIndices", args, D3DERR_INVALIDCALL);
    indices_.assign(buffer);
    return logged("SetIndices", args, D3D_OK);
}

HRESULT D3D9Device::GetIndices(IDirect3DIndexBuffer9** buffer)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = indices_.get();
    if (*buffer)
        (*buffer)->AddRef();
    return D3D_OK;
}

HRESULT D3D9Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    D3D9Args args(recording());
    args("type", type);
    D3D9_ANSWER("CreateQuery", args);
    if (type != D3DQUERYTYPE_OCCLUSION && type != D3DQUERYTYPE_EVENT)
        return logged("CreateQuery", args, D3DERR_NOTAVAILABLE);
    // A null query asks only whether the kind is supported.
    if (query)
        *query = new D3D9Query(this, type);
    return logged("CreateQuery", args, D3D_OK);
}

// The window is ignored: the answer depends on lost_ alone.
HRESULT D3D9Device::CheckDeviceState(HWND)
{
    return lost_ ? D3DERR_DEVICELOST : D3D_OK;
}

HRESULT D3D9Device::PresentEx(const RECT* source, const RECT* dest, HWND window, const void* dirty, uint32_t)
{
    return Present(source, dest, window, dirty);
}

HRESULT D3D9Device::ResetEx(D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX*)
{
    return Reset(parameters);
}

// Shared body of the six constant setters. The width is the number of values in one register, so a
// vector of 1024 floats with width 4 has 256 registers, and a start of 250 leaves room for 6.
template <class Value>
HRESULT D3D9Device::setConstants(const char* call, std::vector<Value>& registers, uint32_t width, uint32_t start,
                                 const Value* data, uint32_t count)
{
    D3D9Args args(recording());
    args("start", start)("count", count);
    D3D9_ANSWER(call, args);
    // The sum is 64-bit so that a large start cannot wrap past the limit. A null pointer is
    // accepted with a count of 0, where the copy moves nothing.
    if ((!data && count) || uint64_t(start) + count > registers.size() / width)
        return logged(call, args, D3DERR_INVALIDCALL);
    // Start 2, count 3 and width 4 copy 12 values to elements 8 to 19.
    std::copy(data, data + size_t(count) * width, registers.begin() + size_t(start) * width);
    return logged(call, args, D3D_OK);
}

HRESULT D3D9Device::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    return setConstants("SetVertexShaderConstantF", vertexFloats_, 4, start, data, count);
}

HRESULT D3D9Device::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    return setConstants("SetVertexShaderConstantI", vertexInts_, 4, start, data, count);
}

// A boolean register is one 32-bit value, hence width 1, while float and integer registers hold
// four.
HRESULT D3D9Device::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    return setConstants("SetVertexShaderConstantB", vertexBools_, 1, start, data, count);
}

HRESULT D3D9Device::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    return setConstants("SetPixelShaderConstantF", pixelFloats_, 4, start, data, count);
}

HRESULT D3D9Device::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    return setConstants("SetPixelShaderConstantI", pixelInts_, 4, start, data, count);
}

HRESULT D3D9Device::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    return setConstants("SetPixelShaderConstantB", pixelBools_, 1, start, data, count);
}
