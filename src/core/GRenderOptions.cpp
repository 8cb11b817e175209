#include "core/GRenderOptions.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "base/Matrix.h"
#include "core/GFrameRenderer.h"
#include "core/GOptionValue.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerOptions.h"
#include "core/GViewpointBinding.h"
#include "nodes/shape/GvLineProperties.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderMethodAntiAlias.h"
#include "traversal/GRenderState.h"
#include "vrml/GvScene.h"

namespace renderrows {

enum Id : int32_t {
    kAntiAliasing, kAutoMipMap, kCompressedTextures, kTexture16Bit, kTextureManager, kDithering, kLocalViewer,
    kLineAntialiasing, kPointAntialiasing, kLineWidth, kPointSize, kLinesLighted, kLinesUseEmissive, kLightScale,
    kGlobalPointLights, kMaterialModelX3D, kRenderMode, kRenderMethod, kRenderMethodPrefix, kRedraw, kClear,
    kClampLayer, kDegrade, kTransparencyQuality, kTraceCullingStats, kIsse, kDriver, kFragmentShaderProfile,
    kVertexShaderProfile, kTextureBlendModes, kPixelMetric, kScreenShot, kTextureFiltering, kTexturing, kMipMap,
    kMipMapSetOnly, kMipMapLodBias, kTextureAnisotropy, kMaxTextureSize, kMaxVerts, kMaxVertexCount, kFontTexture,
    kFontTexture2D, kUseTextures, kUseMovies, kUseReader, kUseReaderPng, kUseReaderJpg, kUsePoolDefault, kViewCulling,
    kOcclusionCulling, kOcclusionCullingGeometry, kOcclusionVisiblePixels, kOcclusionCullingVertexLimit, kLodScale,
    kNurbsScale, kNurbsTargetFps, kNurbsMode, kPrimitiveTessellation, kViewport, kViewportRelative, kHeadlight,
    kUseBackground,
};

constexpr uint8_t kSet = GOptionRow::kSet;
constexpr uint8_t kGet = GOptionRow::kGet;
constexpr uint8_t kBoth = GOptionRow::kBoth;

constexpr GOptionRow kRows[] = {
    {L"antiAliasing", kAntiAliasing}, {L"autoMipMap", kAutoMipMap}, {L"compressedTextures", kCompressedTextures},
    {L"texture16Bit", kTexture16Bit}, {L"textureManager", kTextureManager}, {L"dithering", kDithering},
    {L"localViewer", kLocalViewer}, {L"lineAntialiasing", kLineAntialiasing, kSet},
    {L"pointAntialiasing", kPointAntialiasing, kSet}, {L"lineWidth", kLineWidth, kSet},
    {L"pointSize", kPointSize, kSet}, {L"linesLighted", kLinesLighted}, {L"linesUseEmissive", kLinesUseEmissive},
    {L"lightScale", kLightScale}, {L"globalPointLights", kGlobalPointLights},
    {L"materialModelX3D", kMaterialModelX3D}, {L"renderMode", kRenderMode}, {L"rendermethod", kRenderMethod, kSet},
    {L"rendermethod:", kRenderMethodPrefix, kSet, GOptionRow::kPrefix},
    {L"rendermethod.", kRenderMethodPrefix, kSet, GOptionRow::kPrefix}, {L"redraw", kRedraw}, {L"clear", kClear},
    {L"clampLayer", kClampLayer}, {L"degrade", kDegrade}, {L"transparencyQuality", kTransparencyQuality},
    {L"traceCullingStats", kTraceCullingStats}, {L"ISSE", kIsse}, {L"driver", kDriver, kGet},
    {L"fragmentShaderProfile", kFragmentShaderProfile, kGet}, {L"vertexShaderProfile", kVertexShaderProfile, kGet},
    {L"textureBlendModes", kTextureBlendModes, kGet}, {L"pixelMetric", kPixelMetric, kGet},
    {L"screenShot-base64", kScreenShot, kGet}, {L"smooth", kTextureFiltering, kSet},
    {L"textureFiltering", kTextureFiltering, kSet}, {L"texturing", kTexturing}, {L"mipmap", kMipMap},
    {L"mipMap", kMipMapSetOnly, kSet}, {L"textureMipMap", kMipMapSetOnly, kSet}, {L"mipMapLodBias", kMipMapLodBias},
    {L"textureAnisotropy", kTextureAnisotropy}, {L"maxTextureSize", kMaxTextureSize}, {L"maxverts", kMaxVerts},
    {L"maxVertexCount", kMaxVertexCount, kSet}, {L"fontTexture", kFontTexture}, {L"fontTexture2D", kFontTexture2D},
    {L"useTextures", kUseTextures}, {L"useMovies", kUseMovies}, {L"useDX9ImageReader", kUseReader},
    {L"useDX9ImageReaderPNG", kUseReaderPng}, {L"useDX9ImageReaderJPG", kUseReaderJpg},
    {L"useDX9PoolDefault", kUsePoolDefault}, {L"viewCulling", kViewCulling}, {L"occlusionCulling", kOcclusionCulling},
    {L"occlusionCullingGeometry", kOcclusionCullingGeometry}, {L"occlusionVisiblePixels", kOcclusionVisiblePixels},
    {L"occlusionCullingVertexLimit", kOcclusionCullingVertexLimit}, {L"lodScale", kLodScale},
    {L"NurbsTesselationScale", kNurbsScale}, {L"NurbsTargetFps", kNurbsTargetFps},
    {L"NurbsTessellationMode", kNurbsMode}, {L"primitiveTessellation", kPrimitiveTessellation},
    {L"viewport", kViewport}, {L"viewport-relative", kViewportRelative},
    // Rows of this browser beside the index's names.
    {L"headlight", kHeadlight, kBoth}, {L"Performance.useBackground", kUseBackground, kSet},
};

// A boolean member: stored, a redraw asked for when wanted; answers true.
GOptionAnswer store(GPlayer& player, bool& member, bool value, bool redraw)
{
    member = value;
    if (redraw)
        player.setRedraw();
    return GOptionAnswer::kTrue;
}

}  // namespace renderrows

