// The OpenGL render state's textures: texture stages through the combiner with its per-unit cache,
// sampling parameters, texture matrices, the texture list with its binding caches and release policies,
// and render-to-texture over framebuffer objects or pixel buffers.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/GString.h"
#include "device/opengl/GglRenderState.h"
#include "device/opengl/GglRttTexture.h"
#include "device/opengl/GglRttTextureFBO.h"
#include "device/opengl/GglRttTextureFBOEXT.h"
#include "device/opengl/GglTexture.h"
#include "media/image/GImageBuffer.h"
#include "platform/ddraw/DirectDraw.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GTextureParams.h"
#include "traversal/GTextureStageRecord.h"

namespace {

constexpr int32_t kStateColorOp = 1;
constexpr int32_t kStateColorArg1 = 2;
constexpr int32_t kStateColorArg2 = 3;
constexpr int32_t kStateAlphaOp = 4;
constexpr int32_t kStateAlphaArg1 = 5;
constexpr int32_t kStateAlphaArg2 = 6;
constexpr int32_t kStateColorArg0 = 26;
constexpr int32_t kStateAlphaArg0 = 27;

constexpr int32_t kOpDisable = 1;

// A purged persistent texture survives this many frames after its last use.
constexpr int32_t kPersistentFrames = 1000;

GglTexture* asGl(GTexture* texture)
{
    return static_cast<GglTexture*>(texture);
}

GglTexture* handleTexture(const GTextureHandle& handle)
{
    return asGl(handle.texture());
}

template <class Value>
void sendIfChanged(Value& cached, Value value, GglRenderState& state, GLenum name)
{
    if (cached == value)
        return;
    cached = value;
    if constexpr (std::is_same_v<Value, GLfloat>)
        state.glTexEnvf(GL_TEXTURE_ENV, name, value);
    else
        state.glTexEnvi(GL_TEXTURE_ENV, name, value);
}

// Direct3D texture address modes 0 to 7.
constexpr GLenum kAddressModes[] = {GL_REPEAT,          GL_REPEAT,           GL_MIRRORED_REPEAT, GL_CLAMP,
                                    GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE,   GL_MIRROR_CLAMP_EXT};

GLenum addressModeToGl(int32_t code)
{
    return code >= 0 && code < static_cast<int32_t>(std::size(kAddressModes)) ? kAddressModes[code] : GL_REPEAT;
}

// Rectangle textures take only the clamping modes; a repeat there is an invalid enum.
GLint wrapMode(GLenum target, bool repeat, GLenum clampMode)
{
    if (target == GL_TEXTURE_RECTANGLE_ARB)
        return clampMode == GL_CLAMP || clampMode == GL_CLAMP_TO_BORDER ? static_cast<GLint>(clampMode)
                                                                          : static_cast<GLint>(GL_CLAMP_TO_EDGE);
    return static_cast<GLint>(repeat ? GL_REPEAT : clampMode);
}

GLint addressMode(GLenum target, int32_t code)
{
    const GLenum mode = addressModeToGl(code);
    const bool clamps = mode == GL_CLAMP || mode == GL_CLAMP_TO_BORDER || mode == GL_CLAMP_TO_EDGE;
    return target == GL_TEXTURE_RECTANGLE_ARB && !clamps ? static_cast<GLint>(GL_CLAMP_TO_EDGE)
                                                         : static_cast<GLint>(mode);
}

void deleteTexture(GTexture* texture)
{
    std::unique_ptr<GTexture> owned(texture);
}

}  // namespace

// Texture stages.

GLenum GglRenderState::textureArgToGlSource(uint32_t argument)
{
    switch (argument & 0xF) {
    case 0:
        return GL_PRIMARY_COLOR;
    case 2:
        return GL_TEXTURE;
    case 3:
        return GL_CONSTANT;
    case 4:
        // The specular colour is added after the combiners and no combiner source names it; the lit
        // primary colour is the nearest source GL accepts.
        return GL_PRIMARY_COLOR;
    default:
        return GL_PREVIOUS;
    }
}

void GglRenderState::setTexEnvModeCached(GLenum mode)
{
    GLint& cached = texEnvCache[activeUnit].mode;
    if (cached == static_cast<GLint>(mode))
        return;
    setEnvMode(mode);
}

void GglRenderState::setEnvMode(GLenum mode)
{
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(mode));
    texEnvCache[activeUnit].mode = static_cast<GLint>(mode);
}

void GglRenderState::resetTextureStage()
{
    setTexEnvModeCached(textureOptions.defaultEnvMode);
}

void GglRenderState::setUnitTexturing(int32_t unit, bool on)
{
    if (unit < 0 || unit >= kUnits || unitTexturing[unit] == on)
        return;
    activateTextureUnit(unit);
    unitTexturing[unit] = on;
    enableCap(boundTargets[unit], on);
    if (on && unit >= textureUnitsInUse)
        textureUnitsInUse = unit + 1;
}

void GglRenderState::applyTexturing()
{
    const int32_t unit = activeUnit;
    enableCap(boundTargets[unit], unitTexturing[unit]);
    if (unitTexturing[unit] && unit >= textureUnitsInUse)
        textureUnitsInUse = unit + 1;
}

