#include "device/dx9/GDX9RenderState.h"

#include "base/BBox.h"
#include "device/dx9/GDX9Light.h"
#include "device/dx9/GDX9Material.h"
#include "traversal/GTexture.h"

#include <algorithm>
#include <bit>
#include <cmath>

// Device states, the caches in front of the device, render modes and the attributes by id.

namespace {

constexpr uint64_t kUncached = UINT64_MAX;
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kCullClockwise = 2;
constexpr uint32_t kCullCounterClockwise = 3;

uint32_t floatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

}  // namespace

void GDX9RenderState::setRenderState(D3DRENDERSTATETYPE state, uint32_t value)
{
    if (d3dDevice_ != nullptr)
        lastResult = d3dDevice_->SetRenderState(state, value);
}

void GDX9RenderState::setCullMode(uint32_t mode)
{
    if (mode == cullModeCache_)
        return;
    cullModeCache_ = mode;
    setRenderState(D3DRS_CULLMODE, mode);
}

void GDX9RenderState::setFvf(uint32_t fvf)
{
    if (fvf == currentFvf_ || d3dDevice_ == nullptr)
        return;
    currentFvf_ = fvf;
    lastResult = d3dDevice_->SetFVF(fvf);
}

void GDX9RenderState::setSamplerStateAt(int32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value)
{
    if (sampler < 0 || sampler >= kStages || type >= static_cast<uint32_t>(kSamplerStates))
        return;
    uint64_t& cached = samplerStateCache_[static_cast<size_t>(sampler * kSamplerStates) + type];
    if (cached == value)
        return;
    forceSamplerState(sampler, type, value);
}

void GDX9RenderState::setSamplerState(D3DSAMPLERSTATETYPE type, uint32_t value)
{
    setSamplerStateAt(currentStage(), type, value);
}

void GDX9RenderState::forceSamplerState(int32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value)
{
    if (sampler < 0 || sampler >= kStages || type >= static_cast<uint32_t>(kSamplerStates))
        return;
    samplerStateCache_[static_cast<size_t>(sampler * kSamplerStates) + type] = value;
    if (d3dDevice_ != nullptr)
        lastResult = d3dDevice_->SetSamplerState(static_cast<uint32_t>(sampler), type, value);
}

void GDX9RenderState::forceTextureStageState(int32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value)
{
    if (stage < 0 || stage >= kStages || type >= static_cast<uint32_t>(kStageStates))
        return;
    stageStateCache_[static_cast<size_t>(stage * kStageStates) + type] = value;
    if (d3dDevice_ != nullptr)
        lastResult = d3dDevice_->SetTextureStageState(static_cast<uint32_t>(stage), type, value);
}

void GDX9RenderState::setTextureStageState(int32_t unit, int32_t state, uint32_t value)
{
    if (unit < 0 || unit >= kStages || state < 0 || state >= kStageStates)
        return;
    if (stageStateCache_[static_cast<size_t>(unit * kStageStates + state)] == value)
        return;
    forceTextureStageState(unit, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value);
}

int32_t GDX9RenderState::currentStage() const
{
    return std::clamp(textureUnit, 0, kStages - 1);
}

void GDX9RenderState::setClearColor(const Point4<float>& color)
{
    GRenderState::setClearColor(color);
    clearColorArgb_ = packColorArgb(color.x, color.y, color.z, color.w);
}

void GDX9RenderState::setCulling(bool cull, bool clockwise)
{
    cullFaces = cull;
    frontClockwise = clockwise;
    setCullMode(!cull ? kCullNone : clockwise ? kCullCounterClockwise : kCullClockwise);
}

void GDX9RenderState::applyDepthTest()
{
    setRenderState(D3DRS_ZENABLE, !depthTest ? 0u : useWBuffer ? 2u : 1u);
}

void GDX9RenderState::applyDepthWrite()
{
    setRenderState(D3DRS_ZWRITEENABLE, depthWrite ? 1u : 0u);
}

