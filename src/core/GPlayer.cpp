#include "core/GPlayer.h"

#include <Poco/File.h>
#include <Poco/ThreadPool.h>
#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <new>
#include <string>

#include "core/GPlayerInput.h"
#include "io/GReporter.h"
#include "io/GFile.h"
#include "io/GResourceManager.h"
#include "io/GTrace.h"
#include "navigation/CDefaultEventHandler.h"
#include "navigation/CDeviceHandler.h"
#include "nodes/core/GvEvent.h"
#include "nodes/time/GvSensor.h"
#include "out/video/GOpenglDeviceWGL.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Window.h"
#include "traversal/GCamera.h"
#include "traversal/GFindAllNodeTraversal.h"
#include "traversal/GFindNodeLoopsTraversal.h"
#include "traversal/GGvBBoxTraversal.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderState.h"
#include "traversal/GvSceneInfo.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvField.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvProto.h"
#include "vrml/GvScene.h"

RT_DEFINE_ABSTRACT_TYPE(GPlayer, GvNode)
GV_DEFINE_FIELD_TABLE(GPlayer)

namespace {

constexpr int32_t kDefaultWindowSize = 300;
constexpr int32_t kLoaderMinThreads = 1;
constexpr int32_t kLoaderMaxThreads = 8;
constexpr int32_t kLoaderIdleSeconds = 60;
constexpr int32_t kLargestVertexLimit = 1048576;

}  // namespace

GPlayerHandle GPlayer::create()
{
    return GPlayerHandle(new (std::nothrow) GPlayer());
}