bool GglRenderState::setCombineOp(int32_t operation, bool alphaPart)
{
    GglTexEnvRecord& cache = texEnvCache[activeUnit];
    GLint& combine = alphaPart ? cache.combineAlpha : cache.combineRgb;
    GLfloat& scale = alphaPart ? cache.alphaScale : cache.rgbScale;
    const GLenum combineName = alphaPart ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    const GLenum scaleName = alphaPart ? GL_ALPHA_SCALE : GL_RGB_SCALE;
    GLint& source0 = alphaPart ? cache.sourceAlpha[0] : cache.sourceRgb[0];
    GLint& source2 = alphaPart ? cache.sourceAlpha[2] : cache.sourceRgb[2];
    GLint& operand2 = alphaPart ? cache.operandAlpha[2] : cache.operandRgb[2];
    const GLenum source0Name = alphaPart ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB;
    const GLenum source2Name = alphaPart ? GL_SOURCE2_ALPHA : GL_SOURCE2_RGB;
    const GLenum operand2Name = alphaPart ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB;

    auto combiner = [&](GLenum function, GLfloat factor) {
        // The combiner values take effect only in the combine mode.
        setTexEnvModeCached(GL_COMBINE);
        sendIfChanged(combine, static_cast<GLint>(function), *this, combineName);
        sendIfChanged(scale, factor, *this, scaleName);
    };
    auto interpolate = [&](GLenum thirdSource) {
        combiner(GL_INTERPOLATE, 1.0f);
        sendIfChanged(source2, static_cast<GLint>(thirdSource), *this, source2Name);
        sendIfChanged(operand2, static_cast<GLint>(GL_SRC_ALPHA), *this, operand2Name);
    };

    // Operations that are one combiner function and scale, and interpolations by a third source's alpha.
    struct Combiner {
        int32_t operation;
        GLenum function;
        GLfloat factor;
    };
    static constexpr Combiner kCombiners[] = {
        {2, GL_REPLACE, 1.0f},    {3, GL_REPLACE, 1.0f},   {4, GL_MODULATE, 1.0f},     {5, GL_MODULATE, 2.0f},
        {6, GL_MODULATE, 4.0f},   {7, GL_ADD, 1.0f},       {8, GL_ADD_SIGNED, 1.0f},   {9, GL_ADD_SIGNED, 2.0f},
        {10, GL_SUBTRACT, 1.0f},  {11, GL_ADD, 1.0f},      {25, GL_INTERPOLATE, 1.0f}, {26, GL_INTERPOLATE, 1.0f}};
    static constexpr std::pair<int32_t, GLenum> kInterpolations[] = {
        {12, GL_PRIMARY_COLOR}, {13, GL_TEXTURE}, {14, GL_CONSTANT}, {15, GL_TEXTURE}, {16, GL_PREVIOUS}};
    for (const Combiner& entry : kCombiners) {
        if (entry.operation != operation)
            continue;
        combiner(entry.function, entry.factor);
        // Select the first argument of the previous stage.
        if (operation == 3)
            sendIfChanged(source0, static_cast<GLint>(GL_PREVIOUS), *this, source0Name);
        return true;
    }
    for (const auto& [key, thirdSource] : kInterpolations) {
        if (key == operation) {
            interpolate(thirdSource);
            return true;
        }
    }
    switch (operation) {
    case kOpDisable:
        if (!alphaPart)
            setUnitTexturingOff();
        return true;
    case 22:
    case 23:
        if (hasEnvmapBumpmap) {
            setTexEnvModeCached(GL_COMBINE);
            sendIfChanged(cache.combineRgb, static_cast<GLint>(GL_BUMP_ENVMAP_ATI), *this, GL_COMBINE_RGB);
            glTexEnvi(GL_TEXTURE_ENV, GL_BUMP_TARGET_ATI, static_cast<GLint>(GL_TEXTURE0 + activeUnit + 1));
        }
        return true;
    case 24:
        if (hasTexEnvDot3) {
            // The core dot-product enumerant: the EXT one is refused by drivers without that extension.
            setTexEnvModeCached(GL_COMBINE);
            sendIfChanged(cache.combineRgb, static_cast<GLint>(GL_DOT3_RGBA), *this, GL_COMBINE_RGB);
            sendIfChanged(scale, 1.0f, *this, scaleName);
        }
        return true;
    default:
        return false;
    }
}

bool GglRenderState::applyTextureStageState(int32_t state, uint32_t value)
{
    if (!hasTexEnvCombine) {
        if (state == kStateColorOp && value == kOpDisable)
            return setCombineOp(kOpDisable, false);
        return false;
    }
    GglTexEnvRecord& cache = texEnvCache[activeUnit];
    const auto source = static_cast<GLint>(textureArgToGlSource(value));
    switch (state) {
    case kStateColorOp:
        return setCombineOp(static_cast<int32_t>(value), false);
    case kStateAlphaOp:
        return setCombineOp(static_cast<int32_t>(value), true);
    case kStateColorArg1:
    case kStateColorArg2: {
        const int32_t index = state - kStateColorArg1;
        GLenum operand = (value & 0x20) != 0 ? GL_SRC_ALPHA : GL_SRC_COLOR;
        if ((value & 0x10) != 0)
            operand = operand == GL_SRC_ALPHA ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
        sendIfChanged(cache.operandRgb[index], static_cast<GLint>(operand), *this,
                      static_cast<GLenum>(GL_OPERAND0_RGB + index));
        sendIfChanged(cache.sourceRgb[index], source, *this, static_cast<GLenum>(GL_SOURCE0_RGB + index));
        return true;
    }
    case kStateAlphaArg1:
        sendIfChanged(cache.sourceAlpha[0], source, *this, GL_SOURCE0_ALPHA);
        return true;
    case kStateAlphaArg2:
        sendIfChanged(cache.sourceAlpha[1], source, *this, GL_SOURCE1_ALPHA);
        return true;
    case kStateColorArg0:
        sendIfChanged(cache.sourceRgb[2], source, *this, GL_SOURCE2_RGB);
        return true;
    case kStateAlphaArg0:
        sendIfChanged(cache.sourceAlpha[2], source, *this, GL_SOURCE2_ALPHA);
        return true;
    default:
        return false;
    }
}

void GglRenderState::setTextureStageState(int32_t unit, int32_t state, uint32_t value)
{
    if (unit < 0 || unit >= kUnits)
        return;
    if (unit != activeUnit)
        activateTextureUnit(unit);
    applyTextureStageState(state, value);
}

void GglRenderState::setTextureStage(const GTextureStageRecord& stage)
{
    if (!hasTexEnvCombine) {
        setTexEnvModeCached(GL_MODULATE);
        return;
    }
    setTexEnvModeCached(GL_COMBINE);
    setTextureFactor({textureFactor.x, textureFactor.y, textureFactor.z}, textureFactor.w);
    applyTextureStageState(kStateColorArg1, static_cast<uint32_t>(stage.colorArg1));
    applyTextureStageState(kStateColorArg2, static_cast<uint32_t>(stage.colorArg2));
    applyTextureStageState(kStateAlphaArg1, static_cast<uint32_t>(stage.alphaArg1));
    applyTextureStageState(kStateAlphaArg2, static_cast<uint32_t>(stage.alphaArg2));
    setCombineOp(stage.alphaOp, true);
    if (stage.colorOp == kOpDisable)
        setUnitTexturingOff();
    else
        setCombineOp(stage.colorOp, false);
    if (stage.colorOp > GTextureStageRecord::kOpLastTwoArgument ||
        stage.alphaOp > GTextureStageRecord::kOpLastTwoArgument) {
        applyTextureStageState(kStateColorArg0, static_cast<uint32_t>(stage.colorArg0));
        applyTextureStageState(kStateAlphaArg0, static_cast<uint32_t>(stage.alphaArg0));
    }
    if (stage.isBumpOp() && hasEnvmapBumpmap && glTexBumpParameterfvATI != nullptr) {
        GLfloat matrix[4] = {stage.bumpMatrix[0], stage.bumpMatrix[1], stage.bumpMatrix[2], stage.bumpMatrix[3]};
        glTexBumpParameterfvATI(GL_BUMP_ROT_MATRIX_ATI, matrix);
    }
}

