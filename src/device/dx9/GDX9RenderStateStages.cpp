#include "device/dx9/GDX9RenderState.h"

#include "device/dx9/GDX9Texture.h"
#include "device/dx9/GDX9TiledTexture.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GTextureParams.h"
#include "traversal/GTextureStageRecord.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

// Texture stages, samplers, texture matrices, coordinate generation and binding texture objects.

namespace {

constexpr uint32_t kOpDisable = 1;
constexpr uint32_t kOpModulate = 4;
constexpr uint32_t kAddressWrap = 1;
constexpr uint32_t kAddressClamp = 3;
constexpr uint32_t kAddressMirrorOnce = 5;
constexpr uint32_t kFilterNone = 0;
constexpr uint32_t kFilterPoint = 1;
constexpr uint32_t kFilterLinear = 2;
constexpr uint32_t kFilterAnisotropic = 3;
constexpr uint32_t kTransformCount2 = 2;
constexpr uint32_t kTransformCount4Projected = 260;

}  // namespace

int32_t GDX9RenderState::textureUnitCount() const
{
    return simultaneousTextures_ > 0 ? std::min(simultaneousTextures_, kStages) : kMaxTextureUnits;
}

const GCodeName* GDX9RenderState::textureOperationNames()
{
    return textureOperationTable();
}

const GCodeName* GDX9RenderState::textureArgumentNames()
{
    return textureArgumentTable();
}

void GDX9RenderState::setTextureUnit(int32_t unit)
{
    textureUnit = unit;
}

void GDX9RenderState::setTextureUnitsInUse(int32_t count)
{
    count = std::clamp(count, 0, kStages);
    for (int32_t unit = count; unit < std::min(textureUnitsInUse, kStages); ++unit) {
        unitTexturing[unit] = false;
        setTextureStageState(unit, D3DTSS_COLOROP, kOpDisable);
        setTextureStageState(unit, D3DTSS_ALPHAOP, kOpDisable);
    }
    textureUnitsInUse = count;
}

void GDX9RenderState::setTextureFactor(const Point3<float>& color, float alpha)
{
    textureFactor = {color.x, color.y, color.z, alpha};
    setRenderState(D3DRS_TEXTUREFACTOR, packColorArgb(color.x, color.y, color.z, alpha));
}

// The current unit's plain blend: modulate the texture with what came before, or nothing without one.
void GDX9RenderState::applyTextureEnvironment()
{
    const int32_t stage = currentStage();
    setTextureStageState(stage, D3DTSS_COLOROP, unitTexturing[stage] ? enabledStageOp_ : kOpDisable);
    setTextureStageState(stage, D3DTSS_ALPHAOP, kOpModulate);
    sendDefaultArguments(stage, false);
}

// Texture with what came before; the three-argument extras read the current colour.
void GDX9RenderState::sendDefaultArguments(int32_t stage, bool force)
{
    static constexpr std::pair<D3DTEXTURESTAGESTATETYPE, uint32_t> kArguments[] = {
        {D3DTSS_COLORARG1, GTextureStageRecord::kArgTexture}, {D3DTSS_COLORARG2, GTextureStageRecord::kArgCurrent},
        {D3DTSS_ALPHAARG1, GTextureStageRecord::kArgTexture}, {D3DTSS_ALPHAARG2, GTextureStageRecord::kArgCurrent},
        {D3DTSS_COLORARG0, GTextureStageRecord::kArgCurrent}, {D3DTSS_ALPHAARG0, GTextureStageRecord::kArgCurrent},
        {D3DTSS_RESULTARG, GTextureStageRecord::kArgCurrent}, {D3DTSS_CONSTANT, 1}};
    for (const auto& [type, value] : kArguments) {
        if (force)
            forceTextureStageState(stage, type, value);
        else
            setTextureStageState(stage, static_cast<int32_t>(type), value);
    }
}

void GDX9RenderState::resetTextureStage()
{
    applyTextureEnvironment();
}

void GDX9RenderState::applyTexturing()
{
    applyTextureBlend();
}

void GDX9RenderState::applyTextureBlend()
{
    const int32_t stage = currentStage();
    if (unitTexturing[stage]) {
        setTextureStageState(stage, D3DTSS_COLOROP, enabledStageOp_);
        setTextureStageState(stage, D3DTSS_ALPHAOP, enabledStageOp_);
        return;
    }
    setTextureStageState(stage, D3DTSS_COLOROP, kOpDisable);
    setTextureStageState(stage, D3DTSS_ALPHAOP, kOpDisable);
    unbindTexture();
}

