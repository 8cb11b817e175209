#include "nodes/texturing/GvCompositeTexture3D.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>
#include <string_view>

#include "base/GCodeTable.h"
#include "base/GRect.h"
#include "io/GTextEncoding.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GJpegWriter.h"
#include "nodes/navigation/GvLayerPlacement.h"
#include "nodes/navigation/GvNavigationInfo.h"
#include "nodes/navigation/GvSceneBackdrop.h"
#include "nodes/navigation/GvViewpointNode.h"
#include "nodes/pointingdevicesensor/GvGeometrySensor.h"
#include "traversal/GRenderState.h"
#include "traversal/GTexture.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvTextureServices.h"

RT_DEFINE_TYPE(GvCompositeTexture3D, GvTexture)
GV_DEFINE_FIELD_TABLE(GvCompositeTexture3D)

namespace {

constexpr int32_t kDefaultColorFormat = 8;   // RGB
constexpr int32_t kDefaultDepthFormat = 77;  // D24X8
constexpr uint32_t kCreateMipmap = 0x40000;
constexpr uint32_t kCreateRectangle = 0x20000;
constexpr uint32_t kCreateCube = 0x200000;
constexpr uint32_t kCreateDepth = 0x100000;

bool isTrue(const GString& value)
{
    return value.equalsText(L"TRUE") || value.equalsText(L"true") || value.equalsText(L"on") ||
           value.equalsText(L"ON");
}

bool equalsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

template <class T>
T* nodeIn(const GvSFNode& field)
{
    GvNode* node = field.getValue();
    return rtCast<T>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
}

// The render state's values a sub-scene render changes.
struct SavedRenderState {
    explicit SavedRenderState(GRenderState& state)
        : depthWrite(state.depthWrite), depthTest(state.depthTest), depthFunc(state.depthFunc),
          blending(state.blending), clearColor(state.clearColor)
    {
        state.getViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    }
    void restore(GRenderState& state) const
    {
        state.setDepthWrite(depthWrite);
        state.setDepthTest(depthTest);
        state.setDepthFunc(depthFunc);
        state.setBlending(blending);
        state.setClearColor(clearColor);
        state.setViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    }

    bool depthWrite;
    bool depthTest;
    int32_t depthFunc;
    bool blending;
    Point4<float> clearColor;
    GRenderRect viewport;
};

// Device bytes per pixel of a colour format: the float formats take 8 or 16, the rest at most 4.
int64_t colorBytesPerPixel(int32_t format)
{
    constexpr int32_t kA16B16G16R16F = 113;
    constexpr int32_t kG32R32F = 115;
    constexpr int32_t kA32B32G32R32F = 116;
    if (format == kA32B32G32R32F)
        return 16;
    return format == kA16B16G16R16F || format == kG32R32F ? 8 : 4;
}

void prepareTargetState(GRenderState& state, int32_t width, int32_t height)
{
    state.setViewport(0, 0, width, height);
    state.setDepthWrite(true);
    state.setDepthTest(true);
    state.setDepthFunc(GRenderState::kCompareLess);
    state.setBlending(false);
}

}  // namespace