std::span<const GOptionRow> GRenderOptions::rows() const { return renderrows::kRows; }

GOptionAnswer GRenderOptions::set(int32_t id, const wchar_t* name, const GOptionValue& value)
{
    using namespace renderrows;
    GPlayerOptions& options = player_.options();
    GRenderState* state = player_.getRenderState();
    const bool on = value.on();
    float number = 0.0f;
    double wide = 0.0;
    int32_t integer = 0;
    switch (id) {
    case kAntiAliasing:
        options.antiAliasing = on;
        if (state == nullptr)
            return GOptionAnswer::kFalse;
        state->reservedHint(on ? 1 : 0);
        return optionAnswer(state->hasDeviceWork());
    case kAutoMipMap:
    case kCompressedTextures:
    case kTexture16Bit:
    case kTextureManager:
        if (state != nullptr) {
            bool& flag = id == kAutoMipMap           ? state->autoMipmaps
                         : id == kCompressedTextures ? state->compressedTextures
                         : id == kTexture16Bit       ? state->textures16Bit
                                                     : state->textureManager;
            flag = on;
        }
        return GOptionAnswer::kTrue;
    case kDithering:
        player_.setDither(on);
        return optionAnswer(options.dither);
    case kLocalViewer:
        player_.setLocalViewer(on);
        return GOptionAnswer::kTrue;
    case kLineAntialiasing:
        options.lineSmooth = on;
        if (state != nullptr) {
            state->setLineSmooth(on);
            state->lineSmooth();
        }
        return GOptionAnswer::kTrue;
    case kPointAntialiasing:
        if (state != nullptr)
            state->setPointSmooth(on);
        return GOptionAnswer::kTrue;
    case kLineWidth:
    case kPointSize:
        if (!value.readFloat(number) || number < 0.0f)
            return GOptionAnswer::kTrue;
        if (id == kLineWidth) {
            if (auto* line = rtCast<GvLineProperties>(player_.frameRenderer().defaultLineProperties())) {
                line->linewidthScaleFactor.setValue(number);
                line->linewidthScaleFactor.setDefault(false);
                line->linewidthScaleFactor.touch();
            }
        }
        if (state != nullptr) {
            if (id == kLineWidth)
                state->setLineWidth(number);
            else
                state->setPointSize(number);
        }
        return GOptionAnswer::kTrue;
    case kLinesLighted: return store(player_, options.linesLighted, on, true);
    case kLinesUseEmissive: return store(player_, options.linesUseEmissive, on, true);
    case kGlobalPointLights: return store(player_, options.globalPointLights, on, true);
    case kMaterialModelX3D: return store(player_, options.materialModelX3D, on, true);
    case kLightScale:
        if (!value.readFloat(number) || number < 0.0f)
            return GOptionAnswer::kRefused;
        player_.setLightScale(number);
        return GOptionAnswer::kTrue;
    case kRenderMode:
        player_.frameRenderer().setRenderModeByName(value.text());
        return GOptionAnswer::kTrue;
    case kRenderMethod:
    case kRenderMethodPrefix:
        return setRenderMethod(id == kRenderMethod ? nullptr : name, value);
    case kRedraw:
        player_.setRedraw();
        return GOptionAnswer::kTrue;
    case kClear: return store(player_, options.clearFrame, on, false);
    case kClampLayer: return store(player_, options.clampLayer, on, false);
    case kDegrade:
        options.degrade = on ? 1 : 0;
        return GOptionAnswer::kTrue;
    case kTransparencyQuality:
        if (!value.readInt(integer))
            return GOptionAnswer::kFalse;
        if (integer >= 0)
            options.transparencyQuality = integer;
        return GOptionAnswer::kTrue;
    case kTraceCullingStats:
        options.traceCullingStats = on;
        return optionAnswer(on);
    case kIsse:
        // The session's own switch: one session's option may not change every session's routines.
        options.vectorRoutines = on;
        player_.notifySettingsChanged();
        return GOptionAnswer::kTrue;
    case kTextureFiltering:
        options.textureFiltering = on;
        if (state != nullptr)
            player_.setTextureFiltering(on);
        return GOptionAnswer::kTrue;
    case kTexturing:
        player_.setTexturing(on);
        return optionAnswer(options.texturing);
    case kMipMap:
    case kMipMapSetOnly:
        player_.setMipMapping(on);
        return GOptionAnswer::kTrue;
    case kMipMapLodBias:
        if (value.readFloat(number) && state != nullptr && number != state->lodBiasValue) {
            state->lodBiasValue = number;
            state->applyLodBias();
        }
        player_.setRedraw();
        return GOptionAnswer::kTrue;
    case kTextureAnisotropy:
        if (!value.readFloat(number))
            return GOptionAnswer::kFalse;
        if (number >= 0.0f) {
            options.textureAnisotropy = number;
            if (state != nullptr)
                state->setTextureFilter(options.textureFiltering, options.textureMipMap, number);
        }
        return GOptionAnswer::kTrue;
    case kMaxTextureSize: {
        if (!value.readInt(integer))
            return GOptionAnswer::kRefused;
        int32_t exponent = 0;
        for (int32_t i = 1; i <= 30 && (int64_t{1} << i) <= integer; ++i)
            exponent = i;
        player_.setMaxTextureSize(exponent + 1);
        return GOptionAnswer::kTrue;
    }
    case kMaxVerts:
    case kMaxVertexCount:
        // Any finite number, held within the bounds (as world lines are).
        if (!value.readDouble(wide))
            return GOptionAnswer::kRefused;
        player_.setMaxVertices(
            static_cast<int32_t>(std::clamp<double>(wide, kVertexCountMinimum, kVertexCountMaximum)));
        return GOptionAnswer::kTrue;
    case kFontTexture:
    case kFontTexture2D:
        if (id == kFontTexture)
            options.fontTextures = on;
        options.fontTextures2D = on;
        if (!on)
            player_.dropUnusedFontTextures();
        return GOptionAnswer::kTrue;
    case kUseTextures:
        player_.setUseTextures(on);
        return optionAnswer(options.useTextures);
    case kUseMovies:
        player_.setUseMovies(on);
        return optionAnswer(options.useMovies);
    case kUseReader: options.useDX9ImageReader = on; return optionAnswer(on);
    case kUseReaderPng: options.useDX9ImageReaderPNG = on; return optionAnswer(on);
    case kUseReaderJpg: options.useDX9ImageReaderJPG = on; return optionAnswer(on);
    case kUsePoolDefault: options.useDX9PoolDefault = on; return optionAnswer(on);
    case kViewCulling:
        options.viewCulling = on;
        return optionAnswer(on);
    case kOcclusionCulling: return store(player_, options.occlusionCulling, on, true);
    case kOcclusionCullingGeometry: return store(player_, options.occlusionCullingGeometry, on, true);
    case kOcclusionVisiblePixels:
    case kOcclusionCullingVertexLimit:
        if (!value.readFloat(number) || number < 0.0f || number >= 2147483647.0f)
            return GOptionAnswer::kRefused;
        (id == kOcclusionVisiblePixels ? options.occlusionVisiblePixels : options.occlusionCullingVertexLimit) =
            static_cast<int32_t>(number);
        player_.setRedraw();
        return GOptionAnswer::kTrue;
    case kLodScale: return setLodScale(value);
    case kNurbsScale:
        if (!value.readFloat(number) || number <= 0.0f)
            return GOptionAnswer::kRefused;
        options.tessellationScale = std::min(number, kNurbsScaleMaximum);
        player_.setRedraw();
        return GOptionAnswer::kTrue;
    case kNurbsTargetFps:
        if (!value.readFloat(number) || number <= 0.0f)
            return GOptionAnswer::kRefused;
        player_.frameRenderer().setTargetFps(number);
        player_.setRedraw();
        return GOptionAnswer::kTrue;
    case kNurbsMode:
        if (!value.readInt(integer) || integer < 0)
            return GOptionAnswer::kRefused;
        options.tessellationMode = integer;
        player_.setRedraw();
        return GOptionAnswer::kTrue;
    case kPrimitiveTessellation:
        // Any finite number, held within the bounds: Scripts reach this past the world-line filter.
        if (!value.readDouble(wide))
            return GOptionAnswer::kRefused;
        options.primitiveTessellation =
            static_cast<int32_t>(std::clamp<double>(wide, kTessellationMinimum, kTessellationMaximum));
        player_.setRedraw();
        return GOptionAnswer::kTrue;
    case kViewport:
    case kViewportRelative:
        return setViewport(value, id == kViewportRelative);
    case kHeadlight:
        return store(player_, options.headlight, on, true);
    case kUseBackground:
        // On when the value is above 0.
        if (!value.readFloat(number))
            return GOptionAnswer::kRefused;
        return store(player_, options.useBackground, number > 0.0f, true);
    default:
        return GOptionAnswer::kRefused;
    }
}