void GDX9RenderState::setTextureStage(const GTextureStageRecord& record)
{
    const int32_t stage = currentStage();
    auto put = [&](D3DTEXTURESTAGESTATETYPE type, int32_t value) {
        setTextureStageState(stage, static_cast<int32_t>(type), static_cast<uint32_t>(value));
    };
    put(D3DTSS_COLOROP, record.colorOp);
    put(D3DTSS_COLORARG1, record.colorArg1);
    put(D3DTSS_COLORARG2, record.colorArg2);
    put(D3DTSS_ALPHAOP, record.alphaOp);
    put(D3DTSS_ALPHAARG1, record.alphaArg1);
    put(D3DTSS_ALPHAARG2, record.alphaArg2);
    if ((record.flags & GTextureStageRecord::kHasBump) != 0) {
        const float values[6] = {record.bumpMatrix[0], record.bumpMatrix[1], record.bumpMatrix[2],
                                 record.bumpMatrix[3], record.luminanceScale, record.luminanceOffset};
        // BUMPENVMAT00 to 11 are 7 to 10; BUMPENVLSCALE and LOFFSET 22 and 23.
        static constexpr int32_t kBumpStates[6] = {7, 8, 9, 10, 22, 23};
        for (int32_t i = 0; i < 6; ++i)
            setTextureStageState(stage, kBumpStates[i], std::bit_cast<uint32_t>(values[i]));
    }
    if ((record.flags & GTextureStageRecord::kThreeArguments) != 0) {
        put(D3DTSS_COLORARG0, record.colorArg0);
        put(D3DTSS_ALPHAARG0, record.alphaArg0);
        put(D3DTSS_RESULTARG, record.resultArg);
        put(D3DTSS_CONSTANT, record.constant);
    }
}

// The device combines every mode word: the whole record goes.
void GDX9RenderState::setTextureStageMode(int32_t, const GTextureStageRecord& record)
{
    setTextureStage(record);
}

void GDX9RenderState::applyTextureStageDefaults()
{
    const int32_t stage = currentStage();
    forceSamplerState(stage, D3DSAMP_ADDRESSU, wrapS_[stage] ? kAddressWrap : kAddressClamp);
    forceSamplerState(stage, D3DSAMP_ADDRESSV, wrapT_[stage] ? kAddressWrap : kAddressClamp);
    forceSamplerState(stage, D3DSAMP_MAGFILTER, magFilter_);
    forceSamplerState(stage, D3DSAMP_MINFILTER, minFilter_);
    forceSamplerState(stage, D3DSAMP_MIPFILTER, mipFilter_);
    forceSamplerState(stage, D3DSAMP_MAXANISOTROPY, static_cast<uint32_t>(std::max(anisotropy_, 0.0f)));
    forceSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<uint32_t>(lodBiasValue));
    forceTextureStageState(stage, D3DTSS_COLOROP, stage == 0 && unitTexturing[0] ? kOpModulate : kOpDisable);
    setTextureStageState(stage, D3DTSS_ALPHAOP, kOpModulate);
    sendDefaultArguments(stage, true);
}

void GDX9RenderState::setTextureWrap(bool repeatS, bool repeatT)
{
    const int32_t stage = currentStage();
    wrapS_[stage] = repeatS;
    wrapT_[stage] = repeatT;
    // Through the cache: a texture's own address and filter words may stand there.
    setSamplerStateAt(stage, D3DSAMP_ADDRESSU, repeatS ? kAddressWrap : kAddressClamp);
    setSamplerStateAt(stage, D3DSAMP_ADDRESSV, repeatT ? kAddressWrap : kAddressClamp);
    setSamplerStateAt(stage, D3DSAMP_MAGFILTER, magFilter_);
    setSamplerStateAt(stage, D3DSAMP_MINFILTER, minFilter_);
    setSamplerStateAt(stage, D3DSAMP_MIPFILTER, mipFilter_);
    setSamplerStateAt(stage, D3DSAMP_MAXANISOTROPY, static_cast<uint32_t>(std::max(anisotropy_, 0.0f)));
}