GvCompositeTexture3D::GvCompositeTexture3D()
{
    setFlag(kStartsSubScene);
    pixelWidth.setValue(-1);
    pixelHeight.setValue(-1);
    update.setValue(L"ALWAYS");
    for (GvField* output : {static_cast<GvField*>(&resolution), static_cast<GvField*>(&viewMatrix),
                            static_cast<GvField*>(&projectionsMatrix), static_cast<GvField*>(&previousViewMatrix),
                            static_cast<GvField*>(&previousProjectionsMatrix), static_cast<GvField*>(&nearFar)})
        markOutput(*output);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvCompositeTexture3D::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvCompositeTexture3D::removeChildrenHandler));
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    table.addField(L"pixelWidth", pixelWidth, GvFieldEntry::kExposedField);
    table.addField(L"pixelHeight", pixelHeight, GvFieldEntry::kExposedField);
    table.addField(L"background", background, GvFieldEntry::kExposedField);
    table.addField(L"fog", fog, GvFieldEntry::kExposedField);
    table.addField(L"navigationInfo", navigationInfo, GvFieldEntry::kExposedField);
    table.addField(L"viewpoint", viewpoint, GvFieldEntry::kExposedField);
    table.addField(L"repeatS", repeatS, GvFieldEntry::kExposedField);
    table.addField(L"repeatT", repeatT, GvFieldEntry::kExposedField);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
    table.addField(L"update", update, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
    table.addField(L"resolution", resolution, GvFieldEntry::kEventOut);
    table.addField(L"viewMatrix", viewMatrix, GvFieldEntry::kEventOut);
    table.addField(L"projectionsMatrix", projectionsMatrix, GvFieldEntry::kEventOut);
    table.addField(L"previousViewMatrix", previousViewMatrix, GvFieldEntry::kEventOut);
    table.addField(L"previousProjectionsMatrix", previousProjectionsMatrix, GvFieldEntry::kEventOut);
    table.addField(L"nearFar", nearFar, GvFieldEntry::kEventOut);
    // Set, not defaults: written out with the node.
    repeatS.setValue(false);
    repeatT.setValue(false);
}

GvCompositeTexture3D::~GvCompositeTexture3D()
{
    handle.release();
}

bool GvCompositeTexture3D::isOutput(const GvField* field) const
{
    return field == &isFlipped || field == &resolution || field == &viewMatrix || field == &projectionsMatrix ||
           field == &previousViewMatrix || field == &previousProjectionsMatrix || field == &nearFar;
}

int32_t GvCompositeTexture3D::fieldChanged(GvField* field)
{
    if (isOutput(field))
        return 0;
    if (field == &pixelWidth || field == &pixelHeight || field == &parameter)
        recreateRequested = true;
    if (field == &children)
        childFlags = 0;
    setRedraw();
    return setChanged();
}

int32_t GvCompositeTexture3D::addChildrenHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes == nullptr || nodes->getCount() == 0)
        return 0;
    children.addNodes(*nodes);
    children.setDefault(false);
    children.touch();
    return 1;
}

int32_t GvCompositeTexture3D::removeChildrenHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes == nullptr)
        return 0;
    children.removeNodes(*nodes);
    children.touch();
    return 1;
}

GRenderTargetDescription GvCompositeTexture3D::describeTarget()
{
    GRenderTargetDescription description;
    description.handle = &handle;
    description.colorFormat = kDefaultColorFormat;
    description.depthFormat = kDefaultDepthFormat;
    description.width = pixelWidth.getValue();
    description.height = pixelHeight.getValue();
    sceneLOD = false;
    saveRequested = false;
    if (parameter.getCount() == 0)
        return description;
    GString value;
    if (findParameter(L"format", value) && !value.equalsText(L"format")) {
        if (const int32_t code = codeTableFind(pixelFormatNames, value.text()); code > 0)
            description.colorFormat = code;
    }
    // "NONE" (code 0) asks for a target without depth.
    if (findParameter(L"depth", value) && !value.equalsText(L"depth")) {
        if (const int32_t code = codeTableFind(pixelFormatNames, value.text()); code >= 0)
            description.depthFormat = code;
    }
    if (findParameter(L"mipmap", value) && isTrue(value))
        description.flags |= kCreateMipmap;
    if (findParameter(L"type", value)) {
        if (equalsNoCase(value.text(), L"cube")) {
            description.kind = GRenderTargetDescription::kKindCube;
            description.flags |= kCreateCube;
        } else if (equalsNoCase(value.text(), L"depth")) {
            description.kind = GRenderTargetDescription::kKindDepth;
            description.flags |= kCreateDepth;
        }
    }
    if (findParameter(L"rectangle", value) && isTrue(value)) {
        description.kind = GRenderTargetDescription::kKindRectangle;
        description.flags |= kCreateRectangle;
    }
    if (findParameter(L"sceneLOD", value))
        sceneLOD = isTrue(value);
    if (findParameter(L"save", value)) {
        saveRequested = true;
        savePrefix = value.equalsText(L"save") ? GString() : value;
    }
    return description;
}