GOptionAnswer GRenderOptions::setRenderMethod(const wchar_t* name, const GOptionValue& value)
{
    using namespace renderrows;
    GFrameRenderer& renderer = player_.frameRenderer();
    GRenderState* state = player_.getRenderState();
    if (name != nullptr) {
        GRenderMethod* method = renderer.optionMethod();
        if (method == nullptr)
            return GOptionAnswer::kFalse;
        player_.setRedraw();
        return optionAnswer(method->setOption(name + 13, value.text()));
    }
    const bool off = std::wcscmp(value.text(), L"off") == 0;
    const bool antiAlias = std::wcscmp(value.text(), L"antialias") == 0 || std::wcscmp(value.text(), L"flip") == 0;
    if ((off || antiAlias) && renderer.optionMethod() != nullptr) {
        renderer.optionMethod()->resize(state);
        renderer.setOptionMethod(nullptr);
    }
    if (antiAlias)
        renderer.setOptionMethod(std::make_unique<GRenderMethodAntiAlias>());
    if (GRenderMethod* method = renderer.optionMethod())
        method->isEnabled(state);
    player_.setRedraw();
    return GOptionAnswer::kTrue;
}

GOptionAnswer GRenderOptions::setViewport(const GOptionValue& value, bool relative)
{
    using namespace renderrows;
    GPlayerOptions& options = player_.options();
    if (relative) {
        float fractions[4] = {};
        if (value.readFloats(fractions, 4) != 4)
            return GOptionAnswer::kRefused;
        std::copy(std::begin(fractions), std::end(fractions), options.viewportRelative);
        options.absoluteViewport = false;
        const float width = static_cast<float>(player_.windowWidth());
        const float height = static_cast<float>(player_.windowHeight());
        player_.picker().setAbsoluteViewport(static_cast<int32_t>(fractions[0] * width),
                                             static_cast<int32_t>(fractions[1] * height),
                                             static_cast<int32_t>(fractions[2] * width),
                                             static_cast<int32_t>(fractions[3] * height));
    } else {
        // A refused viewport keeps the one in use.
        int32_t pixels[4] = {};
        if (value.readInts(pixels, 4) != 4)
            return GOptionAnswer::kRefused;
        std::copy(std::begin(pixels), std::end(pixels), options.viewport);
        std::fill(std::begin(options.viewportRelative), std::end(options.viewportRelative), 0.0f);
        options.absoluteViewport = pixels[2] > 0 && pixels[3] > 0;
        if (options.absoluteViewport)
            player_.picker().setAbsoluteViewport(pixels[0], pixels[1], pixels[2], pixels[3]);
        else
            player_.picker().setAbsoluteViewport(0, 0, 0, 0);
    }
    player_.setRedraw();
    return GOptionAnswer::kTrue;
}