// A texture node's own address and filter words, on the current stage at each bind.
void GDX9RenderState::applyTextureParams(GTextureHandle&, const GTextureParams& params)
{
    // The words' numbers are the device's address modes; 6 clamps to the edge, 7 mirrors once.
    auto address = [](int32_t code) -> uint32_t {
        if (code == 6)
            return kAddressClamp;
        if (code == 7)
            return kAddressMirrorOnce;
        return code >= 1 && code <= 5 ? static_cast<uint32_t>(code) : kAddressWrap;
    };
    const int32_t stage = currentStage();
    wrapS_[stage] = address(params.addressU) == kAddressWrap;
    wrapT_[stage] = address(params.addressV) == kAddressWrap;
    setSamplerStateAt(stage, D3DSAMP_ADDRESSU, address(params.addressU));
    setSamplerStateAt(stage, D3DSAMP_ADDRESSV, address(params.addressV));
    setSamplerStateAt(stage, D3DSAMP_ADDRESSW, address(params.addressW));

    // Minifying and magnifying always filter; anisotropy only where the device offers it, else linear.
    const bool anisotropic = anisotropyAvailable && params.maxAnisotropy > 1.0f;
    auto filter = [&](int32_t code, uint32_t anisotropicCap) -> uint32_t {
        if (code <= static_cast<int32_t>(kFilterPoint))
            return kFilterPoint;
        if (code == static_cast<int32_t>(kFilterAnisotropic) && anisotropic &&
            (caps_.TextureFilterCaps & anisotropicCap) != 0)
            return kFilterAnisotropic;
        return kFilterLinear;
    };
    const bool canMipLinear = (caps_.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) != 0;
    uint32_t mip = kFilterNone;
    if (params.mipFilter > 0)
        mip = params.mipFilter == static_cast<int32_t>(kFilterPoint) || !canMipLinear ? kFilterPoint : kFilterLinear;
    setSamplerStateAt(stage, D3DSAMP_MAGFILTER, filter(params.magFilter, 0x4000000u));  // MAGFANISOTROPIC
    setSamplerStateAt(stage, D3DSAMP_MINFILTER, filter(params.minFilter, D3DPTFILTERCAPS_MINFANISOTROPIC));
    setSamplerStateAt(stage, D3DSAMP_MIPFILTER, mip);
    const float anisotropy = std::clamp(params.maxAnisotropy, 1.0f, std::max(maxAnisotropy, 1.0f));
    setSamplerStateAt(stage, D3DSAMP_MAXANISOTROPY, static_cast<uint32_t>(anisotropy));
}

void GDX9RenderState::setTextureFilter(bool linear, bool mipmap, float anisotropy)
{
    const int32_t stage = currentStage();
    anisotropy_ = std::min(anisotropy, maxAnisotropy);
    const bool canMipLinear = (caps_.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) != 0;
    if (mipmap) {
        forceSamplerState(stage, D3DSAMP_MAXANISOTROPY, static_cast<uint32_t>(std::max(anisotropy_, 0.0f)));
        if (linear) {
            minFilter_ = magFilter_ = kFilterLinear;
            mipFilter_ = canMipLinear ? kFilterLinear : kFilterPoint;
            if (anisotropyAvailable && anisotropy_ > 1.0f) {
                if ((caps_.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) != 0)
                    minFilter_ = kFilterAnisotropic;
                if ((caps_.TextureFilterCaps & 0x4000000u) != 0)  // D3DPTFILTERCAPS_MAGFANISOTROPIC
                    magFilter_ = kFilterAnisotropic;
            }
        } else {
            minFilter_ = magFilter_ = kFilterPoint;
            mipFilter_ = mipmapFiltering_ ? kFilterPoint : kFilterNone;
        }
    } else {
        mipFilter_ = kFilterNone;
        minFilter_ = magFilter_ = linear ? kFilterLinear : kFilterPoint;
    }
    forceSamplerState(stage, D3DSAMP_MAGFILTER, magFilter_);
    forceSamplerState(stage, D3DSAMP_MINFILTER, minFilter_);
    forceSamplerState(stage, D3DSAMP_MIPFILTER, mipFilter_);
}

void GDX9RenderState::getTextureFilter(bool& linear, bool& mipmap, float& anisotropy)
{
    linear = magFilter_ > kFilterPoint;
    mipmap = mipFilter_ > kFilterNone;
    anisotropy = anisotropy_;
}

void GDX9RenderState::applyLodBias()
{
    setSamplerState(D3DSAMP_MIPMAPLODBIAS, std::bit_cast<uint32_t>(lodBiasValue));
}