int32_t GvCompositeTexture3D::createRenderTarget(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return 0;
    const GRenderTargetDescription description = describeTarget();
    if (!chargeTarget(description, traversal)) {
        handle.release();
        renderTargetValid = false;
        recreateRequested = false;
        resolution.setValue(0.0f, 0.0f);
        return 0;
    }
    const int32_t result = state->createRenderTarget(description);
    takeCreatedTexture(description.flags);
    renderRequested = true;
    renderTargetValid = result > 0;
    if (!renderTargetValid)
        targetCharge_.release();
    const GTexture* texture = handle.texture();
    resolution.setValue(texture != nullptr ? static_cast<float>(texture->usedWidth) : 0.0f,
                        texture != nullptr ? static_cast<float>(texture->usedHeight) : 0.0f);
    recreateRequested = false;
    textureFlags |= kApplied;
    return renderTargetValid ? 1 : 0;
}

bool GvCompositeTexture3D::chargeTarget(const GRenderTargetDescription& description, GglRenderTraversal& traversal)
{
    GRenderState& state = *traversal.renderState;
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
    state.maxTextureSize(maxWidth, maxHeight);
    const auto side = [](int32_t asked, int32_t viewport, int32_t largest) {
        const int64_t value = asked < 1 ? viewport : asked;
        return std::max<int64_t>(0, largest > 0 ? std::min<int64_t>(value, largest) : value);
    };
    const int64_t width = side(description.width, state.viewportWidth, maxWidth);
    const int64_t height = side(description.height, state.viewportHeight, maxHeight);
    constexpr int64_t kDepthBytesPerPixel = 4;
    int64_t bytes = width * height * (colorBytesPerPixel(description.colorFormat) + kDepthBytesPerPixel);
    if (description.kind == GRenderTargetDescription::kKindCube)
        bytes *= 6;
    if ((description.flags & kCreateMipmap) != 0)
        bytes += bytes / 3;
    const GString what = GString::fromFormat(64, L"a %lldx%lld texture", static_cast<long long>(width),
                                             static_cast<long long>(height));
    return targetCharge_.take(*this, sourceLine_, bytes, GvMemoryBudget::Refusal::kTexture, what.text(),
                              traversal.browser);
}

int32_t GvCompositeTexture3D::load(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr)
        return GvTexture::load(traversal);
    return createRenderTarget(*render);
}

void GvCompositeTexture3D::scanChildren()
{
    childFlags = kChildrenScanned;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        GvNode* child = children.get1Value(i);
        GvNode* node = child != nullptr ? child->getEffectiveNode(false) : nullptr;
        if (node == nullptr)
            continue;
        if (rtCast<GvGeometrySensor>(node) != nullptr)
            childFlags |= kChildPointingSensor;
        else if (node->hasFlag(kLight))
            childFlags |= kChildLight;
    }
}

int32_t GvCompositeTexture3D::apply(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || !isApplied() || !renderTargetValid)
        return 0;
    if ((childFlags & kChildrenScanned) == 0)
        scanChildren();
    if (!handle.isValid() || recreateRequested) {
        if (createRenderTarget(*render) == 0)
            return 0;
    }
    GvBrowserServices* browser = getBrowser();
    const double now = browser != nullptr ? browser->getTime() : 0.0;
    if (now > lastRenderTime && renderSubScene(*render) == 0)
        return 0;
    const bool transparent = (traversal.materialFlags & kMaterialTransparent) != 0;
    return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), (textureFlags & kAlphaBlends) != 0,
                              transparent) |
           kResultComposite;
}