GPlayer::GPlayer()
{
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        constexpr int32_t E = GvFieldEntry::kExposedField;
        constexpr int32_t O = GvFieldEntry::kEventOut;
        table.addField(L"viewpoints", viewpoints, E);
        table.addField(L"boundViewpoint", boundViewpoint, E);
        table.addField(L"boundViewpointStack", boundViewpointStack, E);
        table.addField(L"boundNavigationInfo", boundNavigationInfo, E);
        table.addField(L"boundNavigationInfoStack", boundNavigationInfoStack, E);
        table.addField(L"boundFog", boundFog, E);
        table.addField(L"boundFogStack", boundFogStack, E);
        table.addField(L"boundBackground", boundBackground, E);
        table.addField(L"boundBackgroundStack", boundBackgroundStack, E);
        table.addField(L"name", browserName, E);
        table.addField(L"version", browserVersion, E);
        table.addField(L"worldUrl", worldUrl, E);
        table.addField(L"overTouchSensors", overTouchSensors, E);
        table.addField(L"activeTouchSensors", activeTouchSensors, E);
        table.addField(L"activeVisibilitySensors", activeVisibilitySensors, E);
        table.addField(L"activeZones", activeZones, E);
        table.addField(L"protoScenes", protoScenes, E);
        table.addEventIn(L"set_navigationMode", GvSFString::rtTypeInfo, GvFieldTypeId::SFString,
                         static_cast<GvEventHandler>(&GPlayer::setNavigationModeHandler));
        table.addField(L"navigationMode", navigationMode, E);
        table.addField(L"argument", argument, E);
        table.addEventIn(L"set_myAvatarNodes", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                         static_cast<GvEventHandler>(&GPlayer::setMyAvatarNodesHandler));
        table.addEventIn(L"set_myAvatarURL", GvSFString::rtTypeInfo, GvFieldTypeId::SFString,
                         static_cast<GvEventHandler>(&GPlayer::setMyAvatarURLHandler));
        table.addEventIn(L"set_myAvatarName", GvSFString::rtTypeInfo, GvFieldTypeId::SFString,
                         static_cast<GvEventHandler>(&GPlayer::setMyAvatarNameHandler));
        table.addEventIn(L"set_showMyAvatar", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                         static_cast<GvEventHandler>(&GPlayer::setShowMyAvatarHandler));
        table.addEventIn(L"set_myAvatarGesture", GvSFInt32::rtTypeInfo, GvFieldTypeId::SFInt32,
                         static_cast<GvEventHandler>(&GPlayer::setMyAvatarGestureHandler));
        table.addField(L"myAvatarGesture", myAvatarGesture, O);
        table.addField(L"myAvatarURL", myAvatarURL, E);
        table.addField(L"boundAvatar", boundAvatar, E);
        table.addField(L"myAvatar", myAvatar, E);
        table.addField(L"myAvatarName", myAvatarName, E);
        table.addField(L"myAvatarAvatarSize", myAvatarAvatarSize, E);
        table.addField(L"followDolly", followDolly, E);
        table.addField(L"followOrbit", followOrbit, E);
        table.addField(L"followPan", followPan, E);
        table.addField(L"thirdPersonMode", thirdPersonMode, E);
        table.addField(L"time_changed", timeChanged, O);
        table.addField(L"viewpointPosition", viewpointPosition, O);
        table.addField(L"viewpointOrientation", viewpointOrientation, O);
        table.addField(L"viewpointFieldOfView", viewpointFieldOfView, O);
        table.addField(L"viewpointPositionThirdPerson", viewpointPositionThirdPerson, O);
        table.addField(L"viewpointOrientationThirdPerson", viewpointOrientationThirdPerson, O);
        table.addField(L"viewMatrix", viewMatrix, O);
        table.addField(L"projectionMatrix", projectionMatrix, O);
        table.addField(L"viewProjectionMatrix", viewProjectionMatrix, O);
        table.addField(L"lastViewMatrix", lastViewMatrix, O);
        table.addField(L"lastProjectionMatrix", lastProjectionMatrix, O);
        table.addField(L"lastViewProjectionMatrix", lastViewProjectionMatrix, O);
        table.addField(L"lastFrameElapsed", lastFrameElapsed, O);
        table.addField(L"geoViewpointPositionGDC", geoViewpointPositionGDC, O);
        table.addField(L"geoViewpointPositionGCC", geoViewpointPositionGCC, O);
        table.addField(L"windowSize", windowSize, O);
        table.addField(L"windowAspect", windowAspect, O);
        table.addField(L"renderSize", renderSize, O);
        table.addField(L"isRendering", isRendering, O);
        table.addField(L"renderCounter", renderCounter, O);
        table.addField(L"event", event, E);
        table.addField(L"eventMask", eventMask, E);
        table.addField(L"foreground", foreground, E);
        table.addField(L"isNavigating", isNavigating, E);
        table.addField(L"beginFrame", beginFrame, O);
        table.addField(L"beginPath", beginPath, O);
        table.addField(L"endFrame", endFrame, O);
        table.addField(L"onLoad", onLoad, O);
        table.addField(L"onUnload", onUnload, O);
        table.addField(L"onResourcesLoaded", onResourcesLoaded, O);
        table.addField(L"isMoving", isMoving, O);
        table.addField(L"isColliding", isColliding, O);
        table.addField(L"isFlying", isFlying, O);
        table.addField(L"groundContact", groundContact, O);
        table.addField(L"globalGeoSphere", globalGeoSphere, E);
        table.addField(L"speedFactor", speedFactor, O);
        table.addField(L"isAnimatingCamera", isAnimatingCamera, O);
        table.addField(L"currentMemoryUsage", currentMemoryUsage, O);
        table.addField(L"phantomGeometry", phantomGeometry, E);
    }
    // eventOuts are not forwarded by the event-streaming node.
    for (int32_t i = 0; i < fieldTable->getNumFields(); ++i) {
        if (fieldTable->getEntry(i)->kind != GvFieldEntry::kEventOut)
            continue;
        if (GvField* field = getField(i))
            field->clearFlag(GvField::kStreamable);
    }
    setBrowser(this);
    resources_.onWorldLoaded = [this](GFile& file, int32_t result, bool loaded) {
        worldFileLoaded(file, result, loaded);
    };
    resources_.onFileLoaded = [this](GFile& file, int32_t) { otherFileLoaded(file); };

    GString folder;
    if (getModuleDirectory(folder))
        installDir = folder;
    if (!installDir.isEmpty())
        setInstallFolder(installDir.text());
    browserName.setValue(L"MervikKT3D");
    browserVersion.setValue(L"8.300");
    navigationMode.setValue(L"NONE");
    currentMemoryUsage.setValue(getMemoryUsage());
    currentMemoryUsage.touch();

    navigationCamera = std::make_unique<GCamera>();
    camera = std::make_unique<GCamera>();
    thirdPersonCamera = std::make_unique<GCamera>();
    thirdPersonMode.setValue(1);
    thirdPersonMode.touch();
    followOrbit.setValue(0.0f, 0.0f, 0.0f);
    followOrbit.touch();
    followPan.setValue(0.0f, -0.1f, 0.0f);
    followPan.touch();
    followDolly.setValue(0.0f, 0.3f, -3.0f);
    followDolly.touch();
    timeChanged.setValue(-1.0);
    worldClock.worldStartTime = getClockTime();
    worldClock.lastClockTime = worldClock.worldStartTime;
    beginFrame.setValue(-1.0);
    endFrame.setValue(-1.0);
    onLoad.setValue(-1.0);
    onUnload.setValue(-1.0);
    // The standard input chain; its device handler puts the one event record scene event handlers receive,
    // refilled for every event, into "event".
    inputHost = std::make_unique<GPlayerInput>(*this);
    eventDispatcher.registerStandardHandlers(inputHost.get(), inputHost.get(), inputHost.get(), inputHost.get());
    eventDispatcher.getDefaultHandler()->sensorEnable = &sensorEnable;
    eventDispatcher.getDeviceHandler()->setSensorEnable(&sensorEnable);
    eventDispatcher.getDeviceHandler()->record().setBrowser(this);
    navigationHost.handlers = &eventDispatcher;
    sensorHandler = eventDispatcher.getSensorHandler();
}