void GDX9RenderState::setDepthFunc(int32_t func)
{
    depthFunc = func;
    setRenderState(D3DRS_ZFUNC, static_cast<uint32_t>(func));
}

void GDX9RenderState::applyStencilTest()
{
    setRenderState(D3DRS_STENCILENABLE, stencilTest ? 1u : 0u);
}

void GDX9RenderState::setStencilFunc(int32_t func, int32_t reference, uint32_t readMask)
{
    stencilFunc = func;
    stencilReference = reference;
    stencilReadMask = readMask;
    setRenderState(D3DRS_STENCILFUNC, static_cast<uint32_t>(func));
    setRenderState(D3DRS_STENCILREF, static_cast<uint32_t>(reference));
    setRenderState(D3DRS_STENCILMASK, readMask);
}

void GDX9RenderState::setStencilOp(int32_t fail, int32_t depthFail, int32_t pass)
{
    stencilFail = fail;
    stencilDepthFail = depthFail;
    stencilPass = pass;
    setRenderState(D3DRS_STENCILFAIL, static_cast<uint32_t>(fail));
    setRenderState(D3DRS_STENCILZFAIL, static_cast<uint32_t>(depthFail));
    setRenderState(D3DRS_STENCILPASS, static_cast<uint32_t>(pass));
}

// Stored: the clear uses the first, applyStencilState sends the second.
void GDX9RenderState::setClearStencil(int32_t value)
{
    clearStencil = value;
}

void GDX9RenderState::setStencilWriteMask(uint32_t mask)
{
    stencilWriteMask = mask;
}

void GDX9RenderState::applyStencilState()
{
    setRenderState(D3DRS_STENCILENABLE, stencilTest ? 1u : 0u);
    setRenderState(D3DRS_STENCILFAIL, static_cast<uint32_t>(stencilFail));
    setRenderState(D3DRS_STENCILZFAIL, static_cast<uint32_t>(stencilDepthFail));
    setRenderState(D3DRS_STENCILPASS, static_cast<uint32_t>(stencilPass));
    setRenderState(D3DRS_STENCILFUNC, static_cast<uint32_t>(stencilFunc));
    setRenderState(D3DRS_STENCILREF, static_cast<uint32_t>(stencilReference));
    setRenderState(D3DRS_STENCILMASK, stencilReadMask);
    setRenderState(D3DRS_STENCILWRITEMASK, stencilWriteMask);
}

void GDX9RenderState::setClipPlaneMask(uint32_t mask)
{
    clipPlaneMask = mask;
    setRenderState(D3DRS_CLIPPLANEENABLE, mask);
}

void GDX9RenderState::setClipPlane(int32_t index, const Plane& plane)
{
    if (index < 0 || index >= maxClipPlanes || d3dDevice_ == nullptr)
        return;
    const float equation[4] = {plane.normal.x, plane.normal.y, plane.normal.z, plane.d};
    lastResult = d3dDevice_->SetClipPlane(static_cast<uint32_t>(index), equation);
}

void GDX9RenderState::applyLocalViewer()
{
    setRenderState(D3DRS_LOCALVIEWER, localViewer ? 1u : 0u);
}

void GDX9RenderState::applyClipping()
{
    setRenderState(D3DRS_CLIPPING, clipping ? 1u : 0u);
}

void GDX9RenderState::applyScissorTest()
{
    setRenderState(D3DRS_SCISSORTESTENABLE, scissorTest ? 1u : 0u);
}