void GvCompositeTexture3D::setUpCamera(GglRenderTraversal& traversal, int32_t width, int32_t height)
{
    // The window first: it places a default eye that a viewpoint then moves.
    setLayerWindow(camera, GRect{0, 0, width, height}, false, false, GCamera::kFitModeFit);
    camera.pixelAspect = height > 0 ? static_cast<double>(static_cast<float>(width) / static_cast<float>(height)) : 1.0;
    camera.nearDistance = 0.1;
    camera.farDistance = 5.0;
    GvBrowserServices* browser = traversal.browser != nullptr ? traversal.browser : getBrowser();
    if (GvNode* place = viewpoint.getValue()) {
        if (childrenBox.isEmpty() && browser != nullptr) {
            for (int32_t i = 0; i < children.getCount(); ++i) {
                BBox box;
                if (GvNode* child = children.get1Value(i); child != nullptr && browser->computeBBox(*child, box, false))
                    childrenBox.extendByBox(box);
            }
        }
        if (auto* node = rtCast<GvViewpointNode>(place->getEffectiveNode(false)))
            node->initCamera(camera, childrenBox, 0.0f, 0.0f, nullptr);
    }
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    if (auto* navigation = nodeIn<GvNavigationInfo>(navigationInfo);
        navigation != nullptr && navigation->clipRange(nearDistance, farDistance)) {
        camera.nearDistance = nearDistance;
        camera.farDistance = farDistance;
    }
    camera.updateMatrices();
    traversal.renderState->setCamera(camera, 0);
    traversal.setViewContext(&camera);
    traversal.setViewFrustum(&camera, 0);
}

void GvCompositeTexture3D::clearAndFog(GglRenderTraversal& traversal)
{
    GRenderState& state = *traversal.renderState;
    GvBackdrop* backdrop = backdropOf(background.getValue());
    if (backdrop != nullptr)
        backdrop->renderBackground(traversal, true);
    else
        state.setClearColor({0.0f, 0.0f, 0.0f, 0.0f});
    state.clear(true, children.getCount() > 0, false, false);
    if (backdrop != nullptr)
        backdrop->renderBackground(traversal, false);
    if (GvFogSource* subFog = fogOf(fog.getValue()))
        subFog->apply(traversal);
    else
        state.setFog(false);
}

void GvCompositeTexture3D::sendMatrices(GglRenderTraversal& traversal)
{
    previousViewMatrix.setValue(viewMatrix.getValue());
    previousProjectionsMatrix.setValue(projectionsMatrix.getValue());
    viewMatrix.setValue(traversal.renderState->viewMatrix);
    projectionsMatrix.setValue(traversal.renderState->projectionMatrix);
}