// Units 8 and up keep their matrix in the held record only: the device has eight texture transforms.
void GDX9RenderState::setTextureMatrix(const Matrix& matrix, int32_t serial)
{
    GRenderState::setTextureMatrix(matrix, serial);
    const int32_t unit = unitIndex();
    // The identity went through resetTextureMatrix.
    if (matrix.kind == Matrix::kIdentity)
        return;
    if (unit < kMatrixTextureUnits)
        writeStateMatrices(kMatrixTexture + unit, kMatrixTexture + unit + 1);
    if (unit >= kMatrixUnits || d3dDevice_ == nullptr)
        return;
    const auto state = static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + unit);
    D3DMATRIX sent{};
    std::memcpy(sent.m, matrix.m, sizeof(sent.m));
    if ((matrix.kind & Matrix::kProjective) != 0) {
        setTextureStageState(unit, D3DTSS_TEXTURETRANSFORMFLAGS, kTransformCount4Projected);
    } else {
        // Two-component coordinates take their translation from row 2.
        sent.m[2][0] = sent.m[3][0];
        sent.m[2][1] = sent.m[3][1];
        sent.m[3][0] = sent.m[3][1] = 0.0f;
        setTextureStageState(unit, D3DTSS_TEXTURETRANSFORMFLAGS, kTransformCount2);
    }
    lastResult = d3dDevice_->SetTransform(state, &sent);
}

void GDX9RenderState::resetTextureMatrix()
{
    const int32_t unit = unitIndex();
    if (unitTextureMatrixIdentity[unit])
        return;
    GRenderState::resetTextureMatrix();
    if (unit < kMatrixTextureUnits)
        writeStateMatrices(kMatrixTexture + unit, kMatrixTexture + unit + 1);
    if (unit >= kMatrixUnits || d3dDevice_ == nullptr)
        return;
    const D3DMATRIX identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    lastResult = d3dDevice_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + unit), &identity);
    setTextureStageState(unit, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
}

// Coordinate generation: the stage reads camera-space positions, normals or reflections, or a sphere map.

void GDX9RenderState::setTexCoordGen(int32_t unit, uint32_t indexMode)
{
    if (unit < 0 || unit >= kStages)
        return;
    const uint32_t bit = 1u << unit;
    texCoordGenMask_ = indexMode != 0 ? texCoordGenMask_ | bit : texCoordGenMask_ & ~bit;
    markTexGen(unit, indexMode != 0);
    setTextureStageState(unit, D3DTSS_TEXCOORDINDEX, static_cast<uint32_t>(unit) | indexMode);
}