GPlayer::~GPlayer()
{
    shutdown();
    eventDispatcher.releaseHandlers();
}

void GPlayer::releaseWorld()
{
    // The lists that describe the world go before it, so that its end sees which of its nodes only it holds
    // (and breaks their loops); its destruction may then hand nodes to the unload queue.
    if (sceneInfo)
        sceneInfo->clear(true);
    reportedMissingImages.clear();
    pendingExternProtos.removeAll();
    scene_.set(nullptr);
    sceneInfo.reset();
    protoScenes.removeAll();
    releaseQueuedNodes();
}

void GPlayer::shutdown()
{
    if (shutDown)
        return;
    shutDown = true;
    // No input reaches the world any more.
    resetSensorHandlers();
    navigationHost.handlers = nullptr;
    sensorHandler = nullptr;
    eventDispatcher.releaseHandlers();
    eventDispatcher.player = nullptr;
    if (auto* pending = rtCast<GSceneFile>(mainFileRef.file()))
        pending->setScene(nullptr, false);
    mainFileRef.release();
    if (renderDevice)
        renderDevice->makeCurrent();
    if (fullScreen)
        setWindowPlacement(false);

    // Nobody hears of the browser's state any more; "onUnload" still reports the world's end.
    for (GvField* field : std::initializer_list<GvField*>{
             &worldUrl, &viewpointPosition, &viewpointOrientation, &viewpointFieldOfView,
             &viewpointPositionThirdPerson, &viewpointOrientationThirdPerson, &windowSize, &windowAspect,
             &renderSize, &isRendering, &timeChanged, &beginFrame, &endFrame, &onLoad, &onResourcesLoaded, &event,
             &renderCounter})
        field->removeAllConnections();
    protoScenes.removeAll();
    myAvatar.setValue(nullptr);
    event.setValue(nullptr);
    foreground.removeAll();

    // No world: its nodes let go of the browser before the loader and the device go.
    replaceWorld(nullptr, nullptr, false, false);
    onUnload.removeAllConnections();
    releaseWorld();
    // No cascade runs any more: queued Scripts are let go.
    dropPendingScripts();

    stopLoader();

    if (GRenderState* state = getRenderState())
        state->releaseLight(&headlightHandle);
    releaseDeviceResources();
    releaseOffscreenTargets();
    if (renderDevice)
        renderDevice->setCallback(nullptr);
    // The OpenGL device owns its render state; any other kind's is the browser's.
    renderState.reset();
    renderDevice.reset();
    deviceKind = kDeviceUnset;

    configuration.reset();
    releaseQueuedNodes();
}

void GPlayer::lock()
{
    lockSection.enter();
    ++lockDepth_;
}

void GPlayer::unlock()
{
    // The next holder may be another thread: the GL context is current only while its thread holds the lock.
    if (lockDepth_ == 1)
        releaseCurrentContext();
    --lockDepth_;
    lockSection.leave();
}

GvScene* GPlayer::getScene() const
{
    return static_cast<GvScene*>(scene_.get());
}

bool GPlayer::isVrml2World() const
{
    const GvScene* scene = getScene();
    return scene != nullptr && scene->vrml2.getValue() != 0;
}

GCamera& GPlayer::getCamera() const
{
    return thirdPersonView ? *thirdPersonCamera : *camera;
}

GReporter* GPlayer::getReporter() const
{
    return reporter_;
}

void GPlayer::print(const wchar_t* text)
{
    if (text == nullptr)
        return;
    traceLog("Reporter.Print: %s", stdWideToUtf8(text).c_str());
    if (GReporter* reporter = getReporter())
        reporter->trace(text);
}

bool GPlayer::setMoving(bool on)
{
    if (isMoving.getValue() != on)
        isMoving.setValue(on);
    return isMoving.getValue();
}

double GPlayer::getMemoryUsage()
{
    std::ifstream statm("/proc/self/statm");
    double total = 0.0;
    double resident = 0.0;
    if (!(statm >> total >> resident))
        return 0.0;
    return resident * 4096.0;
}

int32_t GPlayer::setNavigationModeHandler(GvField* value)
{
    if (auto* mode = rtCast<GvSFString>(value))
        navigationMode.setValue(mode->getValue());
    return 1;
}