HRESULT GvCompositeTexture3D::saveJpeg(GRenderState& state, const std::wstring& imageName)
{
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    if (!state.readTextureRgb(handle, pixels, width, height))
        return E_FAIL;
    GJpegWriter writer;
    HRESULT result = writer.open(imageName.c_str(), width, height, 100, nullptr);
    if (SUCCEEDED(result)) {
        // The rows come bottom up.
        for (int32_t y = height - 1; y >= 0 && SUCCEEDED(result); --y)
            result = writer.writeRow(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
        const HRESULT closed = writer.close();
        if (SUCCEEDED(result))
            result = closed;
    }
    return result;
}

int32_t GvCompositeTexture3D::saveTexture(GRenderState& state, const GString& prefix, double time)
{
    GvTextureServices* services = textureServices();
    const GString folder = services != nullptr ? services->textureDumpFolder() : GString();
    if (folder.isEmpty())
        return -1;
    // World content names the prefix: only its file name part counts, inside the host's folder.
    std::wstring_view name(prefix.text());
    if (const size_t cut = name.find_last_of(L"/\\:"); cut != std::wstring_view::npos)
        name.remove_prefix(cut + 1);
    const std::wstring base = std::wstring(folder.text()) + L"/" + std::wstring(name) +
                              GString::fromFormat(64, L"%16.4lf", time).text();
    // The device's own image files where it writes them, else a JPEG of the pixels read back.
    std::wstring imageName = base + L".dds";
    bool depthWritten = false;
    const int32_t written =
        state.deviceTextures().saveTargetImages(handle, imageName.c_str(), (base + L"-D.dds").c_str(), depthWritten);
    if (written == 0)
        return static_cast<int32_t>(E_FAIL);
    if (written < 0) {
        imageName = base + L".jpg";
        if (const HRESULT result = saveJpeg(state, imageName); FAILED(result))
            return static_cast<int32_t>(result);
    }
    std::FILE* text = std::fopen(stringToUtf8((base + L".txt").c_str()).c_str(), "w");
    if (text == nullptr)
        return 0;
    double windowWidth = 0.0;
    double windowHeight = 0.0;
    camera.fittedWindow(windowWidth, windowHeight);
    std::fprintf(text, "position=%f,%f,%f\n", camera.eye.x, camera.eye.y, camera.eye.z);
    std::fprintf(text, "target=%f,%f,%f\n", camera.target.x, camera.target.y, camera.target.z);
    std::fprintf(text, "up=%f,%f,%f\n", camera.up.x, camera.up.y, camera.up.z);
    std::fprintf(text, "fovy=%f\n", camera.getFieldOfView());
    std::fprintf(text, "wh=%f,%f\n", windowWidth, windowHeight);
    std::fprintf(text, "z=%f,%f\n", camera.nearDistance, camera.farDistance);
    std::fprintf(text, "frame=%s\n", stringToUtf8(imageName.c_str()).c_str());
    std::fclose(text);
    return 0;
}

void GvCompositeTexture3D::setUpdate(const wchar_t* word)
{
    update.setValue(word);
}

int32_t GvCompositeTexture3D::renderSubScene(GglRenderTraversal& traversal)
{
    if (!isApplied() || !renderTargetValid || traversal.renderState == nullptr)
        return 0;
    GRenderState& state = *traversal.renderState;
    if ((childFlags & kChildrenScanned) == 0)
        scanChildren();
    if ((!handle.isValid() || recreateRequested) && createRenderTarget(traversal) == 0)
        return 0;
    if (!renderRequested && std::wstring_view(update.getValue().text()) == L"NONE")
        return 1;
    GvBrowserServices* browser = getBrowser();
    const double now = browser != nullptr ? browser->getTime() : 0.0;
    if (!(now > lastRenderTime))
        return 1;
    // Set first: a sub-scene that shows this texture again does not render it again in this frame.
    lastRenderTime = now;

    const SavedRenderState saved(state);
    GRenderTargets targets;
    targets.target = &handle;
    if (state.setRenderTargets(targets) <= 0)
        return 0;
    const GTexture* texture = handle.texture();
    const int32_t width = texture != nullptr ? texture->usedWidth : 1;
    const int32_t height = texture != nullptr ? texture->usedHeight : 1;
    const bool applyAppearances = traversal.applyAppearances;
    traversal.applyAppearances = true;
    // The world's global lights were placed for the frame; the sub-scene's lights light their own groups.
    const bool globalLights = traversal.globalLights;
    traversal.globalLights = false;
    prepareTargetState(state, width, height);
    const GTextureOverrideRecord override = traversal.textureOverride;
    traversal.textureOverride = GTextureOverrideRecord();
    // The effect of the shape whose texture this is runs again once the sub-scene is drawn; a deferred
    // geometry pass's technique rule does not reach the sub-scene.
    GShader* const effect = state.effects().currentEffectShader();
    const bool effectFlag = state.effectFlag();
    state.setEffectFlag(false);

    const GRect parentRect{traversal.viewportRect[0], traversal.viewportRect[1], traversal.viewportRect[2],
                           traversal.viewportRect[3]};
    // With sceneLOD the sub-scene's level-of-detail nodes choose as for the view that shows the texture.
    const Point3<float>* viewerOverride = traversal.viewerPositionOverride;
    const Point3<float> mainEye = traversal.viewerPosition();
    {
        // Level, identity matrix, cameras, fog and the current layer rectangle, put back at the end.
        GvLayerPass pass(traversal, GRect{0, 0, width, height}, parentRect);
        state.setViewport(0, 0, width, height);
        setUpCamera(traversal, width, height);
        if (sceneLOD)
            traversal.viewerPositionOverride = &mainEye;
        clearAndFog(traversal);
        const int32_t queueMark = traversal.transparentCount();
        const auto layerMark = static_cast<int32_t>(traversal.layerEntries.size());
        if ((childFlags & kChildLight) != 0 && hasFlag(kReorderChildren)) {
            children.moveLightsAndSensorsToFront();
            clearFlag(kReorderChildren);
        }
        sendMatrices(traversal);
        for (int32_t i = 0; i < children.getCount(); ++i) {
            if (GvNode* child = children.get1Value(i))
                child->traverse(traversal);
        }
        traversal.drawTransparentQueue(queueMark);
        traversal.drawLayers(layerMark);
        if (saveRequested)
            saveTexture(state, savePrefix, now);
    }
    traversal.viewerPositionOverride = viewerOverride;
    state.restoreRenderTargets(targets);
    saved.restore(state);
    traversal.applyAppearances = applyAppearances;
    traversal.globalLights = globalLights;
    traversal.textureOverride = override;
    state.effects().restoreCurrentEffect(effect);
    state.setEffectFlag(effectFlag);
    // The enclosing scene's next shape applies its state afresh.
    traversal.resetState();

    renderRequested = false;
    lastRenderTime = now;
    if (std::wstring_view(update.getValue().text()) == L"NEXT_FRAME_ONLY")
        setUpdate(L"NONE");
    return 1;
}

int32_t GvCompositeTexture3D::beginRender(GglRenderTraversal& traversal, GRenderTargets& targets)
{
    if (!isApplied() || !renderTargetValid || traversal.renderState == nullptr)
        return 0;
    GRenderState& state = *traversal.renderState;
    targets.target = &handle;
    if (state.setRenderTargets(targets) <= 0)
        return 0;
    const GTexture* texture = handle.texture();
    const int32_t width = texture != nullptr ? texture->usedWidth : 1;
    const int32_t height = texture != nullptr ? texture->usedHeight : 1;
    prepareTargetState(state, width, height);
    ++traversal.depth;
    traversal.loadMatrix(Matrix());
    setUpCamera(traversal, width, height);
    clearAndFog(traversal);
    return 1;
}

int32_t GvCompositeTexture3D::endRender(GglRenderTraversal& traversal, GRenderTargets& targets)
{
    if (traversal.renderState != nullptr)
        traversal.renderState->restoreRenderTargets(targets);
    traversal.popRenderAttributes();
    if (std::wstring_view(update.getValue().text()) == L"NEXT_FRAME_ONLY")
        setUpdate(L"NONE");
    return 1;
}

int32_t GvCompositeTexture3D::doGeneric(GTraversal& traversal)
{
    int32_t result = 0;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        if (GvNode* child = children.get1Value(i))
            result = child->traverse(traversal);
    }
    return result;
}

int32_t GvCompositeTexture3D::doPath(GTraversal& traversal)
{
    GPathLinkScope scope(traversal, this);
    scope.link.field = &children;
    int32_t result = 0;
    for (int32_t i = 0; i < children.getCount() && traversal.stop == 0; ++i) {
        GvNode* child = children.get1Value(i);
        if (child == nullptr)
            continue;
        scope.link.index = i;
        result = child->traverse(traversal);
    }
    return result;
}

void GvCompositeTexture3D::loadWhenNeeded(GTraversal& traversal)
{
    if (!isApplied() || !handle.isValid() || recreateRequested)
        load(traversal);
}