void GglRenderState::setTextureStageMode(int32_t mode, const GTextureStageRecord& stage)
{
    if (mode != GTextureStageRecord::kEnvNone && hasTexEnvCombine) {
        setTextureStage(stage);
        return;
    }
    switch (mode) {
    case GTextureStageRecord::kEnvDecal: setTexEnvModeCached(GL_DECAL); break;
    case GTextureStageRecord::kEnvBlend:
        setTexEnvModeCached(GL_BLEND);
        setTextureFactor({textureFactor.x, textureFactor.y, textureFactor.z}, textureFactor.w);
        break;
    case GTextureStageRecord::kEnvAdd: setTexEnvModeCached(hasTexEnvAdd ? GL_ADD : GL_MODULATE); break;
    default: setTexEnvModeCached(GL_MODULATE); break;
    }
}

void GglRenderState::setUnitTexturingOff()
{
    if (unitTexturing[activeUnit]) {
        glDisable(boundTargets[activeUnit]);
        unitTexturing[activeUnit] = false;
    }
}

void GglRenderState::setTextureFactor(const Point3<float>& color, float alpha)
{
    textureFactor = {color.x, color.y, color.z, alpha};
    GLfloat* cached = texEnvCache[activeUnit].color;
    cached[0] = color.x;
    cached[1] = color.y;
    cached[2] = color.z;
    cached[3] = alpha;
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, cached);
}

// Sampling.

uint32_t GglRenderState::textureCapFlags()
{
    return textureOptions.flags;
}

void GglRenderState::setTextureParamsDefaults(GTextureParams& params)
{
    params.setDefaults();
    params.maxAnisotropy = maxAnisotropy;
}

void GglRenderState::applyWrap(const GglTextureOptions& options, GLenum target)
{
    const int32_t unit = std::clamp(activeUnit, 0, GTextureOptions::kUnits - 1);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapMode(target, options.repeatS[unit], options.clampMode));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapMode(target, options.repeatT[unit], options.clampMode));
    glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, options.borderColor);
    // Without the extension its parameter is an invalid enum.
    if (hasAnisotropicFilter)
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, options.maxAnisotropy);
}

void GglRenderState::applyFilter(const GglTextureOptions& options, bool mipmapped, GLenum target)
{
    auto reduced = [](GLenum filter) -> GLenum {
        return filter == GL_LINEAR || filter == GL_LINEAR_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_LINEAR
                   ? GL_LINEAR
                   : GL_NEAREST;
    };
    const GLenum minFilter =
        mipmapped && target != GL_TEXTURE_RECTANGLE_ARB ? options.minFilter : reduced(options.minFilter);
    // Magnification never takes a mip-map filter.
    const GLenum magFilter = reduced(options.magFilter);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
}

void GglRenderState::applySamplerParams(const GTextureParams& params, bool mipmapped, GLenum target)
{
    const GLenum magFilter = params.magFilter >= 2 ? GL_LINEAR : GL_NEAREST;
    GLenum minFilter = params.minFilter >= 2 ? GL_LINEAR : GL_NEAREST;
    if (mipmapped && params.mipFilter == 1)
        minFilter = params.minFilter >= 2 ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mipmapped && params.mipFilter >= 2)
        minFilter = params.minFilter >= 2 ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    // Rectangle textures have no mip-maps to filter between.
    if (target == GL_TEXTURE_RECTANGLE_ARB)
        minFilter = params.minFilter >= 2 ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glTexParameteri(target, GL_TEXTURE_WRAP_S, addressMode(target, params.addressU));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, addressMode(target, params.addressV));
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP)
        glTexParameteri(target, GL_TEXTURE_WRAP_R, addressMode(target, params.addressW));
    if (hasAnisotropicFilter)
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, params.maxAnisotropy);
}

void GglRenderState::setTextureWrap(bool repeatS, bool repeatT)
{
    const GLenum target = boundTargets[activeUnit];
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapMode(target, repeatS, textureOptions.clampMode));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapMode(target, repeatT, textureOptions.clampMode));
}

void GglRenderState::setTextureFilter(bool linear, bool mipmap, float anisotropy)
{
    textureOptions.maxAnisotropy = std::min(anisotropy, maxAnisotropy);
    if (mipmap) {
        textureOptions.magFilter = GL_LINEAR;
        textureOptions.minFilter = linear ? trilinearMinFilter : nearestMipmap ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    } else {
        textureOptions.magFilter = textureOptions.minFilter = linear ? GL_LINEAR : GL_NEAREST;
    }
    applyTextureEnvironment();
    for (GTexture* entry = textureList; entry != nullptr; entry = entry->next) {
        GglTexture* texture = asGl(entry);
        if (!texture->isValid())
            continue;
        glBindTexture(texture->target, texture->glName);
        applyWrap(textureOptions, texture->target);
        applyFilter(textureOptions, texture->hasFlag(GglTexture::kMipmapped), texture->target);
    }
    boundTextures[activeUnit] = nullptr;
}

void GglRenderState::getTextureFilter(bool& linear, bool& mipmap, float& anisotropy)
{
    linear = textureOptions.magFilter > GL_NEAREST;
    mipmap = textureOptions.minFilter >= GL_NEAREST_MIPMAP_NEAREST;
    anisotropy = textureOptions.maxAnisotropy;
}

void GglRenderState::applyTextureEnvironment()
{
    applyWrap(textureOptions, GL_TEXTURE_2D);
    applyLodBias();
}

void GglRenderState::applyLodBias()
{
    if (hasLodBias)
        glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, lodBiasValue);
}

// Texture matrices.