int32_t GPlayer::setMyAvatarNodesHandler(GvField* value)
{
    auto* nodes = rtCast<GvMFNode>(value);
    myAvatar.setValue(nodes != nullptr && nodes->getCount() > 0 ? nodes->get1Value(0) : nullptr);
    return 1;
}

int32_t GPlayer::setMyAvatarURLHandler(GvField* value)
{
    if (auto* url = rtCast<GvSFString>(value))
        myAvatarURL.setValue(url->getValue());
    return 1;
}

int32_t GPlayer::setMyAvatarNameHandler(GvField* value)
{
    if (auto* text = rtCast<GvSFString>(value))
        myAvatarName.setValue(text->getValue());
    return 1;
}

int32_t GPlayer::setShowMyAvatarHandler(GvField* value)
{
    if (auto* on = rtCast<GvSFBool>(value))
        showMyAvatar = on->getValue();
    return 1;
}

int32_t GPlayer::setMyAvatarGestureHandler(GvField* value)
{
    if (auto* gesture = rtCast<GvSFInt32>(value))
        myAvatarGesture.setValue(gesture->getValue());
    return 1;
}

void GPlayer::loadConfiguration(const wchar_t* path)
{
    configuration = Poco::AutoPtr<Poco::Util::LayeredConfiguration>(new Poco::Util::LayeredConfiguration());
    // The keys the browser sets go to a layer of their own; the properties file stays as read.
    configuration->addWriteable(new Poco::Util::MapConfiguration, -100);
    if (path == nullptr || path[0] == 0)
        return;
    const std::string narrow = stdWideToUtf8(path);
    Poco::File file(narrow);
    if (!file.exists() || !file.isFile())
        return;
    // A file that cannot be read is the configuration's error: reported, and the configuration stays empty.
    try {
        Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> properties(
            new Poco::Util::PropertyFileConfiguration(narrow));
        configuration->add(properties);
        configuration->setString("application.configDir", narrow);
    } catch (const Poco::Exception&) {
        reportError(getReporter(), L"Can not read %s\n", path);
    }
}

void GPlayer::startLoader()
{
    stopLoader();
    loaderPool = std::make_unique<Poco::ThreadPool>("GResourceManager", kLoaderMinThreads, kLoaderMaxThreads,
                                                    kLoaderIdleSeconds);
    resourceManager = new GResourceManager(*loaderPool);
    resourceManager->addRef();
}

void GPlayer::stopLoader()
{
    if (resourceManager != nullptr) {
        resourceManager->cancelAll();
        resourceManager->shutdown();
    }
    // The workers end before the manager goes: they hold only the pool's threads.
    if (loaderPool)
        loaderPool->joinAll();
    if (resourceManager != nullptr) {
        resourceManager->release();
        resourceManager = nullptr;
    }
    loaderPool.reset();
}

int32_t GPlayer::createDevice(const GDeviceDescription& description, const RECT* rectangle, void*)
{
    window = description.window;
    deviceContext = description.deviceContext;
    int32_t kind = deviceKind;
    if (kind == kDeviceUnset)
        kind = kDeviceOpenGL;
    if (kind == kDeviceDirect3D9Requested)
        kind = kDeviceDirect3D9;
    // The Direct3D 9 back end does not exist here yet: OpenGL serves.
    if (kind == kDeviceDirect3D9)
        kind = kDeviceOpenGL;
    deviceKind = kind;

    RECT rect{0, 0, kDefaultWindowSize, kDefaultWindowSize};
    if (rectangle != nullptr) {
        rect = *rectangle;
    } else if (window != nullptr) {
        RECT client{};
        if (GetClientRect(window, &client))
            rect = client;
    }
    const int32_t width = std::max<int32_t>(1, rect.right - rect.left);
    const int32_t height = std::max<int32_t>(1, rect.bottom - rect.top);

    if (!navigationCamera)
        navigationCamera = std::make_unique<GCamera>();
    const bool sceneLoaded = getScene() != nullptr;

    GString properties(installDir);
    properties.append(L"telvora.properties");
    loadConfiguration(properties.text());

    if (deviceKind == kDeviceOpenGL) {
        if (createOpenGLDevice(description, width, height) < 0)
            return -1;
    } else if (renderDevice && renderState == nullptr) {
        renderState = renderDevice->createRenderState();
    }

    setWindowSize(width, height);
    if (renderDevice) {
        if (const int32_t depthBits = renderDevice->getDepthBits(); depthBits >= 0)
            GCamera::setDepthBufferBits(depthBits);
    }
    if (!sceneLoaded)
        navigationCamera->setWindow(false, false, false, navigationCamera->fitMode, -1.0, 1.0, -1.0, 1.0);
    navigationCamera->pixelAspect = static_cast<double>(width) / height;
    navigationCamera->pixelWidth = width;
    navigationCamera->pixelHeight = height;
    navigationCamera->invalidate();

    if (GRenderState* state = getRenderState()) {
        state->setCamera(getCamera(), 0);
        state->setBlendFunc(GRenderState::kBlendSourceAlpha, GRenderState::kBlendInverseSourceAlpha);
        state->setCullEnabled(true);
        state->applyTextureEnvironment();
        setTexturing(texturing);
        state->setRenderMode(renderMode);
        state->applyCurrentMaterial();
        state->setLightingAllowed(true);
        applySettings();
        state->restoreState();
        setMaxTextureSize(maxTextureSize);
    } else {
        applySettings();
    }

    if (myAvatarURL.getValue().isEmpty()) {
        GString avatar(L"file://");
        avatar.append(installDir.text());
        avatar.append(L"avatar.wrl");
        myAvatarURL.setValue(avatar);
        myAvatarURL.touch();
    }

    if (loadAsync)
        startLoader();
    if (startWorldEnabled && !sceneLoaded)
        loadStartWorld(installDir.text());
    if (lockDepth_ == 0)
        releaseCurrentContext();
    return 0;
}

