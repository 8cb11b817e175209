#include "traversal/GRenderState.h"

#include "base/BBox.h"

#include "traversal/GInstanceDraw.h"

#include "traversal/GEffect.h"

#include "media/image/GImageBuffer.h"

#include <algorithm>
#include <cmath>

#include "traversal/GTexture.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GTextureParams.h"

namespace {

constexpr GCodeName kRenderModes[] = {
    {0, L"Vertices"},       {0, L"vertices"},    {1, L"BoundingBoxes"}, {1, L"boundingboxes"},
    {2, L"Wireframe"},      {2, L"wireframe"},   {3, L"Solid"},         {3, L"solid"},
    {4, L"NonLighted"},     {4, L"nonlighted"},  {5, L"Flat"},          {5, L"flat"},
    {6, L"Gouraud"},        {6, L"gouraud"},     {8, L"Transparent"},   {8, L"transparent"},
    {9, L"HiddenLine"},     {9, L"hiddenline"},  {10, L"Silhouette"},   {10, L"silhouette"},
    {0, nullptr},
};

constexpr GCodeName kTextureOperations[] = {
    {1, L"DISABLE"},
    {1, L"OFF"},
    {2, L"SELECTARG1"},
    {2, L"REPLACE"},
    {2, L"="},
    {3, L"SELECTARG2"},
    {2, L"DECAL"},
    {4, L"MODULATE"},
    {5, L"MODULATE2X"},
    {6, L"MODULATE4X"},
    {4, L"*"},
    {5, L"*2"},
    {6, L"*4"},
    {7, L"ADD"},
    {7, L"+"},
    {8, L"ADDSIGNED"},
    {9, L"ADDSIGNED2X"},
    {10, L"SUBTRACT"},
    {10, L"-"},
    {11, L"ADDSMOOTH"},
    {12, L"BLENDDIFFUSEALPHA"},
    {13, L"BLENDTEXTUREALPHA"},
    {14, L"BLENDFACTORALPHA"},
    {15, L"BLENDTEXTUREALPHAPM"},
    {16, L"BLENDCURRENTALPHA"},
    {17, L"PREMODULATE"},
    {18, L"MODULATEALPHA_ADDCOLOR"},
    {19, L"MODULATECOLOR_ADDALPHA"},
    {20, L"MODULATEINVALPHA_ADDCOLOR"},
    {21, L"MODULATEINVCOLOR_ADDALPHA"},
    {22, L"BUMPENVMAP"},
    {23, L"BUMPENVMAPLUMINANCE"},
    {24, L"DOTPRODUCT3"},
    {25, L"MULTIPLYADD"},
    {26, L"LERP"},
    {0, nullptr},
};

constexpr GCodeName kTextureArguments[] = {
    {0, L"DIFFUSE"},  {1, L"CURRENT"},     {2, L"TEXTURE"},         {3, L"TFACTOR"}, {4, L"SPECULAR"},
    {5, L"TEMP"},     {16, L"COMPLEMENT"}, {32, L"ALPHAREPLICATE"}, {0, nullptr},
};

// Which cached matrix groups depend on each held matrix.
constexpr uint32_t groupBit(int32_t group)
{
    return 1u << group;
}

// Clamped into 0..1 (NaN to 0), times 255, rounded to nearest.
uint32_t unitToByte(float value)
{
    const float clamped = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
    return static_cast<uint32_t>(std::lround(clamped * 255.0f));
}

bool isPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

int32_t roundUpToPowerOfTwo(int32_t n)
{
    int32_t p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

int32_t roundDownToPowerOfTwo(int32_t n)
{
    int32_t p = 1;
    while (p <= n / 2)
        p <<= 1;
    return p;
}

// Fits one side between minimum and limit (a limit of 0 or less is no limit).
int32_t fitSide(int32_t size, int32_t minimum, int32_t limit, bool powerOfTwo)
{
    const int32_t low = std::max(minimum, 1);
    size = std::max(size, low);
    if (powerOfTwo)
        size = roundUpToPowerOfTwo(size);
    if (limit > 0 && size > limit)
        size = std::max(limit, low);
    if (powerOfTwo && !isPowerOfTwo(size))
        size = roundDownToPowerOfTwo(size);
    return size;
}

}  // namespace

uint32_t packColorArgb(float r, float g, float b, float a)
{
    return unitToByte(a) << 24 | unitToByte(r) << 16 | unitToByte(g) << 8 | unitToByte(b);
}

GRenderState::GRenderState()
{
    std::fill(std::begin(unitTextureMatrixIdentity), std::end(unitTextureMatrixIdentity), true);
}

GRenderState::~GRenderState() = default;

void GRenderState::setDepthTest(bool on)
{
    if (depthTest == on)
        return;
    depthTest = on;
    applyDepthTest();
}

void GRenderState::setDepthWrite(bool on)
{
    if (depthWrite == on)
        return;
    depthWrite = on;
    applyDepthWrite();
}

void GRenderState::setLocalViewer(bool on)
{
    if (localViewer == on)
        return;
    localViewer = on;
    applyLocalViewer();
}

void GRenderState::setScissorTest(bool on)
{
    if (scissorTest == on)
        return;
    scissorTest = on;
    applyScissorTest();
}

void GRenderState::setFillMode(int32_t mode)
{
    if (fillMode == mode)
        return;
    fillMode = mode;
    applyFillMode();
}

void GRenderState::setDither(bool on)
{
    if (dither == on)
        return;
    dither = on;
    applyDither();
}

void GRenderState::setNormalize(bool on)
{
    if (normalize == on)
        return;
    normalize = on;
    applyNormalize();
}

void GRenderState::setShadeModel(int32_t model)
{
    if (shadeModel == model)
        return;
    shadeModel = model;
    applyShadeModel();
}

void GRenderState::setLighting(bool on)
{
    if (lighting == on)
        return;
    lighting = on;
    applyLighting();
}

void GRenderState::setFog(bool on)
{
    if (fog == on)
        return;
    fog = on;
    applyFog();
}

void GRenderState::setTexturing(bool on)
{
    bool& texturing = unitTexturing[unitIndex()];
    if (texturing == on)
        return;
    texturing = on;
    applyTexturing();
}

void GRenderState::setBlending(bool on)
{
    if (blending == on)
        return;
    blending = on;
    applyBlending();
}

void GRenderState::setAlphaTest(bool on)
{
    if (alphaTest == on)
        return;
    alphaTest = on;
    applyAlphaTest();
}

void GRenderState::setTextureAlphaTest(bool on)
{
    if (alphaTest == on)
        return;
    alphaTest = on;
    alphaTestFromTexture = on;
    applyAlphaTest();
}

void GRenderState::setStencilTest(bool on)
{
    if (stencilTest == on)
        return;
    stencilTest = on;
    applyStencilTest();
}

void GRenderState::setSpecular(bool on)
{
    if (specular_ == on)
        return;
    specular_ = on;
    applySpecular();
}

void GRenderState::setDepthBias(int32_t bias)
{
    if (depthBias == bias)
        return;
    depthBias = bias;
    applyDepthBias();
}

void GRenderState::biasShadows()
{
    setDepthBias(1);
}

void GRenderState::restoreShadowBias(int32_t savedBias)
{
    setDepthBias(savedBias);
}

int32_t GRenderState::primitiveCount(int32_t type, int32_t count)
{
    int32_t primitives = 0;
    switch (type) {
    case kPrimitivePoints:
        primitives = count;
        break;
    case kPrimitiveLineList:
        primitives = count / 2;
        break;
    case kPrimitiveLineStrip:
        primitives = count - 1;
        break;
    case kPrimitiveTriangleList:
        primitives = count / 3;
        break;
    case kPrimitiveTriangleStrip:
    case kPrimitiveTriangleFan:
        primitives = count - 2;
        break;
    default:
        break;
    }
    return std::max(primitives, 0);
}

const GCodeName* GRenderState::renderModeTable()
{
    return kRenderModes;
}

const GCodeName* GRenderState::textureOperationTable()
{
    return kTextureOperations;
}

const GCodeName* GRenderState::textureArgumentTable()
{
    return kTextureArguments;
}

int32_t GRenderState::setAttributeValue(int32_t, const float*)
{
    return -1;
}

int32_t GRenderState::setAttribute(int32_t, int32_t)
{
    return -1;
}

bool GRenderState::getAttributeValue(int32_t, float*)
{
    return false;
}

bool GRenderState::getAttribute(int32_t, int32_t&)
{
    return false;
}

int32_t GRenderState::availableTextureMemory()
{
    return -1;
}

void GRenderState::setClearColor(const Point4<float>& color)
{
    clearColor = color;
}

void GRenderState::setClearDepth(float depth)
{
    clearDepth = depth;
}

void GRenderState::setCullEnabled(bool cull)
{
    setCulling(cull, frontClockwise);
}

void GRenderState::applyStencilTest() {}
void GRenderState::setStencilFunc(int32_t, int32_t, uint32_t) {}
void GRenderState::setStencilOp(int32_t, int32_t, int32_t) {}
void GRenderState::setClearStencil(int32_t) {}
void GRenderState::setStencilWriteMask(uint32_t) {}
void GRenderState::applyStencilState() {}
void GRenderState::setClipPlane(int32_t, const Plane&) {}

void GRenderState::loadIdentityWorld()
{
    worldMatrix.setIdentity();
    invalidateMatrices(groupBit(world) | groupBit(worldView) | groupBit(worldViewProjection));
}

void GRenderState::setWorldMatrix(const Matrix& matrix)
{
    worldMatrix = matrix;
    invalidateMatrices(groupBit(world) | groupBit(worldView) | groupBit(worldViewProjection));
}

void GRenderState::setViewMatrix(const Matrix& matrix)
{
    viewMatrix = matrix;
    invalidateMatrices(groupBit(view) | groupBit(worldView) | groupBit(worldViewProjection) |
                       groupBit(viewProjection));
}

void GRenderState::setProjectionMatrix(const Matrix& matrix)
{
    projectionMatrix = matrix;
    invalidateMatrices(groupBit(projection) | groupBit(worldViewProjection) | groupBit(viewProjection));
}

const Matrix* GRenderState::getMatrix(int32_t kind)
{
    static const Matrix identity;
    if (kind >= kMatrixTexture && kind < kMatrixTexture + kMatrixTextureUnits)
        return &textureMatrices[kind - kMatrixTexture];
    if (kind < kMatrixWorld || kind >= kMatrixViewProjection + 4)
        return &identity;
    const int32_t group = kind / 4 - 1;
    const int32_t variant = kind % 4;
    const Matrix& matrix = (variant & 1) != 0 ? inverseMatrix(group) : plainMatrix(group);
    if ((variant & 2) == 0)
        return &matrix;
    transposed_.setTranspose(matrix);
    return &transposed_;
}

void GRenderState::setViewportSize(int32_t width, int32_t height)
{
    viewportWidth = width;
    viewportHeight = height;
    applyViewport(0, 0, width, height);
}

void GRenderState::setViewportRect(const GRenderRect& rect)
{
    setViewport(rect.x, rect.y, rect.width, rect.height);
}

void GRenderState::getViewportRect(GRenderRect& rect)
{
    getViewport(rect.x, rect.y, rect.width, rect.height);
}

void GRenderState::applyScissorTest() {}
void GRenderState::setScissorRect(const GRenderRect&) {}

void GRenderState::reservedHint(int32_t) {}
void GRenderState::setPointSmooth(bool) {}

bool GRenderState::lineSmooth()
{
    return lineSmoothing;
}

int32_t GRenderState::clearAll()
{
    // Depth goes with the stencil beside it: one fill of a packed depth-stencil buffer, where depth alone
    // has to keep every stencil byte.
    return clear(true, depthTest, depthTest || stencilTest, false);
}

void GRenderState::setPassLighting(bool on)
{
    for (GDrawPass pass : {GDrawPass::vertices, GDrawPass::edges, GDrawPass::faces}) {
        uint32_t& flags = style(pass).flags;
        flags = on ? (flags | kStyleLit) : (flags & ~kStyleLit);
    }
}

void GRenderState::setBlendingRequested(bool on)
{
    blendingRequested = on;
    setBlending(on);
}

void GRenderState::setColor(float r, float g, float b, float alpha)
{
    currentAlpha = alpha * globalAlphaFactor;
    currentColor = {r, g, b, currentAlpha};
}

void GRenderState::setColorRGBA(const Point4<float>& color)
{
    setColor(color.x, color.y, color.z, color.w);
}

void GRenderState::setLightingAllowed(bool on)
{
    lightingAllowed = on;
    if (!on)
        setLighting(false);
}

void GRenderState::reservedReset() {}

GTextureCaps* GRenderState::textureCapsRecord()
{
    return &textureCaps;
}

GTextureOptions* GRenderState::getTextureOptions()
{
    return nullptr;
}

void GRenderState::setTextureParamsDefaults(GTextureParams& params)
{
    params.setDefaults();
}

void GRenderState::applyTextureParams(GTextureHandle&, const GTextureParams&) {}

const GCodeName* GRenderState::textureOperationNames()
{
    return nullptr;
}

const GCodeName* GRenderState::textureArgumentNames()
{
    return nullptr;
}

float GRenderState::lodBias()
{
    return lodBiasValue;
}

void GRenderState::applyDepthBias() {}
void GRenderState::setTextureMatrix(const Matrix& matrix, int32_t serial)
{
    if (matrix.kind == Matrix::kIdentity) {
        resetTextureMatrix();
        return;
    }
    const int32_t unit = unitIndex();
    textureMatrices[unit] = matrix;
    unitTextureMatrixIdentity[unit] = serial == 0;
    textureMatrixSerial = serial;
}

void GRenderState::loadTextureMatrix(const Matrix& matrix)
{
    // Serial numbers run on unsigned and skip 0, so a counter at -1 restarts at 1.
    uint32_t next = static_cast<uint32_t>(textureMatrixCounter) + 1u;
    if (next == 0)
        next = 1;
    textureMatrixCounter = static_cast<int32_t>(next);
    setTextureMatrix(matrix, textureMatrixCounter);
}

void GRenderState::resetTextureMatrix()
{
    const int32_t unit = unitIndex();
    if (unitTextureMatrixIdentity[unit])
        return;
    textureMatrices[unit].setIdentity();
    unitTextureMatrixIdentity[unit] = true;
}

void GRenderState::clampTextureSize(int32_t& width, int32_t& height, uint32_t)
{
    const bool powerOfTwo = (textureCaps.flags & GTextureCaps::kPowerOfTwo) != 0;
    width = fitSide(width, textureCaps.minWidth, textureCaps.limitWidth, powerOfTwo);
    height = fitSide(height, textureCaps.minHeight, textureCaps.limitHeight, powerOfTwo);
}

void GRenderState::fitTextureSize(int32_t& width, int32_t& height, int32_t threshold)
{
    if ((textureCaps.flags & GTextureCaps::kPowerOfTwo) != 0) {
        powerOfTwoTextureSize(textureCaps.minWidth, textureCaps.minHeight, textureCaps.limitWidth,
                              textureCaps.limitHeight, false, threshold, width, height);
        return;
    }
    width = fitSide(width, textureCaps.minWidth, textureCaps.limitWidth, false);
    height = fitSide(height, textureCaps.minHeight, textureCaps.limitHeight, false);
}

int32_t GRenderState::chooseSurfacePixelFormat(const DDPIXELFORMAT&, DDPIXELFORMAT&) { return -1; }

void GRenderState::getTextureSizeLimit(int32_t& width, int32_t& height)
{
    width = textureCaps.limitWidth;
    height = textureCaps.limitHeight;
}

int32_t GRenderState::reservedQuery(int32_t, int32_t)
{
    return -1;
}

void GRenderState::releaseTexture(GTextureHandle& handle)
{
    handle.release();
}

void GRenderState::setTextureSizeLimit(int32_t width, int32_t height)
{
    auto fit = [](int32_t size, int32_t minimum, int32_t maximum) {
        if (maximum > 0)
            size = std::min(size, maximum);
        return std::max(size, std::max(minimum, 1));
    };
    textureCaps.limitWidth = fit(width, textureCaps.minWidth, textureCaps.maxWidth);
    textureCaps.limitHeight = fit(height, textureCaps.minHeight, textureCaps.maxHeight);
}

void GRenderState::maxTextureSize(int32_t& width, int32_t& height)
{
    width = textureCaps.maxWidth;
    height = textureCaps.maxHeight;
}

bool GRenderState::setTexturesLod(int32_t)
{
    return false;
}

void GRenderState::releaseBeforeReset(int32_t) {}

bool GRenderState::freeTextureMemory(const GTexture* wanted)
{
    if (purgeTextures())
        return true;
    int32_t largestWidth = 0;
    int32_t largestHeight = 0;
    int32_t count = 0;
    largestTextureSize(largestWidth, largestHeight, count);
    const int32_t wantedWidth = wanted != nullptr ? wanted->allocatedWidth : 0;
    const int32_t wantedHeight = wanted != nullptr ? wanted->allocatedHeight : 0;
    largestWidth = std::max(largestWidth, wantedWidth);
    largestHeight = std::max(largestHeight, wantedHeight);
    if (releaseOversizedTextures(2))
        return true;
    int32_t limitWidth = 0;
    int32_t limitHeight = 0;
    getTextureSizeLimit(limitWidth, limitHeight);
    const bool wantedOverLimit = (limitWidth > 0 && wantedWidth > limitWidth) ||
                                 (limitHeight > 0 && wantedHeight > limitHeight);
    if (!wantedOverLimit)
        return false;
    // Never raises a side: a kept texture may be larger than the limit.
    const int32_t half = std::max(largestWidth, largestHeight) / 2;
    auto lowered = [half](int32_t limit) { return limit > 0 ? std::min(limit, half) : half; };
    setTextureSizeLimit(lowered(limitWidth), lowered(limitHeight));
    return releaseOversizedTextures(2);
}

void GRenderState::setMaterialAlpha(float alpha)
{
    currentAlpha = alpha * globalAlphaFactor;
    if (currentAlpha < 1.0f)
        setBlendingRequested(true);
}

void GRenderState::resetMaterialAlpha()
{
    currentAlpha = globalAlphaFactor;
    if (blendingRequested && globalAlphaFactor >= 1.0f)
        setBlendingRequested(false);
}

bool GRenderState::setGlobalAlpha(float factor)
{
    globalAlphaFactor = factor;
    globalAlphaActive = factor != 1.0f;
    return globalAlphaActive;
}

float GRenderState::globalAlpha()
{
    return globalAlphaFactor;
}

void GRenderState::setAlphaFunc(int32_t func, float reference)
{
    if (func != alphaFunc) {
        alphaFunc = func;
        applyAlphaFunc();
    }
    alphaReference = reference;
    const auto byte = static_cast<uint8_t>(unitToByte(reference));
    if (byte != alphaReferenceByte) {
        alphaReferenceByte = byte;
        applyAlphaReference();
    }
}

void GRenderState::reservedBlend(int32_t) {}

int32_t GRenderState::textureUnitCount() const
{
    return kMaxTextureUnits;
}

bool GRenderState::canGenerateTexCoords()
{
    return false;
}

bool GRenderState::canGenerateReflectionMaps()
{
    return false;
}

void GRenderState::setTexGen(int32_t unit, uint32_t mask, int32_t mode, const float* planes)
{
    static constexpr uint32_t kAllCoords = kTexGenS | kTexGenT | kTexGenR | kTexGenQ;
    if (unit < 0 || unit >= kMaxTextureUnits)
        return;
    applyTexGen(unit, mask, mode, planes);
    if (mode != kTexGenOff)
        markTexGen(unit, true);
    else if ((mask & kAllCoords) == kAllCoords)
        markTexGen(unit, false);
}

void GRenderState::markTexGen(int32_t unit, bool generating)
{
    if (unit < 0 || unit >= kMaxTextureUnits)
        return;
    const uint32_t bit = 1u << unit;
    texGenMask_ = generating ? texGenMask_ | bit : texGenMask_ & ~bit;
}

int32_t GRenderState::generateTexCoords(int32_t, std::wstring_view, const float*, int32_t, bool)
{
    return 0;
}

bool GRenderState::stopTexCoordGeneration(int32_t)
{
    return false;
}

bool GRenderState::runsShaderLanguage(std::wstring_view)
{
    return false;
}

int32_t GRenderState::devicePixelFormat(int32_t format)
{
    return format;
}

bool GRenderState::adoptDeviceTexture(GTextureHandle&, uint32_t, uint32_t)
{
    return false;
}

bool GRenderState::vertexColorsChangeMaterial()
{
    return false;
}

bool GRenderState::linesNeedVertexColors()
{
    return false;
}

bool GRenderState::splitsIndexedShells()
{
    return false;
}

bool GRenderState::renderTargetsTopDown()
{
    return false;
}

bool GRenderState::projectsToGLClipSpace()
{
    return false;
}

bool GRenderState::clipsLayerViewports()
{
    return true;
}

int32_t GRenderState::createBlurTarget(GTextureHandle&, int32_t, int32_t, int32_t, int32_t)
{
    return -1;
}

int32_t GRenderState::saveRenderTargets(GRenderTargets&)
{
    return -1;
}

void GRenderState::setPointSize(float size)
{
    pointSize = size;
}

void GRenderState::setLineWidth(float width)
{
    lineWidth = width;
}

void GRenderState::reservedScene() {}
void GRenderState::reservedScene2(int32_t) {}

bool GRenderState::readDepth(int32_t, int32_t, int32_t, int32_t, float*)
{
    return false;
}

int32_t GRenderState::ownDepthFormat(bool) const
{
    return 0;
}

bool GRenderState::drawStencilPixels(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*)
{
    return false;
}

bool GRenderState::drawLuminancePixels(int32_t, int32_t, int32_t, int32_t, const float*)
{
    return false;
}

bool GRenderState::beginQuery(bool)
{
    return false;
}

bool GRenderState::endQuery(int32_t& samples, bool)
{
    // Without queries nothing counts as hidden.
    samples = INT32_MAX;
    return true;
}

void GRenderState::unbindShaders() {}

void GRenderState::clearShaders()
{
    unbindShaders();
}

void GRenderState::resetSamplerUnits() {}

GShader* GRenderState::createVertexShader(const wchar_t*, const wchar_t*, GReporter*)
{
    return nullptr;
}

GShader* GRenderState::createFragmentShader(const wchar_t*, const wchar_t*, GReporter*)
{
    return nullptr;
}

void GRenderState::setRenderMode(int32_t mode)
{
    renderMode = mode;
}

int32_t GRenderState::renderModeByName(const wchar_t* name)
{
    return codeTableFind(kRenderModes, name);
}

const wchar_t* GRenderState::renderModeName(int32_t mode)
{
    return mode == -1 ? L"<Invalid>" : codeTableLookup(kRenderModes, mode);
}

int32_t GRenderState::unitIndex() const
{
    return textureUnit >= 0 && textureUnit < kMaxTextureUnits ? textureUnit : 0;
}

const Matrix& GRenderState::plainMatrix(int32_t group)
{
    switch (group) {
    case world:
        return worldMatrix;
    case view:
        return viewMatrix;
    case projection:
        return projectionMatrix;
    default:
        break;
    }
    Matrix& cached = derived_[group][0];
    const uint32_t bit = 1u << (2 * group);
    if ((derivedValid_ & bit) != 0)
        return cached;
    switch (group) {
    case worldView:
        cached.setProduct(worldMatrix, viewMatrix);
        break;
    case worldViewProjection:
        cached.setProduct(plainMatrix(worldView), projectionMatrix);
        break;
    default:
        cached.setProduct(viewMatrix, projectionMatrix);
        break;
    }
    derivedValid_ |= bit;
    return cached;
}

const Matrix& GRenderState::inverseMatrix(int32_t group)
{
    Matrix& cached = derived_[group][1];
    const uint32_t bit = 1u << (2 * group + 1);
    if ((derivedValid_ & bit) != 0)
        return cached;
    cached.setInverse(plainMatrix(group));
    derivedValid_ |= bit;
    return cached;
}

void GRenderState::invalidateMatrices(uint32_t groupMask)
{
    for (int32_t group = 0; group < 6; ++group) {
        if ((groupMask & groupBit(group)) != 0)
            derivedValid_ &= ~(3u << (2 * group));
    }
}

GShader* GRenderState::createLinkedProgram(GShader* const*, int32_t, const wchar_t*, GReporter*)
{
    return nullptr;
}

GShaderParameters* GRenderState::programParameters(GShader*)
{
    return nullptr;
}

bool GRenderState::useLinkedProgram(GShader*)
{
    unbindShaders();
    return false;
}

bool GRenderState::programDeclaresTransparent(GShader*)
{
    return false;
}

bool GRenderState::attachMoviePlayer(DSPlayerTex&)
{
    return false;
}

int32_t GRenderState::renderTargetLimit()
{
    return 1;
}

int32_t GRenderState::setActiveLightLimit(int32_t limit)
{
    const int32_t previous = maxLights;
    maxLights = std::max(limit, 0);
    return previous;
}

uint64_t GRenderState::noteLightSent(int32_t index)
{
    if (index < 0)
        return 0;
    if (static_cast<size_t>(index) >= lightSlots_.size())
        lightSlots_.resize(static_cast<size_t>(index) + 1, 0);
    lightSlots_[static_cast<size_t>(index)] = ++lightSends_;
    return lightSends_;
}

bool GRenderState::lightSlotHolds(int32_t index, uint64_t sent) const
{
    return sent != 0 && index >= 0 && static_cast<size_t>(index) < lightSlots_.size() &&
           lightSlots_[static_cast<size_t>(index)] == sent;
}

void GRenderState::noteLightReach(int32_t index, const Point3<float>& centre, float range)
{
    if (index < 0 || index >= maxLights)
        return;
    if (static_cast<size_t>(index) >= lightReach_.size())
        lightReach_.resize(static_cast<size_t>(index) + 1);
    lightReach_[static_cast<size_t>(index)] = {centre, std::isfinite(range) ? range : -1.0f};
}

uint64_t GRenderState::switchOffLightsBeyond(const BBox& box)
{
    if (box.isEmpty())
        return 0;
    uint64_t switched = 0;
    const size_t count = std::min<size_t>({lightReach_.size(), 64, static_cast<size_t>(std::max(highestLight + 1, 0))});
    for (size_t slot = 0; slot < count; ++slot) {
        const LightReach& reach = lightReach_[slot];
        if (reach.range < 0.0f)
            continue;
        // The box's point nearest the centre.
        const Point3<float> nearest{std::clamp(reach.centre.x, box.minimum.x, box.maximum.x),
                                    std::clamp(reach.centre.y, box.minimum.y, box.maximum.y),
                                    std::clamp(reach.centre.z, box.minimum.z, box.maximum.z)};
        if ((nearest - reach.centre).length() <= reach.range)
            continue;
        const auto index = static_cast<int32_t>(slot);
        if (!isLightOn(index))
            continue;
        switchLight(index, false);
        switched |= uint64_t{1} << slot;
    }
    return switched;
}

void GRenderState::switchLightsOn(uint64_t lights)
{
    for (int32_t slot = 0; lights != 0 && slot < 64; ++slot) {
        if ((lights & (uint64_t{1} << slot)) == 0)
            continue;
        lights &= ~(uint64_t{1} << slot);
        switchLight(slot, true);
    }
}

bool GRenderState::isLightOn(int32_t) const
{
    return false;
}

void GRenderState::switchLight(int32_t, bool) {}