void GDX9RenderState::setScissorRect(const GRenderRect& rect)
{
    scissorRect = rect;
    if (d3dDevice_ == nullptr)
        return;
    const RECT r{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    lastResult = d3dDevice_->SetScissorRect(&r);
}

void GDX9RenderState::setLineSmooth(bool on)
{
    lineSmoothing = on;
}

void GDX9RenderState::applyFillMode()
{
    setRenderState(D3DRS_FILLMODE, static_cast<uint32_t>(fillMode));
}

void GDX9RenderState::applyDither()
{
    setRenderState(D3DRS_DITHERENABLE, dither ? 1u : 0u);
}

void GDX9RenderState::setColorWriteMask(uint32_t mask)
{
    colorWriteMask = mask;
    setRenderState(D3DRS_COLORWRITEENABLE, mask);
}

void GDX9RenderState::applyNormalize()
{
    setRenderState(D3DRS_NORMALIZENORMALS, normalize ? 1u : 0u);
}

void GDX9RenderState::applyShadeModel()
{
    setRenderState(D3DRS_SHADEMODE, static_cast<uint32_t>(shadeModel));
}

void GDX9RenderState::applyLighting()
{
    setRenderState(D3DRS_LIGHTING, lighting ? 1u : 0u);
}

void GDX9RenderState::applyFog()
{
    setRenderState(D3DRS_FOGENABLE, fog ? 1u : 0u);
}

void GDX9RenderState::applyColorMaterial()
{
    setRenderState(D3DRS_COLORVERTEX, colorMaterial ? 1u : 0u);
}

void GDX9RenderState::setColor(float r, float g, float b, float alpha)
{
    GRenderState::setColor(r, g, b, alpha);
    colorArgb_ = packColorArgb(currentColor.x, currentColor.y, currentColor.z, currentColor.w);
}

void GDX9RenderState::setLightingAllowed(bool on)
{
    lightingAllowed = on;
    if (!on)
        setLighting(false);
}

void GDX9RenderState::applySpecular()
{
    setRenderState(D3DRS_SPECULARENABLE, specular() ? 1u : 0u);
}

void GDX9RenderState::applyLastPixel()
{
    setRenderState(D3DRS_LASTPIXEL, lastPixel ? 1u : 0u);
}

void GDX9RenderState::applyDepthBias()
{
    setRenderState(D3DRS_DEPTHBIAS, floatBits(static_cast<float>(-depthBias) * 0.001f));
}

void GDX9RenderState::setDepthBiasPair(float bias, float slope)
{
    rawDepthBias_ = bias;
    slopeScaledBias_ = slope;
    setRenderState(D3DRS_DEPTHBIAS, floatBits(bias));
    setRenderState(D3DRS_SLOPESCALEDEPTHBIAS, floatBits(slope));
}

void GDX9RenderState::setDepthBiasRaw(float bias, float slopeScaledBias)
{
    setDepthBiasPair(bias, slopeScaledBias);
}

void GDX9RenderState::biasShadows()
{
    setDepthBiasPair(kShadowDepthBias, 0.0f);
}

void GDX9RenderState::restoreShadowBias(int32_t)
{
    setDepthBiasPair(0.0f, 0.0f);
}

void GDX9RenderState::applyBlending()
{
    setRenderState(D3DRS_ALPHABLENDENABLE, blending ? 1u : 0u);
}

void GDX9RenderState::applyAlphaTest()
{
    setRenderState(D3DRS_ALPHATESTENABLE, alphaTest ? 1u : 0u);
}

void GDX9RenderState::applyAlphaFunc()
{
    setRenderState(D3DRS_ALPHAFUNC, static_cast<uint32_t>(alphaFunc));
}

void GDX9RenderState::applyAlphaReference()
{
    setRenderState(D3DRS_ALPHAREF, alphaReferenceByte);
}

void GDX9RenderState::setBlendFunc(int32_t source, int32_t destination)
{
    blendSource = source;
    blendDestination = destination;
    setRenderState(D3DRS_SRCBLEND, static_cast<uint32_t>(source));
    setRenderState(D3DRS_DESTBLEND, static_cast<uint32_t>(destination));
    if (separateAlphaBlending)
        setRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
}

void GDX9RenderState::setBlendFuncSeparate(int32_t source, int32_t destination, int32_t alphaSource,
                                           int32_t alphaDestination)
{
    setBlendFunc(source, destination);
    alphaBlendSource = alphaSource;
    alphaBlendDestination = alphaDestination;
    if ((caps_.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) == 0)
        return;
    setRenderState(D3DRS_SRCBLENDALPHA, static_cast<uint32_t>(alphaSource));
    setRenderState(D3DRS_DESTBLENDALPHA, static_cast<uint32_t>(alphaDestination));
    separateAlphaBlending = true;
    setRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
}

void GDX9RenderState::setBlendOp(int32_t operation)
{
    blendOp = operation;
    setRenderState(D3DRS_BLENDOP, static_cast<uint32_t>(operation));
}

void GDX9RenderState::setBlendColor(const Point4<float>& color)
{
    blendColor = color;
    if ((caps_.SrcBlendCaps & D3DPBLENDCAPS_BLENDFACTOR) != 0)
        setRenderState(D3DRS_BLENDFACTOR, packColorArgb(color.x, color.y, color.z, color.w));
}

void GDX9RenderState::setLineStipple(int32_t pattern, int32_t factor)
{
    // Direct3D 9 draws every line solid; the pattern is only kept.
    lineStipplePattern = pattern;
    lineStippleFactor = factor;
}

void GDX9RenderState::setLineWidth(float width)
{
    // Lines are one pixel wide on this device; the width is only kept.
    lineWidth = width;
}

// Everything held is sent again: after a device reset and once at the start.
void GDX9RenderState::restoreState()
{
    stageStateCache_.fill(kUncached);
    samplerStateCache_.fill(kUncached);
    unbindTexture();
    if (d3dDevice_ != nullptr) {
        sendTransform(D3DTS_VIEW, viewMatrix);
        sendTransform(D3DTS_PROJECTION, projectionMatrix);
        loadIdentityWorld();
    }
    applyDepthTest();
    applyDepthWrite();
    setRenderState(D3DRS_ZFUNC, static_cast<uint32_t>(depthFunc));
    applyDither();
    applyShadeModel();
    applyNormalize();
    applySpecular();
    applyLighting();
    setRenderState(D3DRS_AMBIENT, ambientArgb_);
    applyClipping();
    setRenderState(D3DRS_CULLMODE, cullModeCache_);
    applyAlphaTest();
    setRenderState(D3DRS_SRCBLEND, static_cast<uint32_t>(blendSource));
    setRenderState(D3DRS_DESTBLEND, static_cast<uint32_t>(blendDestination));
    if (separateAlphaBlending) {
        setRenderState(D3DRS_SRCBLENDALPHA, static_cast<uint32_t>(alphaBlendSource));
        setRenderState(D3DRS_DESTBLENDALPHA, static_cast<uint32_t>(alphaBlendDestination));
        setRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
    }
    setRenderState(D3DRS_BLENDOP, static_cast<uint32_t>(blendOp));
    setRenderState(D3DRS_BLENDOPALPHA, static_cast<uint32_t>(alphaBlendOp));
    if ((caps_.SrcBlendCaps & D3DPBLENDCAPS_BLENDFACTOR) != 0)
        setRenderState(D3DRS_BLENDFACTOR, packColorArgb(blendColor.x, blendColor.y, blendColor.z, blendColor.w));
    applyAlphaTest();
    applyAlphaFunc();
    applyAlphaReference();
    applyBlending();
    applyFillMode();
    applyDither();
    setRenderState(D3DRS_AMBIENT, ambientArgb_);
    applyColorMaterial();
    applyLocalViewer();
    setRenderState(D3DRS_DIFFUSEMATERIALSOURCE, 1);
    applyLodBias();
    if (fog)
        applyFogSettings();
    else
        GRenderState::setFog(false);
    const int32_t units = std::min(simultaneousTextures_, kStages);
    for (int32_t i = 0; i < units; ++i) {
        setTextureUnit(i);
        applyTextureStageDefaults();
        forceTextureStageState(i, D3DTSS_TEXCOORDINDEX, static_cast<uint32_t>(i));
    }
    setTextureUnit(0);
}

// The drawing states again, as a frame starts.
void GDX9RenderState::applyFrameState()
{
    applyDepthTest();
    applyNormalize();
    applyLighting();
    applyShadeModel();
    applyFillMode();
    applyTwoSidedLighting();
    applyLocalViewer();
    if (fog)
        applyFogSettings();
    else
        applyFog();
    setRenderState(D3DRS_AMBIENT, ambientArgb_);
    applyColorMaterial();
    const uint32_t mode = cullModeCache_;
    cullModeCache_ = 0;
    if (cullFaces)
        setCulling(cullFaces, frontClockwise);
    else
        setCullMode(mode);
    applyTextureBlend();
    resetTextureMatrix();
}

// Render modes.

void GDX9RenderState::applyPassAttribute(const GPassStyle& style)
{
    // Lit only while the shape allows lighting; the unit keeps its texturing flag.
    setLighting((style.flags & kStyleLit) != 0 && lightingAllowed);
    setShadeModel((style.flags & kStyleSmooth) != 0 ? kShadeSmooth : kShadeFlat);
    const bool vertexColors = (style.flags & kStyleColorMaterial) != 0;
    if (vertexColors != colorMaterial) {
        colorMaterial = vertexColors;
        applyColorMaterial();
    }
}

bool GDX9RenderState::applyPassStyle(GDrawPass pass)
{
    const GPassStyle& passStyle = style(pass);
    if ((passStyle.flags & kStyleDrawn) == 0)
        return false;
    applyPassAttribute(passStyle);
    if ((passStyle.flags & kStyleKeepColors) == 0) {
        const Point4<float>& c = color(pass);
        setColor(c.x, c.y, c.z, c.w);
    }
    return true;
}

void GDX9RenderState::setRenderMode(int32_t mode)
{
    setPassStylesForMode(mode);
    const bool light = lineLighting;
    const GPassStyle& edges = style(GDrawPass::edges);
    const GPassStyle& silhouette = style(GDrawPass::silhouette);
    setDepthBiasPair(0.0f, 0.0f);
    auto smoothLines = [this] {
        if (!lineSmoothing)
            return;
        setBlending(true);
        setBlendFunc(kBlendSourceAlpha, kBlendInverseSourceAlpha);
        setLineWidth(std::max(lineWidth, 1.5f));
    };
    switch (mode) {
    case 0:
        setDepthTest(false);
        setLighting(light);
        setFillMode(kFillPoints);
        unlit = !light;
        applyPassStyle(GDrawPass::vertices);
        break;
    case 1:
        setDepthTest(false);
        setLighting(false);
        unlit = !light;
        break;
    case 2:
        setDepthTest(light);
        setLighting(light);
        setShadeModel((edges.flags & kStyleSmooth) != 0 ? kShadeSmooth : kShadeFlat);
        setFillMode(kFillLines);
        applyPassStyle(GDrawPass::edges);
        unlit = !light;
        smoothLines();
        break;
    case 3:
    case 9:
    case 4:
        if (mode == 4) {
            invalidateMaterials();
            disableLightsAbove(-1);
        }
        setDepthTest(true);
        setLighting(false);
        setFillMode(kFillSolid);
        if (mode != 4)
            setDepthBiasPair(0.0f, 1.0f);
        unlit = true;
        break;
    case 5:
    case 6:
        setShadeModel(mode == 6 ? kShadeSmooth : kShadeFlat);
        setDepthTest(true);
        setLighting(true);
        setFillMode(kFillSolid);
        unlit = false;
        applyPassStyle(GDrawPass::faces);
        break;
    case 8:
        setGlobalAlpha(0.5f);
        setBlending(true);
        setBlendFunc(kBlendSourceAlpha, kBlendInverseSourceAlpha);
        break;
    case 10:
        setDepthTest(light);
        setLighting(light);
        setShadeModel((silhouette.flags & kStyleSmooth) != 0 ? kShadeSmooth : kShadeFlat);
        unlit = !light;
        smoothLines();
        setDepthBiasPair(0.0f, 1.0f);
        break;
    default:
        break;
    }
    renderMode = mode;
}

// Attributes by id.

int32_t GDX9RenderState::setAttribute(int32_t id, int32_t value)
{
    const bool on = value > 0;
    const auto code = static_cast<uint32_t>(value);
    switch (id) {
    case 0: setDepthTest(on); break;
    case 1: setDepthWrite(on); break;
    case 2:
        if (value >= 1 && value <= 8)
            setDepthFunc(value);
        break;
    case 3:
        alphaTestFromTexture = false;
        setAlphaTest(on);
        break;
    case 4: setAlphaFunc(value, alphaReference); break;
    case 5: setAlphaFunc(alphaFunc, static_cast<float>(value) / 255.0f); break;
    case 6:
        blendingRequested = false;
        setBlending(on);
        break;
    case 7:
        if (value >= 1 && value <= 15 && value != blendSource)
            setBlendFunc(value, blendDestination);
        break;
    case 8:
        if (value >= 1 && value <= 15 && value != blendDestination)
            setBlendFunc(blendSource, value);
        break;
    case 10: GRenderState::setDepthBias(value); break;
    case 11: {
        const float bias = static_cast<float>(value) / 255.0f;
        if (bias != lodBiasValue) {
            lodBiasValue = bias;
            applyLodBias();
        }
        break;
    }
    case 14: setLighting(on); break;
    case 15: setCulling(on, frontClockwise); break;
    case 16: setCulling(cullFaces, !on); break;
    case 17: setRenderMode(value); break;
    case 18: setTextureFilter(true, on, anisotropy_); break;
    case 19: {
        const float wanted = std::min(static_cast<float>(value), maxAnisotropy);
        setTextureFilter(true, on, wanted);
        break;
    }
    case 20: case 21: case 22: stateFlagBytes_[id - 20] = static_cast<uint8_t>(value); break;
    case 23: setLocalViewer(on); break;
    case 24:
        if (twoSidedLighting != on) {
            twoSidedLighting = on;
            applyTwoSidedLighting();
        }
        break;
    case 25: setNormalize(on); break;
    case 26: setDither(on); break;
    case 27: setFillMode(value); break;
    case 28: setShadeModel(value); break;
    case 29: GRenderState::setFog(on); break;
    case 30: setGlobalAlpha(static_cast<float>(value) / 255.0f); break;
    case 42: setClipPlaneMask(code); break;
    case 49: clear((code & 1) != 0, (code & 2) != 0, (code & 4) != 0, (code & 8) != 0); break;
    case 50: setColorWriteMask(code); break;
    case 51: setStencilTest(on); break;
    case 52: setStencilFunc(value, stencilReference, stencilReadMask); break;
    case 53: setStencilFunc(stencilFunc, value, stencilReadMask); break;
    case 54: setStencilFunc(stencilFunc, stencilReference, code); break;
    case 55: setStencilOp(value, stencilDepthFail, stencilPass); break;
    case 56: setStencilOp(stencilFail, value, stencilPass); break;
    case 57: setStencilOp(stencilFail, stencilDepthFail, value); break;
    case 58: stencilWriteMask = code; break;
    case 60:
        if (value >= 1 && value <= 15 && value != alphaBlendSource)
            setBlendFuncSeparate(blendSource, blendDestination, value, alphaBlendDestination);
        break;
    case 61:
        if (value >= 1 && value <= 15 && value != alphaBlendDestination)
            setBlendFuncSeparate(blendSource, blendDestination, alphaBlendSource, value);
        break;
    case 62: setBlendOp(value); break;
    case 63:
        alphaBlendOp = value;
        setRenderState(D3DRS_BLENDOPALPHA, code);
        break;
    case 64: setBlendColor(blendColor); break;
    case 78:
        setDrawSilhouettes(on);
        silhouetteFlag_ = on;
        break;
    case 79: orthographicView_ = on; break;
    case 81:
        if (value < 1) {
            setSamplerStateAt(0, D3DSAMP_MAGFILTER, 1);
            setSamplerStateAt(0, D3DSAMP_MINFILTER, 1);
            setSamplerStateAt(0, D3DSAMP_MIPFILTER, 0);
        } else {
            setSamplerStateAt(0, D3DSAMP_MAGFILTER, magFilter_);
            setSamplerStateAt(0, D3DSAMP_MINFILTER, minFilter_);
            setSamplerStateAt(0, D3DSAMP_MIPFILTER, mipFilter_);
        }
        break;
    case 82: case 83: case 84: case 85: case 86: case 87:
        setSamplerStateAt(0, static_cast<D3DSAMPLERSTATETYPE>(D3DSAMP_MAGFILTER + (id - 82)), code);
        break;
    case 95:
        fogType_ = value;
        if ((caps_.RasterCaps & D3DPRASTERCAPS_FOGTABLE) != 0)
            setRenderState(D3DRS_FOGTABLEMODE, fog ? code : 0u);
        break;
    case 100: break;
    case 105: setScissorTest(value != 0); break;
    case 107:
        if (alphaToCoverage_)
            setRenderState(D3DRS_ADAPTIVETESS_Y, on ? 0x434F5441u : 0u);
        break;
    case 108:
        if (supersampledAlphaTest_)
            setRenderState(D3DRS_ADAPTIVETESS_Y, on ? 0x41415353u : 0u);
        break;
    case 109: break;
    default: return -1;
    }
    return 0;
}

bool GDX9RenderState::getAttribute(int32_t id, int32_t& value)
{
    auto flag = [](bool on) { return on ? 1 : 0; };
    switch (id) {
    case 0: value = flag(depthTest); break;
    case 1: value = flag(depthWrite); break;
    case 2: value = depthFunc; break;
    case 3: value = flag(alphaTest); break;
    case 4: value = alphaFunc; break;
    case 5: value = alphaReferenceByte; break;
    case 6: value = flag(blending); break;
    case 7: value = blendSource; break;
    case 8: value = blendDestination; break;
    case 10: value = depthBias; break;
    case 11: value = static_cast<int32_t>(lodBiasValue); break;
    case 14: value = flag(lighting); break;
    case 15: value = flag(cullFaces); break;
    case 16: value = flag(!frontClockwise); break;
    case 17: value = renderMode; break;
    case 19: value = static_cast<int32_t>(anisotropy_); break;
    case 20: case 21: case 22: value = stateFlagBytes_[id - 20]; break;
    case 23: value = flag(localViewer); break;
    case 24: value = flag(twoSidedLighting); break;
    case 25: value = flag(normalize); break;
    case 26: value = flag(dither); break;
    case 27: value = fillMode; break;
    case 28: value = shadeModel; break;
    case 29: value = flag(fog); break;
    case 30: value = static_cast<int32_t>(globalAlphaFactor); break;
    case 42: value = static_cast<int32_t>(clipPlaneMask); break;
    case 50: value = static_cast<int32_t>(colorWriteMask); break;
    case 51: value = flag(stencilTest); break;
    case 52: value = stencilFunc; break;
    case 53: value = stencilReference; break;
    case 54:
        value = static_cast<int32_t>(stencilReadMask);
        setStencilFunc(stencilFunc, stencilReference, stencilReadMask);
        break;
    case 55: value = stencilFail; break;
    case 56: value = stencilDepthFail; break;
    case 57: value = stencilPass; break;
    case 58: value = static_cast<int32_t>(stencilWriteMask); break;
    case 59: value = clearStencil; break;
    case 60: value = alphaBlendSource; break;
    case 61: value = alphaBlendDestination; break;
    case 62: value = blendOp; break;
    case 63: value = alphaBlendOp; break;
    case 78: value = (style(GDrawPass::silhouette).flags & kStyleDrawn) != 0 ? -1 : 0; break;
    case 79: value = flag(orthographicView_); break;
    case 95: value = fogType_; break;
    case 100: case 107: case 108: case 109: value = 0; break;
    case 105:
        value = flag(scissorTest);
        applyScissorTest();
        break;
    default: return false;
    }
    return true;
}

int32_t GDX9RenderState::setAttributeValue(int32_t id, const float* value)
{
    if (value == nullptr)
        return -1;
    const Point4<float> color{value[0], value[1], value[2], value[3]};
    switch (id) {
    case 5: setAlphaFunc(alphaFunc, value[0]); break;
    case 10: GRenderState::setDepthBias(static_cast<int32_t>(value[0])); break;
    case 11:
        if (value[0] != lodBiasValue) {
            lodBiasValue = value[0];
            applyLodBias();
        }
        break;
    case 30: setGlobalAlpha(value[0]); break;
    case 64: setBlendColor({color.x, color.y, color.z, 1.0f}); break;
    case 65: setDepthBiasPair(value[1], value[0]); break;
    case 69: case 70: case 71: case 72: case 73: case 74: {
        static constexpr GDrawPass kPasses[] = {GDrawPass::vertices, GDrawPass::normals, GDrawPass::edges,
                                                GDrawPass::silhouette, GDrawPass::faces, GDrawPass::boundingBoxes};
        this->color(kPasses[id - 69]) = color;
        break;
    }
    case 76: setDepthBiasPair(value[0], value[1]); break;
    case 88: setSamplerStateAt(0, D3DSAMP_BORDERCOLOR, packColorArgb(color.x, color.y, color.z, color.w)); break;
    case 91:
        fogStart_ = value[0];
        setRenderState(D3DRS_FOGSTART, floatBits(fogStart_));
        break;
    case 92:
        fogEnd_ = value[0];
        setRenderState(D3DRS_FOGEND, floatBits(fogEnd_));
        break;
    case 93:
        fogDensity_ = value[0];
        setRenderState(D3DRS_FOGDENSITY, floatBits(fogDensity_));
        break;
    case 94:
        fogColor_ = color;
        setRenderState(D3DRS_FOGCOLOR, packColorArgb(color.x, color.y, color.z, color.w));
        break;
    case 96: setClearColor({color.x, color.y, color.z, 1.0f}); break;
    case 97: setAmbient({color.x, color.y, color.z, 1.0f}); break;
    case 100: break;
    case 103:
        setViewport(static_cast<int32_t>(value[0]), static_cast<int32_t>(value[1]), static_cast<int32_t>(value[2]),
                    static_cast<int32_t>(value[3]));
        break;
    case 104:
        setScissorRect({static_cast<int32_t>(value[0]), static_cast<int32_t>(value[1]),
                        static_cast<int32_t>(value[2]), static_cast<int32_t>(value[3])});
        break;
    default: return setAttribute(id, static_cast<int32_t>(value[0]));
    }
    return 0;
}

bool GDX9RenderState::getAttributeValue(int32_t id, float* value)
{
    if (value == nullptr)
        return false;
    auto put = [value](const Point4<float>& c) {
        value[0] = c.x;
        value[1] = c.y;
        value[2] = c.z;
        value[3] = c.w;
    };
    switch (id) {
    case 5: value[0] = alphaReference; break;
    case 11: value[0] = lodBiasValue; break;
    case 30: value[0] = globalAlphaFactor; break;
    case 64: put(blendColor); break;
    case 69: case 70: case 71: case 72: case 73: case 74: {
        static constexpr GDrawPass kPasses[] = {GDrawPass::vertices, GDrawPass::normals, GDrawPass::edges,
                                                GDrawPass::silhouette, GDrawPass::faces, GDrawPass::boundingBoxes};
        put(color(kPasses[id - 69]));
        break;
    }
    case 91: value[0] = fogStart_; break;
    case 92: value[0] = fogEnd_; break;
    case 93: value[0] = fogDensity_; break;
    case 94: put(fogColor_); break;
    case 96: put(clearColor); break;
    case 97: put(ambient); break;
    case 100: break;
    default: return false;
    }
    return true;
}