void GPlayer::releaseCurrentContext()
{
    if (renderDevice)
        renderDevice->releaseCurrent();
}

int32_t GPlayer::loadStartWorld(const wchar_t* folder)
{
    if (folder == nullptr || folder[0] == 0)
        return -1;
    GString path(folder);
    if (path.text()[path.length() - 1] != L'/')
        path.append(L"/");
    path.append(L"qwTelvoraVrml.wrl");
    // Only a file inside the allowed folders (the installation folder is one) becomes the world.
    if (!Poco::File(stdWideToUtf8(path.text())).exists() || !mayOpenLocalPath(path.text()))
        return -1;
    GFileHolder file(new GSceneFile);
    GString url(L"file://");
    url.append(path.text());
    file->url = url;
    file->localPath = path;
    file->type = 10;
    return loadFile(file.get());
}

int32_t GPlayer::createOpenGLDevice(const GDeviceDescription& description, int32_t width, int32_t height)
{
    int32_t depthBits = 24;
    int32_t alphaBits = 0;
    int32_t stencilBits = 0;
    int32_t samples = 0;
    const bool software = false;
    const bool doubleBuffer = true;

    auto device = std::make_unique<GOpenglDeviceWGL>(deviceContext);
    device->setReporter(getReporter());
    device->setCallback(this);
    GRenderState* state = device->getRenderState();
    const bool offscreen = description.offscreen != 0;
    int32_t format = state != nullptr ? device->setupContext(width, height, software, doubleBuffer, 0, depthBits,
                                                             alphaBits, stencilBits, samples, 0, offscreen)
                                      : -1;
    if (format <= 0 && state != nullptr) {
        depthBits = 16;
        alphaBits = 0;
        samples = 0;
        format = device->setupContext(width, height, software, doubleBuffer, 0, depthBits, alphaBits, stencilBits,
                                      samples, 0, offscreen);
    }
    if (format <= 0) {
        device->setCallback(nullptr);
        deviceKind = kDeviceUnset;
        return -1;
    }
    device->makeCurrent();
    state->backBufferWidth = width;
    state->backBufferHeight = height;
    if (!state->initCapabilities()) {
        device->setCallback(nullptr);
        deviceKind = kDeviceUnset;
        return -1;
    }
    if (state->maxVerticesPerBuffer > 0)
        setMaxVertices(state->maxVerticesPerBuffer);
    if (device->supportsTextureFiltering()) {
        textureFiltering = true;
        if (state->autoMipmaps)
            textureMipMap = true;
    } else {
        textureFiltering = false;
    }
    state->setTextureFilter(textureFiltering, textureMipMap, textureAnisotropy);
    releaseOffscreenTargets();
    renderDevice = std::move(device);
    return 0;
}

void GPlayer::applySettings()
{
    // Settings are looked up through the host site; without one every default stands.
}

int32_t GPlayer::applyViewSettings()
{
    GRenderState* state = getRenderState();
    if (state == nullptr && renderDevice && deviceKind != kDeviceOpenGL) {
        renderState = renderDevice->createRenderState();
        state = renderState.get();
    }
    if (state == nullptr)
        return 0;
    state->setClearColor(Point4<float>{backgroundColor.x, backgroundColor.y, backgroundColor.z, 1.0f});
    state->setNormalize(true);
    setTexturing(texturing);
    state->setRenderMode(renderMode);
    state->setDither(dither);
    state->setLineSmooth(lineSmooth);
    int32_t limitWidth = 0;
    int32_t limitHeight = 0;
    state->getTextureSizeLimit(limitWidth, limitHeight);
    state->setTextureSizeLimit(limitWidth, limitHeight);
    state->setTextureFilter(textureFiltering, textureMipMap, textureAnisotropy);
    state->restoreState();
    state->setCamera(getCamera(), 0);
    return 1;
}