int32_t GDX9RenderState::generateTexCoords(int32_t unit, std::wstring_view mode, const float*, int32_t, bool)
{
    struct Word {
        std::wstring_view word;
        uint32_t indexMode;
        int32_t answer;
    };
    static constexpr Word kWords[] = {
        {L"GLSPHERE", D3DTSS_TCI_SPHEREMAP, 3},
        {L"COORD-EYE", D3DTSS_TCI_CAMERASPACEPOSITION, 3},
        {L"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION, 3},
        {L"CAMERASPACEPOSITION3", D3DTSS_TCI_CAMERASPACEPOSITION, 3},
        {L"CAMERASPACEPOSITION4", D3DTSS_TCI_CAMERASPACEPOSITION, 3},
        {L"NORMAL", D3DTSS_TCI_CAMERASPACENORMAL, 11},
        {L"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL, 11},
        {L"CAMERASPACENORMAL3", D3DTSS_TCI_CAMERASPACENORMAL, 11},
        {L"REFLECTION", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, 11},
        {L"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, 11},
        {L"CAMERASPACEREFLECTIONVECTOR3", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, 11},
    };
    if (unit < 0 || unit >= textureUnitCount())
        return 0;
    if (mode == L"OFF") {
        stopTexCoordGeneration(unit);
        return 1;
    }
    for (const Word& w : kWords) {
        if (w.word == mode) {
            setTexCoordGen(unit, w.indexMode);
            return w.answer;
        }
    }
    return 0;
}

bool GDX9RenderState::stopTexCoordGeneration(int32_t unit)
{
    if (unit < 0 || unit >= kStages)
        return false;
    setTexCoordGen(unit, 0);
    return true;
}

// Texture objects on the stages.

bool GDX9RenderState::bindDeviceTexture(GTexture& texture, IDirect3DBaseTexture9* deviceTexture)
{
    const int32_t stage = currentStage();
    boundTextures_[stage] = &texture;
    texture.flags |= GTexture::kBoundThisFrame;
    texture.lastUsedFrame = frameNumber;
    if (d3dDevice_ == nullptr)
        return false;
    lastResult = d3dDevice_->SetTexture(static_cast<uint32_t>(stage), deviceTexture);
    return SUCCEEDED(lastResult);
}

bool GDX9RenderState::bindTexture(GTextureHandle& handle)
{
    const int32_t stage = currentStage();
    auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    if (texture == nullptr) {
        unbindTexture();
        return false;
    }
    if (!texture->isValid())
        return false;
    if (bindDeviceTexture(*texture, texture->deviceTexture()))
        return true;
    // The device refused it: the stage holds nothing of it.
    boundTextures_[stage] = nullptr;
    return false;
}

bool GDX9RenderState::bindTextureTile(GDX9TiledTexture& texture, int32_t tile)
{
    return bindDeviceTexture(texture, texture.tile(tile));
}

void GDX9RenderState::unbindTexture()
{
    const int32_t stage = currentStage();
    if (boundTextures_[stage] == nullptr)
        return;
    boundTextures_[stage] = nullptr;
    if (d3dDevice_ != nullptr)
        lastResult = d3dDevice_->SetTexture(static_cast<uint32_t>(stage), nullptr);
}

void GDX9RenderState::forgetBoundTexture(const GTexture* texture)
{
    for (GTexture*& bound : boundTextures_) {
        if (bound == texture)
            bound = nullptr;
    }
}

int32_t GDX9RenderState::clearBoundTextures()
{
    std::fill(std::begin(boundTextures_), std::end(boundTextures_), nullptr);
    return 0;
}

GTextureHandle& GDX9RenderState::boundTexture(GTextureHandle& handle, int32_t unit)
{
    handle.assign(unit >= 0 && unit < kStages ? boundTextures_[unit] : nullptr);
    return handle;
}

int16_t GDX9RenderState::boundTextureKind(int32_t unit) const
{
    const GTexture* bound = unit >= 0 && unit < kStages ? boundTextures_[unit] : nullptr;
    return bound != nullptr ? bound->textureKind : int16_t{0};
}

GDX9RenderState::FactorColorSave GDX9RenderState::applyAttributeColorAsFactor(uint32_t color)
{
    static constexpr D3DTEXTURESTAGESTATETYPE kSaved[6] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                                          D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
    FactorColorSave saved;
    for (int32_t stage = 0; stage < 2; ++stage) {
        for (int32_t i = 0; i < 6; ++i)
            saved.stages[stage][i] = stageStateCache_[static_cast<size_t>(stage * kStageStates + kSaved[i])];
    }
    saved.factor = packColorArgb(textureFactor.x, textureFactor.y, textureFactor.z, textureFactor.w);
    setRenderState(D3DRS_TEXTUREFACTOR, color);
    setTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    setTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    setTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    setTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    setTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    setTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    setTextureStageState(1, D3DTSS_COLOROP, kOpDisable);
    setTextureStageState(1, D3DTSS_ALPHAOP, kOpDisable);
    return saved;
}

void GDX9RenderState::restoreAfterColorFactor(const FactorColorSave& saved)
{
    static constexpr D3DTEXTURESTAGESTATETYPE kSaved[6] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                                          D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
    // The device's own values where the cache knew none.
    static constexpr uint32_t kDefaults[2][6] = {{kOpModulate, D3DTA_TEXTURE, D3DTA_CURRENT, 2, D3DTA_TEXTURE, D3DTA_CURRENT},
                                                 {kOpDisable, D3DTA_TEXTURE, D3DTA_CURRENT, kOpDisable, D3DTA_TEXTURE,
                                                  D3DTA_CURRENT}};
    setRenderState(D3DRS_TEXTUREFACTOR, saved.factor);
    for (int32_t stage = 0; stage < 2; ++stage) {
        for (int32_t i = 0; i < 6; ++i) {
            const uint64_t value = saved.stages[stage][i];
            setTextureStageState(stage, kSaved[i], value <= 0xFFFFFFFFu ? static_cast<uint32_t>(value) : kDefaults[stage][i]);
        }
    }
}