void GglRenderState::setTextureMatrix(const Matrix& matrix, int32_t serial)
{
    if (matrix.kind == Matrix::kIdentity) {
        resetTextureMatrix();
        return;
    }
    GRenderState::setTextureMatrix(matrix, serial);
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(&matrix.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
}

void GglRenderState::resetTextureMatrix()
{
    const int32_t unit = unitIndex();
    if (vendorIsIntel) {
        static constexpr GLfloat kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(kIdentity);
    } else if (!unitTextureMatrixIdentity[unit]) {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    } else {
        return;
    }
    GRenderState::resetTextureMatrix();
    unitTextureMatrixIdentity[unit] = true;
    glMatrixMode(GL_MODELVIEW);
}

// Size limits.

void GglRenderState::setTextureSizeLimit(int32_t width, int32_t height)
{
    auto power = [](int32_t size, int32_t hardware) {
        int32_t p = 1;
        while (p <= size / 2)
            p <<= 1;
        return std::min(p, hardware);
    };
    textureOptions.maxWidth = power(width, textureOptions.hardwareMaxWidth);
    textureOptions.maxHeight = power(height, textureOptions.hardwareMaxHeight);
    textureCaps.limitWidth = textureOptions.maxWidth;
    textureCaps.limitHeight = textureOptions.maxHeight;
}

void GglRenderState::getTextureSizeLimit(int32_t& width, int32_t& height)
{
    width = textureOptions.maxWidth;
    height = textureOptions.maxHeight;
}

void GglRenderState::maxTextureSize(int32_t& width, int32_t& height)
{
    width = textureOptions.hardwareMaxWidth;
    height = textureOptions.hardwareMaxHeight;
}

void GglRenderState::roundTextureSize(int32_t& width, int32_t& height, int32_t threshold)
{
    powerOfTwoTextureSize(textureOptions.minWidth, textureOptions.minHeight, textureOptions.maxWidth,
                          textureOptions.maxHeight, textureOptions.squareOnly, threshold, width, height);
}

void GglRenderState::clampTextureSize(int32_t& width, int32_t& height, uint32_t flags)
{
    const int32_t threshold = (flags & GglTexture::kCreateThreshold512) != 0   ? 512
                              : (flags & GglTexture::kCreateThreshold256) != 0 ? 256
                                                                               : textureOptions.threshold;
    roundTextureSize(width, height, threshold);
}

void GglRenderState::fitTextureSize(int32_t& width, int32_t& height, int32_t threshold)
{
    if (textureOptions.powerOfTwo) {
        roundTextureSize(width, height, threshold);
        return;
    }
    width = std::clamp(width, std::max(textureOptions.minWidth, 1), std::max(textureOptions.maxWidth, 1));
    height = std::clamp(height, std::max(textureOptions.minHeight, 1), std::max(textureOptions.maxHeight, 1));
}

int32_t GglRenderState::chooseSurfacePixelFormat(const DDPIXELFORMAT& wanted, DDPIXELFORMAT& chosen)
{
    // 24- and 32-bit RGB upload as they stand (BGR and BGRA); anything else becomes 32-bit RGB.
    const bool rgb = (wanted.dwFlags & DDPF_RGB) != 0 && (wanted.dwFlags & DDPF_FOURCC) == 0;
    if (rgb && (wanted.dwRGBBitCount == 24 || wanted.dwRGBBitCount == 32) && wanted.dwRBitMask == 0xFF0000 &&
        wanted.dwGBitMask == 0xFF00 && wanted.dwBBitMask == 0xFF) {
        chosen = wanted;
        chosen.dwSize = sizeof(DDPIXELFORMAT);
        return 0;
    }
    chosen = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    return 0;
}

// Binding.

int32_t GglRenderState::bindTexture(GglTexture* texture)
{
    const int32_t unit = activeUnit;
    if (boundTextures[unit] == texture)
        return unit;
    if (texture != nullptr) {
        if (unitTexturing[unit] && boundTargets[unit] != texture->target) {
            glDisable(boundTargets[unit]);
            unitTexturing[unit] = false;
        }
        glBindTexture(texture->target, texture->glName);
        texture->flags |= GglTexture::kBound;
        texture->lastUsedFrame = frameNumber;
        boundTargets[unit] = texture->target;
    } else if (unitTexturing[unit]) {
        glDisable(boundTargets[unit]);
        unitTexturing[unit] = false;
    }
    boundTextures[unit] = texture;
    return unit;
}

void GglRenderState::disableOtherTarget(GLenum target)
{
    const int32_t unit = activeUnit;
    if (unitTexturing[unit] && boundTargets[unit] != target) {
        glDisable(boundTargets[unit]);
        unitTexturing[unit] = false;
    }
}

void GglRenderState::applyTextureParams(GTextureHandle& handle, const GTextureParams& params)
{
    GglTexture* texture = handleTexture(handle);
    if (texture == nullptr || !texture->isValid())
        return;
    bindTexture(texture);
    applySamplerParams(params, texture->hasFlag(GglTexture::kMipmapped), texture->target);
}

bool GglRenderState::bindTexture(GTextureHandle& handle)
{
    if (!handle.isValid())
        return false;
    bindTexture(handleTexture(handle));
    return true;
}

void GglRenderState::unbindTexture()
{
    bindTexture(static_cast<GglTexture*>(nullptr));
}

bool GglRenderState::checkTexture(GTextureHandle& handle)
{
    const GglTexture* texture = handleTexture(handle);
    if (texture != nullptr && !texture->isValid() && texture->hasFlag(GglTexture::kReleasedForReload) &&
        !texture->hasFlag(GglTexture::kLoadFailed))
        handle.release();
    return false;
}

GTextureHandle& GglRenderState::boundTexture(GTextureHandle& handle, int32_t unit)
{
    handle.assign(unit >= 0 && unit < kUnits ? boundTextures[unit] : nullptr);
    return handle;
}

// Creation.

GglTexture* GglRenderState::adoptTexture(std::unique_ptr<GglTexture> texture, GTextureHandle& handle)
{
    GglTexture* raw = texture.release();
    raw->owner = this;
    raw->previous = nullptr;
    raw->next = textureList;
    if (textureList != nullptr)
        textureList->previous = raw;
    textureList = raw;
    handle.assign(raw);
    return raw;
}

GglTexture* GglRenderState::textureForFill(GTextureHandle& handle, uint32_t& creation)
{
    if (GglTexture* texture = handleTexture(handle))
        return texture;
    creation |= GglTexture::kCreateNewObject;
    return adoptTexture(std::make_unique<GglTexture>(), handle);
}

bool GglRenderState::createTexture(GTextureHandle& handle, GImageBuffer* image, uint32_t flags, int32_t)
{
    if (image == nullptr)
        return false;
    GglTexture* texture = textureForFill(handle, flags);
    if (!texture->createFromImage(*this, *image, flags)) {
        bindTexture(static_cast<GglTexture*>(nullptr));
        return false;
    }
    bindTexture(texture);
    return true;
}

bool GglRenderState::createTextureFromData(GTextureHandle& handle, int32_t width, int32_t height, int32_t format,
                                           int32_t bytesPerPixel, const void* pixels, uint32_t flags, int32_t)
{
    if (bytesPerPixel < 1)
        bytesPerPixel = bytesPerPixelOfFormat(format);
    GglTexture* texture = textureForFill(handle, flags);
    if (!texture->createFromPixels(*this, format, width, height, bytesPerPixel, pixels, flags)) {
        bindTexture(static_cast<GglTexture*>(nullptr));
        return false;
    }
    bindTexture(texture);
    return true;
}

bool GglRenderState::createBlankTexture(GTextureHandle& handle, int32_t format, int32_t width, int32_t height,
                                        uint32_t flags)
{
    GglTexture* texture = textureForFill(handle, flags);
    return texture->createFromPixels(*this, format, width, height, 4, nullptr, flags);
}

bool GglRenderState::loadTexture(GTextureHandle& handle, const wchar_t* url, const wchar_t* localFile,
                                 int32_t fileType, int32_t forceReload, GImageBuffer* image, uint32_t key, int32_t)
{
    handle.release();
    const bool named = url != nullptr && url[0] != 0;
    GglTexture* candidate = nullptr;
    for (GTexture* entry = textureList; entry != nullptr; entry = entry->next) {
        GglTexture* texture = asGl(entry);
        const bool sameName = named && texture->name.equalsText(url);
        if (sameName && texture->creationFlags == key) {
            if (texture->isValid()) {
                handle.assign(texture);
                if (forceReload != 0 &&
                    !texture->loadFile(*this, url, fileType, localFile, image, key, nullptr)) {
                    bindTexture(static_cast<GglTexture*>(nullptr));
                    return false;
                }
                bindTexture(texture);
                return true;
            }
            texture->flags |= GglTexture::kPersistent;
            candidate = texture;
            break;
        }
        if (sameName)
            continue;
        // Render targets stay what they were made as.
        if (texture->refCount == 0 && texture->renderKind() == GglTexture::RenderKind::none &&
            (!texture->isValid() || !texture->hasFlag(GglTexture::kPersistent)))
            candidate = texture;
    }
    GglTexture* texture = candidate;
    if (texture != nullptr)
        handle.assign(texture);
    else
        texture = adoptTexture(std::make_unique<GglTexture>(), handle);
    if (!texture->loadFile(*this, url, fileType, localFile, image, key, nullptr)) {
        bindTexture(static_cast<GglTexture*>(nullptr));
        return false;
    }
    bindTexture(texture);
    return true;
}

bool GglRenderState::findTexture(GTextureHandle& handle, const wchar_t* localFile, int32_t key)
{
    for (GTexture* entry = textureList; entry != nullptr; entry = entry->next) {
        GglTexture* texture = asGl(entry);
        if (texture->creationFlags != static_cast<uint32_t>(key) || localFile == nullptr ||
            !texture->secondName.equalsText(localFile))
            continue;
        if (texture->isValid()) {
            handle.assign(texture);
            return true;
        }
        texture->flags |= GglTexture::kPersistent;
    }
    return false;
}

bool GglRenderState::wrapTexture(GTextureHandle& handle, GLuint name, GLenum target, uint32_t flags)
{
    auto owned = std::make_unique<GglTexture>();
    owned->glName = name;
    owned->target = target;
    owned->flags &= ~(GglTexture::kReleasedForReload | GglTexture::kHasAlpha | GglTexture::kMipmapped |
                      GTexture::kPadded | GTexture::kUpsideDown | GTexture::kInvalid);
    if ((flags & GglTexture::kCreateMipmaps) != 0)
        owned->flags |= GglTexture::kMipmapped;
    owned->creationFlags = flags;
    switch (target) {
    case GL_TEXTURE_1D: owned->textureKind = GglTexture::kKind1D; break;
    case GL_TEXTURE_3D: owned->textureKind = GglTexture::kKind3D; break;
    case GL_TEXTURE_RECTANGLE_ARB: owned->textureKind = GglTexture::kKindRectangle; break;
    case GL_TEXTURE_CUBE_MAP: owned->textureKind = GglTexture::kKindCube; break;
    default: owned->textureKind = GTexture::kKind2D; break;
    }
    GglTexture* texture = adoptTexture(std::move(owned), handle);
    bindTexture(texture);
    GLint width = -1;
    GLint height = -1;
    // A cube map's size is that of its faces.
    const GLenum levelTarget = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target;
    glGetTexLevelParameteriv(levelTarget, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(levelTarget, 0, GL_TEXTURE_HEIGHT, &height);
    if (width == -1)
        width = 640;
    if (height == -1)
        height = 480;
    texture->allocatedWidth = texture->usedWidth = static_cast<int16_t>(std::clamp<GLint>(width, 0, INT16_MAX));
    texture->allocatedHeight = texture->usedHeight = static_cast<int16_t>(std::clamp<GLint>(height, 0, INT16_MAX));
    applyWrap(textureOptions, target);
    applyFilter(textureOptions, texture->hasFlag(GglTexture::kMipmapped), target);
    return name != 0;
}

bool GglRenderState::createTextureFromRecord(const GTextureDescription& description)
{
    if (description.handle == nullptr)
        return false;
    return wrapTexture(*description.handle, description.name, description.target, description.flags);
}

bool GglRenderState::createRenderTargetTexture(GTextureHandle& handle, int32_t, int32_t, uint32_t flags)
{
    GglTexture* texture = adoptTexture(std::make_unique<GglTexture>(), handle);
    if (!texture->setKind(*this, GglTexture::kKindCube))
        return false;
    texture->generateName(*this);
    const bool mipmaps = (flags & GglTexture::kCreateNoMipmaps) == 0 &&
                         (textureOptions.needsMipmaps() || (flags & GglTexture::kCreateMipmaps) != 0);
    texture->setFlag(GglTexture::kMipmapped, mipmaps);
    texture->creationFlags = flags;
    bindTexture(texture);
    applyFilter(textureOptions, mipmaps, texture->target);
    return true;
}

int32_t GglRenderState::copyTexture(GTextureHandle& source, GTextureHandle& destination, int32_t face, int32_t,
                                    int32_t, int32_t)
{
    GglTexture* from = handleTexture(source);
    GglTexture* cube = handleTexture(destination);
    if (from == nullptr || cube == nullptr || !from->isValid() || !cube->isValid() || face < 0 || face > 5)
        return 0;
    const int32_t width = from->allocatedWidth;
    const int32_t height = from->allocatedHeight;
    if (width < 1 || height < 1)
        return 0;
    const int32_t bytes = from->hasFlag(GglTexture::kHasAlpha) ? 4 : 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bytes);
    bindTexture(from);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(from->target, 0, bytes == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    bindTexture(cube);
    glEnable(GL_TEXTURE_CUBE_MAP);
    const auto faceTarget = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(faceTarget, 0, bytes, width, height, 0, bytes == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(faceTarget, 0, 0, 0, width, height, bytes == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                    pixels.data());
    // GL builds a cube's mip-maps only once all six faces have the same size.
    bool complete = true;
    for (GLenum other = 0; other < 6 && complete; ++other) {
        GLint otherWidth = 0;
        GLint otherHeight = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X + other, 0, GL_TEXTURE_WIDTH, &otherWidth);
        glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X + other, 0, GL_TEXTURE_HEIGHT, &otherHeight);
        complete = otherWidth == width && otherHeight == height;
    }
    if (complete && cube->hasFlag(GglTexture::kMipmapped) && glGenerateMipmap != nullptr)
        glGenerateMipmap(cube->target);
    bindTexture(static_cast<GglTexture*>(nullptr));
    glDisable(GL_TEXTURE_CUBE_MAP);
    return 1;
}

// Release policies.

int32_t GglRenderState::releaseAllTextures(bool mark)
{
    for (GTexture* entry = textureList; entry != nullptr; entry = entry->next) {
        GglTexture* texture = asGl(entry);
        if ((texture->creationFlags & GglTexture::kCreatePersistent) != 0)
            continue;
        texture->releaseDevice(*this);
        if (mark)
            texture->flags |= GglTexture::kReleasedForReload;
    }
    clearBoundTextures();
    return 0;
}

bool GglRenderState::releaseSomeTextures(int32_t count)
{
    int32_t released = 0;
    bool any = false;
    for (GTexture* entry = textureList; entry != nullptr; entry = entry->next) {
        GglTexture* texture = asGl(entry);
        const bool bound = texture->hasFlag(GglTexture::kBound);
        texture->flags &= ~GglTexture::kBound;
        if (bound || !texture->isValid())
            continue;
        texture->releaseDevice(*this);
        any = true;
        if (++released > count)
            break;
    }
    clearBoundTextures();
    return any;
}

bool GglRenderState::releaseOldTextures(int32_t age, int32_t count)
{
    return releaseTexturesWhere(count, [&](const GglTexture& texture) {
        return !texture.hasFlag(GglTexture::kBound) || frameNumber - texture.lastUsedFrame >= age;
    });
}

bool GglRenderState::releaseOversizedTextures(int32_t count)
{
    return releaseTexturesWhere(count, [&](const GglTexture& texture) {
        return texture.allocatedWidth > textureOptions.maxWidth || texture.allocatedHeight > textureOptions.maxHeight;
    });
}

bool GglRenderState::releaseTexturesWhere(int32_t count, const std::function<bool(const GglTexture&)>& chosen)
{
    int32_t released = 0;
    bool any = false;
    for (GTexture* entry = textureList; entry != nullptr; entry = entry->next) {
        GglTexture* texture = asGl(entry);
        if (!chosen(*texture))
            continue;
        const bool counted = texture->isValid() && texture->hasFlag(GglTexture::kReloadable);
        if (texture->isValid()) {
            texture->releaseDevice(*this);
            any = true;
        }
        if (counted && ++released > count)
            break;
    }
    clearBoundTextures();
    return any;
}

void GglRenderState::largestTextureSize(int32_t& width, int32_t& height, int32_t& count)
{
    count = 0;
    for (GTexture* entry = textureList; entry != nullptr; entry = entry->next) {
        if (!entry->isValid())
            continue;
        width = std::max<int32_t>(width, entry->allocatedWidth);
        height = std::max<int32_t>(height, entry->allocatedHeight);
        ++count;
    }
}

bool GglRenderState::purgeTextures()
{
    bool freed = false;
    GTexture* entry = textureList;
    while (entry != nullptr) {
        GglTexture* texture = asGl(entry);
        entry = entry->next;
        if (texture->refCount > 0)
            continue;
        const bool reloadable = texture->isValid() && texture->hasFlag(GglTexture::kReloadable);
        if (reloadable && texture->hasFlag(GglTexture::kPersistent) &&
            frameNumber - texture->lastUsedFrame < kPersistentFrames)
            continue;
        if (reloadable && !texture->hasFlag(GglTexture::kPersistent))
            freed = true;
        if (texture->previous != nullptr)
            texture->previous->next = texture->next;
        else
            textureList = texture->next;
        if (texture->next != nullptr)
            texture->next->previous = texture->previous;
        for (GTexture*& bound : boundTextures) {
            if (bound == texture)
                bound = nullptr;
        }
        texture->releaseDevice(*this);
        deleteTexture(texture);
    }
    return freed;
}

bool GglRenderState::makeRoomForTexture(const GTexture* texture)
{
    if (purgeTextures())
        return true;
    int32_t width = texture != nullptr ? texture->allocatedWidth : 0;
    int32_t height = texture != nullptr ? texture->allocatedHeight : 0;
    int32_t count = 0;
    largestTextureSize(width, height, count);
    if (releaseOversizedTextures(2))
        return true;
    if (!mayShrinkTextures)
        return false;
    if (width <= textureOptions.minWidth && height <= textureOptions.minHeight)
        return false;
    const int32_t half = std::max(width, height) / 2;
    setTextureSizeLimit(half, half);
    return releaseOversizedTextures(1);
}

int32_t GglRenderState::deleteAllTextures()
{
    while (textureList != nullptr) {
        GglTexture* texture = asGl(textureList);
        textureList = texture->next;
        if (openglComplete)
            texture->releaseDevice(*this);
        deleteTexture(texture);
    }
    clearBoundTextures();
    return 0;
}

int32_t GglRenderState::clearBoundTextures()
{
    std::fill(std::begin(boundTextures), std::end(boundTextures), nullptr);
    return 0;
}

// Render targets.

namespace {

int32_t alphaBitsOfColorFormat(int32_t format)
{
    switch (format) {
    case 10: case 15: case 21: case 28: case 29: case 40: case 51:
        return 8;
    case 25:
        return 1;
    case 26: case 52:
        return 4;
    case 31:
        return 2;
    default:
        return 0;
    }
}

int32_t depthBitsOfDepthFormat(int32_t format)
{
    switch (format) {
    case 70: case 80:
        return 16;
    case 71:
        return 32;
    case 73:
        return 15;
    case 75: case 77: case 79:
        return 24;
    default:
        return 0;
    }
}

}  // namespace

int32_t GglRenderState::createPixelBufferTarget(GTextureHandle& handle, const GRenderTargetDescription& description,
                                                int32_t width, int32_t height, uint32_t flags)
{
    constexpr uint32_t kRound = 0x10000;
    constexpr uint32_t kRectangle = 0x20000;
    constexpr uint32_t kFloat = 0x400000;
    if (description.kind != GRenderTargetDescription::kKindRectangle || !hasRenderTextureRectangle)
        flags &= ~kRectangle;
    if (!hasRenderDepthTexture)
        flags &= ~GglTexture::kCreateDepthTexture;
    auto* texture = static_cast<GglRttTexture*>(adoptTexture(std::make_unique<GglRttTexture>(*this), handle));
    if ((flags & kRound) != 0 && (flags & kRectangle) == 0)
        roundTextureSize(width, height, 16);
    if (!hasPbuffer)
        return -1;
    const int32_t alphaBits = alphaBitsOfColorFormat(description.colorFormat);
    const int32_t depthBits = depthBitsOfDepthFormat(description.depthFormat);
    const int32_t stencilBits = GglRttTextureFBO::stencilBitsOfDepthFormat(description.depthFormat);
    PBufferEx& buffer = texture->pixelBuffer;
    // Without render-to-texture the image is copied, and a buffer that asks to bind as a texture is refused.
    const uint32_t bufferFlags =
        hasRenderTexture ? flags : flags & ~(PBuffer::kTexture | PBuffer::kMipmap | PBuffer::kRectangle);
    int32_t result = buffer.create(width, height, bufferFlags, alphaBits, depthBits, stencilBits, true, false);
    if (result != 1) {
        buffer.release();
        result = buffer.create(width, height, bufferFlags & ~kFloat, 0, std::min(depthBits, 16), 0, true, false);
    }
    texture->copyMode = !hasRenderTexture;
    if (result != 1)
        return result;

    // What the buffer's format has, not what was asked: a shared context draws with the window's format.
    int bits[2] = {0, 0};
    if (wglGetPixelFormatAttribivARB != nullptr) {
        const int attributes[2] = {WGL_ALPHA_BITS_ARB, WGL_DEPTH_BITS_ARB};
        wglGetPixelFormatAttribivARB(buffer.dc, buffer.pixelFormat, 0, 2, attributes, bits);
    }
    texture->hasDepth = bits[1] > 0;
    texture->bufferWidth = buffer.width;
    texture->bufferHeight = buffer.height;
    texture->bufferTarget = buffer.textureTarget;
    texture->bufferMipmapped = buffer.mipmapped;
    texture->target = buffer.textureTarget;
    texture->allocatedWidth = texture->usedWidth = static_cast<int16_t>(std::min(buffer.width, int32_t{INT16_MAX}));
    texture->allocatedHeight = texture->usedHeight =
        static_cast<int16_t>(std::min(buffer.height, int32_t{INT16_MAX}));
    texture->setFlag(GglTexture::kMipmapped, buffer.mipmapped);
    texture->setAlpha(alphaBits > 0 && bits[0] > 0);
    texture->flags |= GTexture::kUpsideDown;
    texture->flags &= ~GTexture::kPadded;
    texture->creationFlags = flags;
    texture->textureKind = static_cast<int16_t>(description.kind);
    texture->generateName(*this);
    bindTexture(texture);
    const bool depthTexture = description.kind == GRenderTargetDescription::kKindDepth;
    if (texture->copyMode)
        glTexImage2D(texture->target, 0, depthTexture ? GL_DEPTH_COMPONENT24 : GL_RGB, buffer.width, buffer.height, 0,
                     depthTexture ? GL_DEPTH_COMPONENT : GL_RGB, GL_FLOAT, nullptr);
    if (buffer.mipmapped && hasGenerateMipmap)
        glTexParameteri(texture->target, GL_GENERATE_MIPMAP_SGIS, 1);
    applyFilter(textureOptions, buffer.mipmapped, texture->target);
    glTexParameteri(texture->target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(texture->target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if ((flags & GglTexture::kCreateDepthTexture) != 0) {
        glTexParameteri(texture->target, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
        glTexParameteri(texture->target, GL_TEXTURE_COMPARE_FUNC_ARB, GL_LEQUAL);
    }
    texture->flags &= ~GTexture::kInvalid;
    return 1;
}

int32_t GglRenderState::createRenderTarget(const GRenderTargetDescription& description)
{
    if (description.handle == nullptr)
        return -1;
    const int32_t width = description.width < 1 ? viewportWidth : description.width;
    const int32_t height = description.height < 1 ? viewportHeight : description.height;
    if (width < 1 || height < 1)
        return -1;
    uint32_t flags = description.flags | 0x90008u;
    if (description.depthFormat >= 71)
        flags |= GglRttTextureFBO::kCreateDepthRenderbuffer;
    if ((description.kind == GRenderTargetDescription::kKindDepth || description.colorFormat > 70) &&
        hasRenderDepthTexture)
        flags |= GglTexture::kCreateDepthTexture;
    if (description.kind == GRenderTargetDescription::kKindCube)
        flags |= GglTexture::kCreateNoAutoMipmaps;

    GTextureHandle& handle = *description.handle;
    if (!hasFramebufferObject && !hasFramebufferObjectExt)
        return createPixelBufferTarget(handle, description, width, height, flags);
    std::unique_ptr<GglRttTextureFBO> owned;
    if (hasFramebufferObject)
        owned = std::make_unique<GglRttTextureFBO>();
    else
        owned = std::make_unique<GglRttTextureFBOEXT>();
    auto* texture = static_cast<GglRttTextureFBO*>(adoptTexture(std::move(owned), handle));
    texture->generateName(*this);
    const int32_t result = texture->create(*this, description.kind, description.colorFormat,
                                           description.depthFormat, width, height, flags);
    if (result != 1)
        return result;
    texture->pixelFormat = description.colorFormat;
    texture->flags |= GTexture::kUpsideDown;
    texture->flags &= ~GTexture::kPadded;
    texture->textureKind = static_cast<int16_t>(description.kind);
    texture->creationFlags = flags;
    return 1;
}

int32_t GglRenderState::setRenderTargets(GRenderTargets& targets)
{
    GglTexture* texture = targets.target != nullptr ? handleTexture(*targets.target) : nullptr;
    if (texture == nullptr || texture->renderKind() == GglTexture::RenderKind::none)
        return 0;
    if (texture->renderKind() == GglTexture::RenderKind::pixelBuffer)
        return beginPixelBufferRender(*static_cast<GglRttTexture*>(texture), targets);
    auto* target = static_cast<GglRttTextureFBO*>(texture);
    setTextureUnitsInUse(0);
    unbindFromUnits(target);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    targets.savedFramebuffer = static_cast<uint32_t>(previous);
    target->bindFramebuffer(*this);
    attachFurtherTargets(*target, targets);
    renderTargetHasDepth = target->hasRenderbuffer() || targets.depthAttached;
    return 1;
}

void GglRenderState::unbindFromUnits(GglTexture* texture)
{
    for (int32_t unit = 0; unit < kUnits; ++unit) {
        if (boundTextures[unit] != texture)
            continue;
        activateTextureUnit(unit);
        if (unitTexturing[unit]) {
            glDisable(texture->target);
            unitTexturing[unit] = false;
        }
        boundTextures[unit] = nullptr;
        glBindTexture(texture->target, 0);
    }
    activateTextureUnit(0);
}

GglTexture* GglRenderState::attachableTarget(GTextureHandle* handle, const GglTexture& first, bool depth)
{
    GglTexture* texture = handle != nullptr ? handleTexture(*handle) : nullptr;
    if (texture == nullptr || texture == &first || !texture->isValid() || texture->glName == 0 ||
        texture->target != GL_TEXTURE_2D || texture->allocatedWidth != first.allocatedWidth ||
        texture->allocatedHeight != first.allocatedHeight ||
        ((texture->creationFlags & GglTexture::kCreateDepthTexture) != 0) != depth)
        return nullptr;
    return texture;
}

void GglRenderState::attachFurtherTargets(GglRttTextureFBO& first, GRenderTargets& targets)
{
    targets.attachedColorTargets = 1;
    targets.depthAttached = false;
    const int32_t limit = std::min(renderTargetLimit(), GRenderTargets::kMaxColorTargets);
    const int32_t wanted = std::clamp(targets.moreTargetCount, 0, GRenderTargets::kMaxColorTargets - 1);
    GLenum buffers[GRenderTargets::kMaxColorTargets] = {GL_COLOR_ATTACHMENT0};
    int32_t count = 1;
    for (int32_t i = 0; i < wanted && count < limit; ++i) {
        GglTexture* extra = attachableTarget(targets.moreTargets[i], first, false);
        if (extra == nullptr)
            continue;
        unbindFromUnits(extra);
        first.attachColorTexture(*this, count, extra->glName);
        buffers[count] = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + count);
        ++count;
    }
    GglTexture* depth = attachableTarget(targets.depthTarget, first, true);
    if (depth != nullptr) {
        unbindFromUnits(depth);
        first.attachDepthTexture(*this, depth->glName);
    }
    if (count == 1 && depth == nullptr)
        return;
    if (count > 1)
        glDrawBuffersARB(count, buffers);
    targets.attachedColorTargets = count;
    targets.depthAttached = depth != nullptr;
    // A combination the device refuses draws into the first target alone.
    if (!first.isComplete(*this))
        detachFurtherTargets(first, targets);
}

void GglRenderState::detachFurtherTargets(GglRttTextureFBO& first, GRenderTargets& targets)
{
    for (int32_t index = 1; index < targets.attachedColorTargets; ++index)
        first.attachColorTexture(*this, index, 0);
    if (targets.attachedColorTargets > 1)
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    if (targets.depthAttached)
        first.attachDepthTexture(*this, 0);
    targets.attachedColorTargets = 1;
    targets.depthAttached = false;
}

int32_t GglRenderState::renderTargetLimit()
{
    return maxRenderTargets;
}

int32_t GglRenderState::restoreRenderTargets(GRenderTargets& targets)
{
    GglTexture* texture = targets.target != nullptr ? handleTexture(*targets.target) : nullptr;
    if (texture == nullptr || texture->renderKind() == GglTexture::RenderKind::none)
        return 0;
    if (texture->renderKind() == GglTexture::RenderKind::pixelBuffer)
        return endPixelBufferRender(*static_cast<GglRttTexture*>(texture), targets);
    auto* target = static_cast<GglRttTextureFBO*>(texture);
    const int32_t attached = targets.attachedColorTargets;
    detachFurtherTargets(*target, targets);
    target->unbindFramebuffer(*this);
    if (targets.savedFramebuffer != 0 && glBindFramebuffer != nullptr)
        glBindFramebuffer(GL_FRAMEBUFFER, targets.savedFramebuffer);
    auto mipmaps = [this](GglTexture* drawn) {
        if (drawn == nullptr || !drawn->hasFlag(GglTexture::kMipmapped))
            return;
        bindTexture(drawn);
        if (hasFramebufferObjectExt && glGenerateMipmapEXT != nullptr)
            glGenerateMipmapEXT(drawn->target);
        else if (glGenerateMipmap != nullptr)
            glGenerateMipmap(drawn->target);
    };
    mipmaps(target);
    for (int32_t i = 0; i + 1 < attached && i < GRenderTargets::kMaxColorTargets - 1; ++i)
        mipmaps(attachableTarget(targets.moreTargets[i], *target, false));
    return 0;
}

int32_t GglRenderState::beginPixelBufferRender(GglRttTexture& texture, GRenderTargets& targets)
{
    texture.releaseBinding(*this);
    PBufferEx& buffer = texture.pixelBuffer;
    texture.restoreIfLost();
    if (!buffer.shareCurrentContext) {
        setTextureUnitsInUse(0);
        clearBoundTextures();
    }
    targets.savedRenderContext = wglGetCurrentContext != nullptr ? wglGetCurrentContext() : nullptr;
    targets.savedDeviceContext = wglGetCurrentDC != nullptr ? wglGetCurrentDC() : nullptr;
    const bool current = buffer.makeCurrent();
    renderTargetHasDepth = texture.hasDepth;
    if (!buffer.shareCurrentContext) {
        setTextureUnitsInUse(0);
        clearBoundTextures();
        applyFrameState();
    }
    glDrawBuffer(GL_FRONT);
    glReadBuffer(GL_FRONT);
    return current ? 1 : 0;
}

int32_t GglRenderState::endPixelBufferRender(GglRttTexture& texture, GRenderTargets& targets)
{
    PBufferEx& buffer = texture.pixelBuffer;
    const int32_t unit = activeUnit;
    disableOtherTarget(texture.target);
    boundTextures[unit] = &texture;
    boundTargets[unit] = texture.target;
    if (unit >= textureUnitsInUse)
        textureUnitsInUse = unit + 1;
    auto restoreContexts = [&] {
        if (targets.savedRenderContext != nullptr)
            wglMakeCurrent(static_cast<HDC>(targets.savedDeviceContext),
                           static_cast<HGLRC>(targets.savedRenderContext));
        targets.savedDeviceContext = nullptr;
        targets.savedRenderContext = nullptr;
    };
    if (texture.copyMode || !hasRenderTexture || wglBindTexImageARB == nullptr) {
        texture.bind(*this);
        glReadBuffer(GL_FRONT);
        // The numeric component counts are refused by glCopyTexImage2D; GL_RGBA is the four-component format.
        glCopyTexImage2D(texture.target, 0, GL_RGBA, 0, 0, buffer.width, buffer.height, 0);
        restoreContexts();
    } else {
        restoreContexts();
        texture.bind(*this);
        glEnable(texture.target);
        if (wglBindTexImageARB(buffer.handle, WGL_FRONT_LEFT_ARB) != 0) {
            texture.boundName = texture.glName;
            texture.boundBuffer = WGL_FRONT_LEFT_ARB;
            unitTexturing[unit] = true;
        } else {
            glDisable(texture.target);
            unitTexturing[unit] = false;
        }
    }
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    if (!buffer.shareCurrentContext) {
        setTextureUnitsInUse(0);
        clearBoundTextures();
        applyFrameState();
    }
    return 1;
}

bool GglRenderState::readTextureRgb(GTextureHandle& handle, std::vector<uint8_t>& pixels, int32_t& width,
                                    int32_t& height)
{
    GglTexture* texture = handleTexture(handle);
    if (texture == nullptr || texture->target != GL_TEXTURE_2D || glGetTexImage == nullptr)
        return false;
    width = texture->allocatedWidth;
    height = texture->allocatedHeight;
    if (width <= 0 || height <= 0)
        return false;
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    bindTexture(texture);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return true;
}