GRenderState* GPlayer::getRenderState() const
{
    if (renderState)
        return renderState.get();
    return renderDevice ? renderDevice->getRenderState() : nullptr;
}

void GPlayer::setWindowSize(int32_t width, int32_t height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    windowSize.setValue(static_cast<float>(width), static_cast<float>(height));
    windowAspect.setValue(static_cast<float>(width) / static_cast<float>(height));
    renderSize.setValue(static_cast<float>(width), static_cast<float>(height));
    if (GRenderState* state = getRenderState()) {
        state->backBufferWidth = width;
        state->backBufferHeight = height;
    }
    setRedraw();
}

void GPlayer::setMaxTextureSize(int32_t n)
{
    const bool changed = n != maxTextureSize;
    maxTextureSize = n;
    GRenderState* state = getRenderState();
    if (state == nullptr || maxTextureSize <= 0)
        return;
    int32_t width = 0;
    int32_t height = 0;
    state->getTextureSizeLimit(width, height);
    const int32_t limit = 1 << std::min(maxTextureSize - 1, 30);
    state->setTextureSizeLimit(std::min(width, limit), std::min(height, limit));
    if (changed)
        state->releaseOversizedTextures(999);
}

int32_t GPlayer::getMaxTextureSize() const
{
    GRenderState* state = getRenderState();
    if (state == nullptr)
        return maxTextureSize;
    int32_t width = 0;
    int32_t height = 0;
    state->getTextureSizeLimit(width, height);
    const int64_t smaller = std::min(width, height);
    for (int32_t k = 1; k <= 32; ++k) {
        if ((int64_t{1} << k) > smaller)
            return k;
    }
    return 32;
}

void GPlayer::setMaxVertices(int32_t n)
{
    GRenderState* state = getRenderState();
    if (state != nullptr && state->maxVerticesPerBuffer > 0)
        n = std::min(n, state->maxVerticesPerBuffer);
    if (n > 8 && state != nullptr)
        state->maxVerticesPerBuffer = std::min(n, kLargestVertexLimit);
}

void GPlayer::setLightScale(float value)
{
    lightScale = value;
    setRedraw();
}

void GPlayer::setDither(bool on)
{
    dither = on;
    if (GRenderState* state = getRenderState()) {
        state->setDither(on);
        setRedraw();
    }
}

void GPlayer::setTextureFiltering(bool on)
{
    textureFiltering = on;
    if (GRenderState* state = getRenderState())
        state->setTextureFilter(textureFiltering, textureMipMap, textureAnisotropy);
}

void GPlayer::setMipMapping(bool on)
{
    textureMipMap = on;
    if (GRenderState* state = getRenderState())
        state->setTextureFilter(textureFiltering, textureMipMap, textureAnisotropy);
}

void GPlayer::setTexturing(bool on)
{
    texturing = on;
    if (GRenderState* state = getRenderState()) {
        if (!on)
            state->setTexturing(false);
        for (GPassStyle& style : state->passStyles) {
            if (on)
                style.flags |= GRenderModeSettings::kStyleTextured;
            else
                style.flags &= ~GRenderModeSettings::kStyleTextured;
        }
        setRedraw();
    }
}

bool GPlayer::setColorMaterial()
{
    GRenderState* state = getRenderState();
    if (state == nullptr)
        return true;
    if (!state->colorMaterial) {
        state->colorMaterial = true;
        state->applyColorMaterial();
    }
    for (GPassStyle& style : state->passStyles)
        style.flags |= GRenderModeSettings::kStyleColorMaterial;
    state->setShadeModel(GRenderState::kShadeSmooth);
    return state->colorMaterial;
}

int32_t GPlayer::placeHeadlight(const Point3<float>* direction, int32_t& lightCounter)
{
    GRenderState* state = getRenderState();
    if (state == nullptr)
        return 1;
    if (direction == nullptr) {
        state->releaseLight(&headlightHandle);
        return 1;
    }
    Point3<float> shining{-direction->x, -direction->y, -direction->z};
    const float length = std::sqrt(shining.x * shining.x + shining.y * shining.y + shining.z * shining.z);
    if (length > 0.0f)
        shining = Point3<float>{shining.x / length, shining.y / length, shining.z / length};
    state->setDirectionalLight(headlightHandle, lightCounter, 0.0f, 1.0f, Point3<float>{1.0f, 1.0f, 1.0f}, shining);
    ++lightCounter;
    return 1;
}