GOptionAnswer GRenderOptions::setLodScale(const GOptionValue& value)
{
    using namespace renderrows;
    GPlayerOptions& options = player_.options();
    float number = 0.0f;
    if (!value.readFloat(number) || number < 0.0f)
        return GOptionAnswer::kRefused;
    if (number == options.visibilityFactor || number <= 0.001f)
        return GOptionAnswer::kTrue;
    options.visibilityFactor = number;
    const float limit = player_.binding().visibilityLimit;
    if (limit > 0.0f)
        player_.getNavigationCamera().farDistance = static_cast<double>(limit) * number;
    player_.setRedraw();
    return GOptionAnswer::kTrue;
}

GOptionAnswer GRenderOptions::get(int32_t id, const wchar_t*, GString& reply)
{
    using namespace renderrows;
    const GPlayerOptions& options = player_.options();
    GRenderState* state = player_.getRenderState();
    switch (id) {
    case kAntiAliasing: return replyBool(reply, state != nullptr && state->hasDeviceWork());
    case kAutoMipMap: return replyBool(reply, state != nullptr && state->autoMipmaps);
    case kCompressedTextures: return replyBool(reply, state != nullptr && state->compressedTextures);
    case kTexture16Bit:
    case kTextureManager:
        if (state == nullptr)
            return GOptionAnswer::kFalse;
        return replyBool(reply, id == kTexture16Bit ? state->textures16Bit : state->textureManager);
    case kDithering: return replyBool(reply, state != nullptr && state->dither);
    case kLocalViewer: return replyBool(reply, state != nullptr && state->localViewer);
    case kLinesLighted: return replyBool(reply, options.linesLighted);
    case kLinesUseEmissive: return replyBool(reply, options.linesUseEmissive);
    case kLightScale: return replyFloat(reply, options.lightScale);
    case kGlobalPointLights: return replyBool(reply, options.globalPointLights);
    case kMaterialModelX3D: return replyBool(reply, options.materialModelX3D);
    case kRenderMode:
        if (state != nullptr)
            reply = state->renderModeName(options.renderMode);
        return GOptionAnswer::kTrue;
    case kRedraw: return replyBool(reply, player_.isRedrawRequested());
    case kClear: return replyBool(reply, options.clearFrame);
    case kClampLayer: return replyBool(reply, options.clampLayer);
    case kDegrade: return replyBool(reply, options.degrade != 0);
    case kTransparencyQuality: return replyInt(reply, options.transparencyQuality);
    case kTraceCullingStats:
        if (state == nullptr)
            return GOptionAnswer::kFalse;
        return replyBool(reply, options.traceCullingStats);
    case kIsse: return replyBool(reply, options.vectorRoutines && simdMatrixRoutinesAvailable());
    case kDriver: {
        GRenderDevice* device = player_.getRenderDevice();
        if (device != nullptr)
            reply = device->driverDescription().c_str();
        return optionAnswer(device != nullptr);
    }
    case kFragmentShaderProfile:
    case kVertexShaderProfile:
        if (state != nullptr)
            reply = id == kFragmentShaderProfile ? state->pixelShaderProfile : state->vertexShaderProfile;
        return GOptionAnswer::kTrue;
    case kTextureBlendModes:
        if (state == nullptr)
            return GOptionAnswer::kFalse;
        reply = state->textureOperationList;
        return GOptionAnswer::kTrue;
    case kPixelMetric: {
        const GvScene* world = player_.getScene();
        return replyBool(reply, world != nullptr && world->pixelMetric);
    }
    case kScreenShot: return optionAnswer(player_.frameRenderer().takeScreenshot(reply));
    case kTexturing:
        if (state == nullptr)
            return GOptionAnswer::kFalse;
        return replyBool(reply, options.texturing);
    case kMipMap: return replyBool(reply, player_.getTextureFilterState());
    case kMipMapLodBias:
        return replyFloat(reply, state != nullptr ? state->lodBiasValue : 0.0f);
    case kTextureAnisotropy: {
        if (state == nullptr)
            return GOptionAnswer::kFalse;
        bool filtering = false;
        bool mipmap = false;
        float anisotropy = options.textureAnisotropy;
        state->getTextureFilter(filtering, mipmap, anisotropy);
        player_.options().textureAnisotropy = anisotropy;
        return replyFloat(reply, anisotropy);
    }
    case kMaxTextureSize:
        return replyInt(reply, options.maxTextureSize > 0 ? 1 << std::min(options.maxTextureSize - 1, 30) : 0);
    case kMaxVerts:
        return replyInt(reply, state != nullptr ? state->maxVerticesPerBuffer : kVertexCountMaximum);
    case kFontTexture: return replyBool(reply, options.fontTextures);
    case kFontTexture2D: return replyBool(reply, options.fontTextures2D);
    case kUseTextures: return replyBool(reply, options.useTextures);
    case kUseMovies: return replyBool(reply, options.useMovies);
    case kUseReader: return replyBool(reply, options.useDX9ImageReader);
    case kUseReaderPng: return replyBool(reply, options.useDX9ImageReaderPNG);
    case kUseReaderJpg: return replyBool(reply, options.useDX9ImageReaderJPG);
    case kUsePoolDefault: return replyBool(reply, options.useDX9PoolDefault);
    case kViewCulling: return replyBool(reply, options.viewCulling);
    case kOcclusionCulling: return replyBool(reply, options.occlusionCulling);
    case kOcclusionCullingGeometry: return replyBool(reply, options.occlusionCullingGeometry);
    case kOcclusionVisiblePixels: return replyInt(reply, options.occlusionVisiblePixels);
    case kOcclusionCullingVertexLimit: return replyInt(reply, options.occlusionCullingVertexLimit);
    case kLodScale: return replyFloat(reply, options.visibilityFactor);
    case kNurbsScale: return replyFloat(reply, options.tessellationScale);
    case kNurbsTargetFps: return replyFloat(reply, options.targetFps);
    case kNurbsMode: return replyFloat(reply, static_cast<float>(options.tessellationMode));
    case kPrimitiveTessellation:
        return replyFloat(reply, static_cast<float>(options.primitiveTessellation));
    case kViewport:
        reply.format(L"%d %d %d %d", options.viewport[0], options.viewport[1], options.viewport[2],
                     options.viewport[3]);
        return GOptionAnswer::kTrue;
    case kViewportRelative:
        return replyFloats(reply, options.viewportRelative, 4);
    case kHeadlight: return replyBool(reply, options.headlight);
    default:
        return GOptionAnswer::kRefused;
    }
}