void GPlayer::setUseTextures(bool on)
{
    if (on == useTextures)
        return;
    useTextures = on;
    if (on) {
        textureState = 2;
    } else {
        releaseDeviceResources();
        textureState = 0;
    }
}

void GPlayer::setUseMovies(bool on)
{
    if (on == useMovies)
        return;
    useMovies = on;
    movieState = on ? 2 : 0;
    if (!on)
        setRedraw();
}

void GPlayer::onViewInitialized(GRenderDevice*)
{
    if (applyViewSettings() == 0) {
        reportError(getReporter(), L"Player: InitView failed.\n");
        return;
    }
    viewChanged = true;
}

void GPlayer::onReleaseDeviceResources(GRenderDevice*)
{
    releaseDeviceResources();
}

void GPlayer::onDeviceLost(GRenderDevice* device)
{
    if (resourceManager != nullptr)
        resourceManager->deviceLost(device != nullptr ? device->kind() : 0);
    if (GRenderState* state = getRenderState())
        state->releaseBeforeReset(0);
}

void GPlayer::onDeviceReleasing(GRenderDevice* device)
{
    if (resourceManager != nullptr)
        resourceManager->deviceLost(device != nullptr ? device->kind() : 0);
    if (GRenderState* state = getRenderState())
        state->onDeviceLost(0);
}

int32_t GPlayer::onDeviceReset(GRenderDevice* device)
{
    if (device == nullptr)
        return 0;
    if (GRenderState* state = getRenderState()) {
        state->attachDevice(device);
        if (resourceManager != nullptr)
            resourceManager->deviceReset(device->kind());
        state->restoreState();
        state->setCamera(getCamera(), 0);
    }
    return device->kind();
}

void GPlayer::releaseDeviceResources()
{
    if (resourceManager != nullptr && renderDevice)
        resourceManager->releaseDeviceObjects(renderDevice->kind());
    GRenderState* state = getRenderState();
    if (state == nullptr)
        return;
    state->releaseForReset();
    state->purgeTextures();
}

void GPlayer::resizeToRect(const RECT& rect)
{
    setWindowSize(rect.right - rect.left, rect.bottom - rect.top);
}

int32_t GPlayer::resizeToWindow()
{
    RECT client{};
    if (window == nullptr || !GetClientRect(window, &client))
        return 0;
    setWindowSize(client.right - client.left, client.bottom - client.top);
    return 1;
}

bool GPlayer::setFixedRenderSize(int32_t, int32_t)
{
    if (!renderDevice)
        return false;
    renderDevice->makeCurrent();
    return useDeviceSize;
}

bool GPlayer::setWindowPlacement(bool on)
{
    if (on && fullScreen)
        return fullScreen;
    fullScreen = on;
    return fullScreen;
}

int32_t GPlayer::setBackgroundColor(const Point3<float>& rgb)
{
    backgroundColor = rgb;
    if (GRenderState* state = getRenderState()) {
        state->setClearColor(Point4<float>{rgb.x, rgb.y, rgb.z, 1.0f});
        setRedraw();
    }
    return 1;
}

bool GPlayer::setLocalViewer(bool on)
{
    GRenderState* state = getRenderState();
    if (state == nullptr)
        return true;
    state->setLocalViewer(on);
    return on;
}

bool GPlayer::getTextureFilterState()
{
    if (GRenderState* state = getRenderState())
        state->getTextureFilter(textureFiltering, textureMipMap, textureAnisotropy);
    return textureMipMap;
}

void GPlayer::lockNavigationInput(bool on)
{
    navigationLockCount += on ? 1 : -1;
}

GvScene* GPlayer::findProtoWorld(const wchar_t* url) const
{
    if (url == nullptr)
        return nullptr;
    for (int32_t i = 0; i < protoScenes.getCount(); ++i) {
        auto* world = rtCast<GvScene>(protoScenes.get1Value(i));
        if (world != nullptr && world->worldUrl.getValue().equalsText(url))
            return world;
    }
    return nullptr;
}

GvNode* GPlayer::findProto(const wchar_t* url, const wchar_t* name) const
{
    return findSceneProto(url, name);
}

void GPlayer::registerNode(GvNode* node)
{
    // Before the scene information exists, or while a world replacement builds it, its traversal finds
    // the node itself.
    if (node == nullptr || !sceneInfo || buildingSceneInfo)
        return;
    GvSceneInfo& info = *sceneInfo;
    auto* sorted = dynamic_cast<GvSceneInfoNode*>(node);
    const GvSceneInfoNode::Kind kind = sorted != nullptr ? sorted->sceneInfoKind() : GvSceneInfoNode::Kind::kOther;
    GvMFNode* list = nullptr;
    switch (kind) {
    case GvSceneInfoNode::Kind::kTimeSensor:
        addTimeSensor(node);
        break;
    case GvSceneInfoNode::Kind::kMenuSensor:
    case GvSceneInfoNode::Kind::kDeviceSensor:
    case GvSceneInfoNode::Kind::kKeySensor:
    case GvSceneInfoNode::Kind::kMouseSensor:
    case GvSceneInfoNode::Kind::kTriggerSensor:
    case GvSceneInfoNode::Kind::kNetConnection:
        info.addSensor(node);
        break;
    case GvSceneInfoNode::Kind::kMovieTexture: list = &info.movieTextures; break;
    case GvSceneInfoNode::Kind::kAudio: list = &info.audioNodes; break;
    case GvSceneInfoNode::Kind::kScript:
        info.addScript(node);
        break;
    case GvSceneInfoNode::Kind::kInline:
        info.addInline(node);
        break;
    case GvSceneInfoNode::Kind::kViewpoint:
        node->setFlag(GvNode::kRegistered);
        break;
    default:
        // Other sensors are filed nowhere; the mark keeps their walks from asking again.
        if (rtCast<GvSensor>(node) != nullptr)
            node->setFlag(GvNode::kRegistered);
        break;
    }
    if (list != nullptr) {
        list->addUnique(node);
        node->setFlag(GvNode::kRegistered);
    }
    if (node->hasFlag(GvNode::kLight)) {
        // A light changes what the scene information knows of the world's lights.
        sceneInfoDirty = 1;
        node->setFlag(GvNode::kRegistered);
        setRedraw();
    }
    // A time sensor is ticked through its own list only: a second list would tick it twice a frame.
    if (sorted != nullptr && sorted->isTimeDependent() && kind != GvSceneInfoNode::Kind::kTimeSensor) {
        if (node->getBrowser() == nullptr)
            node->setBrowser(this);
        info.timeDependentNodes.addUnique(node);
        node->setFlag(GvNode::kRegistered);
    }
}

void GPlayer::addTimeSensor(GvNode* node)
{
    if (node == nullptr || !sceneInfo)
        return;
    sceneInfo->timeSensors.addUnique(node);
    node->setFlag(GvNode::kRegistered);
    if (!worldClock.clockRunning && worldClock.autoStart)
        runClock();
    setRedraw();
}

void GPlayer::addPendingTimeNode(GvNode* node)
{
    if (node != nullptr && sceneInfo)
        sceneInfo->tickAgain.addUnique(node);
}

int32_t GPlayer::queueNodesForUnload(GvMFNode& nodes)
{
    int32_t added = 0;
    for (int32_t i = 0; i < nodes.getCount(); ++i) {
        if (releasedNodes.addUnique(nodes.get1Value(i)))
            ++added;
    }
    return added;
}

void GPlayer::releaseQueuedNodes()
{
    // A released node may queue further nodes; those go in the next round. Nodes that hold each other
    // would keep each other alive once the queue lets go, so their cycles are broken first.
    GvMFNode round;
    while (releasedNodes.getCount() > 0) {
        round.addNodes(releasedNodes);
        releasedNodes.removeAll();
        GFindAllNodeTraversal::clearDisposingCycles(round);
        round.removeAll();
    }
}

GFile* GPlayer::getWorldFile() const
{
    return resources_.worldFile();
}

void GPlayer::addProtoWorld(GvScene* world)
{
    protoScenes.addUnique(world);
}

void GPlayer::instanceExpanded(const GvMFNode& expansion)
{
    ++instancesExpanded;
    for (int32_t i = 0; i < expansion.getCount(); ++i)
        registerNode(expansion.get1Value(i));
}

void GPlayer::sceneChanged()
{
    ++sceneChangeCounter;
    updateSceneInfo(0, 1);
}

void GPlayer::findNodeLoops(const GvMFNode& nodes, GvMFNode& loops)
{
    GFindNodeLoopsTraversal search(loops);
    search.browser = this;
    search.initStacks();
    for (int32_t i = 0; i < nodes.getCount() && !search.stop; ++i) {
        if (GvNode* node = nodes.get1Value(i))
            node->traverse(search);
    }
}

HRESULT GPlayer::queryBrowser(IDispatch** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    return S_OK;
}

bool GPlayer::computeBBox(GvNode& node, BBox& box, bool)
{
    // The player holds no camera yet: a box in the view measures view-dependent nodes as the object does.
    return GGvBBoxTraversal::nodeBBox(node, this, nullptr, nullptr, box);
}
