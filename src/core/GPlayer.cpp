/*
 * Runs one browser from construction to shutdown: it registers the fields scripts see, makes the
 * graphics device, keeps window, cameras and options in step, and takes everything down in a fixed
 * order. The working parts sit in a private state record, and the accessors hand out references
 * into it, so the parts reach each other through the player. Device creation reads the settings
 * first, then makes the device, sizes it, and at last starts the loader and loads the scenes.
 * Device callbacks return here and are passed to the resource manager and the render state.
 */
#include "core/GPlayer.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/ThreadPool.h>
#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <new>
#include <string>

#include "core/GBrowserAutomation.h"
#include "core/GBrowserOptions.h"
#include "core/GBrowserSettings.h"
#include "core/GDeviceDescription.h"
#include "core/GFrameRenderer.h"
#include "core/GPicker.h"
#include "core/GPlayerAvatar.h"
#include "core/GPlayerBindingHost.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerInput.h"
#include "core/GPlayerNavigationHost.h"
#include "core/GPlayerNavigationWorld.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerResources.h"
#include "core/GPlayerSound.h"
#include "core/GPlayerStereo.h"
#include "core/GPlayerView.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldClock.h"
#include "core/GWorldLoader.h"
#include "core/GWorldServices.h"
#include "device/dx9/GDX9Device.h"
#include "device/dx9/GDX9ImageFiles.h"
#include "device/dx9/GDX9RenderState.h"
#include "device/opengl/GOpenglDeviceWGL.h"
#include "io/GFile.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "io/GTrace.h"
#include "media/image/CDX9ImageReader.h"
#include "navigation/CDefaultEventHandler.h"
#include "navigation/CDeviceHandler.h"
#include "navigation/CEventDispatcher.h"
#include "navigation/CNavigation.h"
#include "navigation/CNavigationInput.h"
#include "nodes/core/GvEvent.h"
#include "nodes/grouping/GvInline.h"
#include "nodes/grouping/GvInlineRegistry.h"
#include "physics/GPlayerPhysics.h"
#include "platform/dshow/PatternCapture.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MemoryStatus.h"
#include "platform/win32/Window.h"
#include "traversal/GCamera.h"
#include "traversal/GFindNodeLoopsTraversal.h"
#include "traversal/GGvBBoxTraversal.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderState.h"
#include "traversal/GvSceneInfo.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvField.h"
#include "vrml/GvScene.h"

RT_DEFINE_ABSTRACT_TYPE(GPlayer, GvNode)
GV_DEFINE_FIELD_TABLE(GPlayer)

namespace {

// Side of the square used when the caller passes no rectangle and no client rectangle can be read,
// so that a player without a window still starts with a valid size.
constexpr int32_t kDefaultWindowSize = 300;
// The loader's pool starts with one thread and grows to eight under load; threads beyond the
// minimum may end after 60 idle seconds.
constexpr int32_t kLoaderMinThreads = 1;
constexpr int32_t kLoaderMaxThreads = 8;
constexpr int32_t kLoaderIdleSeconds = 60;
// Upper bound that setMaxVertices() applies after the render state's own limit: a request for
// 2000000 on a state that allows more is stored as 1048576.
constexpr int32_t kLargestVertexLimit = 1048576;

// The Browser fields the bindable groups keep their bound nodes and stacks in.
GBindingFields bindingFieldsOf(GPlayer& player)
{
    // Only addresses are taken, no values are read: this runs from State's constructor, while the
    // player itself is still being constructed. The pointers stay good as long as the player
    // lives.
    GBindingFields fields;
    fields.viewpoints = &player.viewpoints;
    fields.boundViewpoint = &player.boundViewpoint;
    fields.boundViewpointStack = &player.boundViewpointStack;
    fields.boundNavigationInfo = &player.boundNavigationInfo;
    fields.boundNavigationInfoStack = &player.boundNavigationInfoStack;
    fields.boundFog = &player.boundFog;
    fields.boundFogStack = &player.boundFogStack;
    fields.boundBackground = &player.boundBackground;
    fields.boundBackgroundStack = &player.boundBackgroundStack;
    return fields;
}

// The code of the stereo mode the frames start in, named by "General.stereoMode"; 0 without one.
int32_t startStereoMode(const Poco::Util::AbstractConfiguration* settings)
{
    // The Direct3D and OpenGL paths both come here, and either may ask before a configuration
    // exists.
    if (settings == nullptr)
        return 0;
    const int32_t code =
        codeTableFind(stereoModeNames(), utf8ToStdWide(settings->getString("General.stereoMode", "")).c_str());
    // A missing key looks up an empty name. A negative lookup result becomes 0, which callers take
    // as no mode to set.
    return std::max(code, 0);
}

}  // namespace

// Members are built in the order written here and destroyed in reverse, whatever the constructor's
// list says. A part that is given another one by reference therefore stands after it, as
// navigationInput does after navigation and loader after resources. Moving a member can leave a
// part holding a reference to something already destroyed.
struct GPlayer::State {
    // The parts receive a player whose own constructor body has not run yet, so they may keep the
    // reference but can't count on registered fields or default values. Two parts stay empty here:
    // stereo is made on the last line of the player's constructor, and browserOptions on its first
    // use.
    explicit State(GPlayer& player)
        : bindingHost(player), binding(bindingHost, bindingFieldsOf(player)), navigationHost(player),
          navigationWorld(player), navigationInput(navigation), input(player), loader(player, resources),
          clock(player), renderer(player), picker(player), services(player), avatar(player),
          automation(player), sound(player)
    {
    }

    // The device kind, the device and its render state, the settings and the background loader; 0, or -1
    // on failure.
    int32_t createDevice(GPlayer& player, const GDeviceDescription& description, const RECT* rectangle);
    // Both device makers return 0, or -1 with deviceKind back at unset. They work on a local
    // device and hand it to renderDevice at the very end, so a failed attempt doesn't disturb the
    // one held before.
    int32_t createOpenGLDevice(GPlayer& player, const GDeviceDescription& description, int32_t width,
                               int32_t height);
    int32_t createDirect3D9Device(GPlayer& player, int32_t width, int32_t height);
    void readDirect3DSettings(GPlayer& player, GRenderState& state);
    // The background loader: its workers end before the manager goes.
    void stopLoader();
    // Makes the device's context current on no thread when it is current on this one.
    void releaseCurrentContext();

    // The physics record: tried once, on the first request. First, so that nodes the parts below let go of
    // still read that it is gone (the browser's destructor destroys it).
    std::unique_ptr<GPlayerPhysics> physics;
    // Set before the attempt, so a failed start isn't repeated on each request. The destructor
    // sets it too, which keeps a late request from building a new engine.
    bool physicsTried = false;
    // Window and device context are copied from the device description and are not owned by this
    // record.
    HWND__* window = nullptr;
    HDC__* deviceContext = nullptr;
    // Unset before the first device, after a failed creation and after shutdown. Otherwise it also
    // serves as the kind to use when a later description names none.
    int32_t deviceKind = kDeviceUnset;
    // The pool outlives the manager's workers: the manager is shut down and the pool joined first.
    std::unique_ptr<Poco::ThreadPool> loaderPool;
    GResourceManager* resourceManager = nullptr;  // one reference held
    std::unique_ptr<GRenderDevice> renderDevice;
    // Stays empty with the OpenGL device, which owns its state. Code should go through
    // getRenderState(), which looks here first and then asks the device.
    std::unique_ptr<GRenderState> renderState;
    // Null until loadConfiguration() has run and again after shutdown, so readers test it before
    // use.
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration;
    // Held while the settings offer the test-pattern camera.
    std::shared_ptr<void> patternCapture;
    // File names are appended directly, without adding a separator, so the folder has to end with
    // one.
    GString installDir;
    // Not owned, and may be null. The device and the physics record take their copy when they are
    // made.
    GReporter* reporter = nullptr;
    // The embedding host (not owned; it outlives the browser); the service attaches none.
    GvHostServices* host = nullptr;
    // The image reader, made with a Direct3D 9 device, and the settings that steer it; it reads image
    // files through imageFiles, which outlives it.
    std::unique_ptr<GDX9ImageFiles> imageFiles;
    std::unique_ptr<CDX9ImageReader> imageReader;
    GImageReaderSettings imageReaderSettings;
    // The reader as handed out: only while its setting is on and it holds a device (not owned).
    CDX9ImageReader* imageDecoder = nullptr;
    // All three cameras get the same pixel size and depth-buffer bits. getCamera() chooses between
    // the other two by the navigation controller's third-person flag; this one is reached through
    // its own getter.
    GCamera navigationCamera;
    GCamera camera;
    GCamera thirdPersonCamera;
    // The render size in pixels (setWindowSize).
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    // Counts nested requests: after two locks and one unlock it is 1 and input is still locked.
    // Each lock therefore needs its own unlock.
    int32_t navigationLockCount = 0;
    // Raised before the first teardown step, so a second call, or one made from inside the
    // teardown, returns at once.
    bool shutDown = false;

    // The jobs and parts, made in this order: the parts come before the jobs that use them.
    GPlayerOptions options;
    GPlayerResources resources;
    GPlayerBindingHost bindingHost;
    GViewpointBinding binding;
    CNavigation navigation;
    GPlayerNavigationHost navigationHost;
    GPlayerNavigationWorld navigationWorld;
    // The world's Inlines; made before the loader, so that it outlives every world.
    GvInlineRegistry inlineRegistry;
    // Maps the pointer, wheel and keys onto the controller; the default input handler drives it.
    CNavigationInput navigationInput;
    // The input chain: the browser's side of its handlers, and the dispatcher every input event goes through,
    // filled with the standard handlers at construction and emptied when the browser shuts down.
    GPlayerInput input;
    CEventDispatcher eventDispatcher;
    GWorldLoader loader;
    GWorldClock clock;
    GFrameRenderer renderer;
    GPicker picker;
    GWorldServices services;
    // Stereo modes and the stereo method; made with the browser, gone before the jobs above.
    std::unique_ptr<GPlayerStereo> stereo;
    GPlayerAvatar avatar;
    GBrowserAutomation automation;
    GPlayerSound sound;
    // The option index; its families reach the parts above.
    std::unique_ptr<GBrowserOptions> browserOptions;
};

GPlayerHandle GPlayer::create()
{
    // The nothrow form turns a failed allocation of the player object into a handle on a null
    // pointer.
    return GPlayerHandle(new (std::nothrow) GPlayer());
}

// The order of the steps matters: the field table is filled before the loop that walks it, and the
// standard handlers are registered before they are fetched from the dispatcher and wired to the
// options. The stereo part comes last, when fields and input are in place.
GPlayer::GPlayer() : state_(std::make_unique<State>(*this))
{
    {
        // The builder lives only inside this block, so its work on the table, destructor included,
        // is finished before the loop below reads the entries.
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        // E entries are exposed fields, O entries are eventOuts. The letter chosen here also
        // decides whether the loop below takes the streamable flag away.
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
        // A set_ entry with a handler is for fields where storing the value isn't enough: this one
        // also has to switch the navigation itself.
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
        table.addField(L"fontTextures", fontTextures, E);
    }
    // eventOuts are not forwarded by the event-streaming node.
    for (int32_t i = 0; i < fieldTable->getNumFields(); ++i) {
        // Exposed fields and eventIns keep the flag they were made with.
        if (fieldTable->getEntry(i)->kind != GvFieldEntry::kEventOut)
            continue;
        if (GvField* field = getField(i))
            field->clearFlag(GvField::kStreamable);
    }
    // The player is a node as well, and it is its own browser.
    setBrowser(this);

    State& state = *state_;
    GString folder;
    if (getModuleDirectory(folder))
        state.installDir = folder;
    if (!state.installDir.isEmpty())
        setInstallFolder(state.installDir.text());
    browserName.setValue(L"MervikKT3D");
    browserVersion.setValue(L"8.300");
    navigationMode.setValue(L"NONE");
    currentMemoryUsage.setValue(getMemoryUsage());
    currentMemoryUsage.touch();

    thirdPersonMode.setValue(1);
    thirdPersonMode.touch();
    followOrbit.setValue(0.0f, 0.0f, 0.0f);
    followOrbit.touch();
    followPan.setValue(0.0f, -0.1f, 0.0f);
    followPan.touch();
    followDolly.setValue(0.0f, 0.3f, -3.0f);
    followDolly.touch();
    // These times read -1 until something sets them, which keeps them apart from an event sent at
    // time 0.
    timeChanged.setValue(-1.0);
    beginFrame.setValue(-1.0);
    endFrame.setValue(-1.0);
    onLoad.setValue(-1.0);
    onUnload.setValue(-1.0);
    // The standard input chain; its device handler puts the one event record scene event handlers receive,
    // refilled for every event, into "event".
    CEventDispatcher& dispatcher = state.eventDispatcher;
    GPlayerInput* input = &state.input;
    // One input object fills all four roles the handlers ask for. The getters used below return
    // the handlers that this call registers, so it has to come first.
    dispatcher.registerStandardHandlers(input, input, input, input);
    // The handlers get the address of the option, not its value, so a later change of sensorEnable
    // reaches them without another call. The options outlive the handlers, because the dispatcher
    // stands after them in State.
    dispatcher.getDefaultHandler()->sensorEnable = &state.options.sensorEnable;
    dispatcher.getDeviceHandler()->setSensorEnable(&state.options.sensorEnable);
    dispatcher.getDeviceHandler()->record().setBrowser(this);
    // The navigation host and the picker keep bare pointers to the dispatcher and its sensor
    // handler. shutdown() clears both before it releases the handlers.
    state.navigationHost.handlers = &dispatcher;
    state.picker.setSensorHandler(dispatcher.getSensorHandler());
    state.stereo = std::make_unique<GPlayerStereo>(*this);
}

// Works whether or not shutdown() was called before, since that runs once. The physics record is
// moved out of the state before it is destroyed, so a node that asks for it during its destruction
// gets null from getPhysicManager() and not a half-destroyed engine.
GPlayer::~GPlayer()
{
    shutdown();
    state_->eventDispatcher.releaseHandlers();
    // Forgotten before it goes: nodes released later find no record.
    state_->physicsTried = true;
    std::unique_ptr<GPlayerPhysics> physics = std::move(state_->physics);
    physics.reset();
}

// Makes the physics engine on the first request and returns the same record from then on, or null
// for good if the first attempt failed. Callers must test the result.
GPlayerPhysics* GPlayer::getPhysicManager()
{
    State& state = *state_;
    if (state.physicsTried)
        return state.physics.get();
    state.physicsTried = true;
    state.physics.reset(new (std::nothrow) GPlayerPhysics());
    if (state.physics) {
        // Reporter and body limit go in before init(), so the engine starts with both in place.
        state.physics->reporter = state.reporter;
        if (const Poco::Util::LayeredConfiguration* settings = getConfiguration())
            state.physics->maxBodies = static_cast<size_t>(
                settings->getInt64("Browser.maxPhysicsBodies", GPlayerPhysics::kDefaultMaxBodies));
    }
    if (state.physics && state.physics->init() == E_FAIL) {
        // The text is copied out first, because the record that supplies it is destroyed on the
        // next line.
        const std::wstring reason = state.physics->failureText();
        state.physics.reset();
        reportWarning(state.reporter, L"Can not initialize NVIDIA PhysX physics engine.");
        reportWarning(state.reporter, L"%s", reason.c_str());
    }
    return state.physics.get();
}

// Takes the browser down from the outside in: input, the running load, listeners, the world, the
// loader's threads, device objects, then the device. Each stage still needs what a later one
// destroys: nodes let go of device objects while the device exists, and workers end while their
// manager exists. A new step belongs before the stage that removes what it uses.
void GPlayer::shutdown()
{
    State& state = *state_;
    if (state.shutDown)
        return;
    state.shutDown = true;
    // No input reaches the world any more.
    state.picker.resetSensorHandlers();
    // The bare pointers set in the constructor are cleared before the handlers they lead to are
    // released.
    state.navigationHost.handlers = nullptr;
    state.picker.setSensorHandler(nullptr);
    state.eventDispatcher.releaseHandlers();
    state.eventDispatcher.player = nullptr;
    // Stopped before the world is replaced, so that a load under way can't bring a new world into
    // a browser that is closing.
    state.loader.cancelMainLoad();
    state.automation.releaseObserver();
    // OpenGL objects can be deleted only through a context that is current on the calling thread,
    // and the releases below may delete some.
    if (state.renderDevice)
        state.renderDevice->makeCurrent();
    if (state.options.fullScreen)
        setWindowPlacement(false);

    // Nobody hears of the browser's state any more; "onUnload" still reports the world's end.
    for (GvField* field : std::initializer_list<GvField*>{
             &worldUrl, &viewpointPosition, &viewpointOrientation, &viewpointFieldOfView,
             &viewpointPositionThirdPerson, &viewpointOrientationThirdPerson, &windowSize, &windowAspect,
             &renderSize, &isRendering, &timeChanged, &beginFrame, &endFrame, &onLoad, &onResourcesLoaded, &event,
             &renderCounter})
        field->removeAllConnections();
    // The fields that hold nodes are emptied while the loader and the device still exist, since
    // releasing the last reference destroys the node and whatever it holds.
    protoScenes.removeAll();
    state.avatar.setMyAvatarNode(nullptr);
    myAvatar.setValue(nullptr);
    event.setValue(nullptr);
    state.services.releaseBuiltinScenes();
    foreground.removeAll();
    // The font textures hold device textures.
    fontTextures.removeAll();

    // The view transition and the animation Script go with the world.
    if (view_)
        view_->release();
    // No world: its nodes let go of the browser before the loader and the device go.
    replaceWorld(nullptr, nullptr, false, false);
    // Left out of the list above on purpose of order: its listeners have to hear the end of the
    // world from replaceWorld() before they are disconnected.
    onUnload.removeAllConnections();
    state.loader.releaseWorld();
    // No cascade runs any more: queued Scripts are let go.
    state.clock.dropPendingScripts();
    // The world's sounds have let go of their emitters.
    state.sound.releaseSound();

    // From here the resource manager is null, so releaseDeviceResources() below skips it and frees
    // only the stereo method and the render state's objects.
    state.stopLoader();

    state.renderer.releaseDeviceObjects();
    releaseDeviceResources();
    state.renderer.releaseOffscreenTargets();
    // The callback is cleared first, so the device can't call into a partly dismantled player
    // while it goes. The device then takes back a separately held render state; with OpenGL the
    // pointer handed over is empty.
    if (state.renderDevice) {
        state.renderDevice->setCallback(nullptr);
        state.renderDevice->releaseRenderState(std::move(state.renderState));
    }
    state.renderState.reset();
    // The decoder is a bare pointer to the image reader, so it is cleared before the reader lets
    // go of its device. The reader in turn releases before the device is destroyed.
    state.imageDecoder = nullptr;
    if (state.imageReader)
        state.imageReader->release();
    state.renderDevice.reset();
    state.deviceKind = kDeviceUnset;

    state.configuration.reset();
    state.loader.releaseQueuedNodes();
}

void GPlayer::lock()
{
    // The depth and the saved mark are changed only inside the section, hence the entry first. The
    // outermost lock records this player as the one locked on the thread and remembers the earlier
    // mark, so that locking a second player inside a first one restores the first when the second
    // is unlocked.
    lockSection_.enter();
    if (++lockDepth_ == 1)
        lockedBefore_ = GvBrowserServices::setLockedOnThisThread(this);
}

void GPlayer::unlock()
{
    // The next holder may be another thread: the GL context is current only while its thread holds the lock.
    if (lockDepth_ == 1) {
        state_->releaseCurrentContext();
        GvBrowserServices::setLockedOnThisThread(lockedBefore_);
    }
    // Counted down while the section is still held, because another thread may enter and count up
    // as soon as it is left.
    --lockDepth_;
    lockSection_.leave();
}

// The accessors return references into the state record, from const methods too. The references
// last as long as the player, also after shutdown(), though the part behind one may by then have
// released its contents. stereo() must not be called before the constructor's last line has made
// that part.
GPlayerOptions& GPlayer::options() const { return state_->options; }
GWorldLoader& GPlayer::worldLoader() const { return state_->loader; }
GWorldClock& GPlayer::worldClock() const { return state_->clock; }
GFrameRenderer& GPlayer::frameRenderer() const { return state_->renderer; }
GPicker& GPlayer::picker() const { return state_->picker; }
GWorldServices& GPlayer::worldServices() const { return state_->services; }
GPlayerStereo& GPlayer::stereo() const { return *state_->stereo; }
GPlayerAvatar& GPlayer::avatar() const { return state_->avatar; }
GBrowserAutomation& GPlayer::automation() const { return state_->automation; }
GPlayerSound& GPlayer::sound() const { return state_->sound; }

GBrowserOptions& GPlayer::browserOptions() const
{
    // Made on first use, which may come through a const player, hence the const_cast. Later calls
    // return the same index.
    if (!state_->browserOptions)
        state_->browserOptions = std::make_unique<GBrowserOptions>(*const_cast<GPlayer*>(this));
    return *state_->browserOptions;
}

HRESULT GPlayer::name(BSTR* value)
{
    // Follows the COM rule for returned strings: the BSTR is a fresh copy that the caller frees
    // with SysFreeString.
    if (value == nullptr)
        return E_POINTER;
    *value = SysAllocString(browserName.getValue().text());
    return S_OK;
}

GPlayerView& GPlayer::view() const
{
    // Also made on first use. shutdown() tests view_ directly and doesn't call this, so a browser
    // that never had a view doesn't create one merely to release it.
    if (!view_)
        view_ = std::make_unique<GPlayerView>(*const_cast<GPlayer*>(this));
    return *view_;
}
GViewpointBinding& GPlayer::binding() const { return state_->binding; }
GPlayerResources& GPlayer::resources() const { return state_->resources; }
CNavigation& GPlayer::navigation() const { return state_->navigation; }
GPlayerNavigationHost& GPlayer::navigationHost() const { return state_->navigationHost; }
GPlayerNavigationWorld& GPlayer::navigationWorld() const { return state_->navigationWorld; }
CNavigationInput& GPlayer::navigationInput() const { return state_->navigationInput; }
GPlayerInput& GPlayer::input() const { return state_->input; }
CEventDispatcher& GPlayer::eventDispatcher() const { return state_->eventDispatcher; }

GCamera& GPlayer::getCamera() const
{
    // The flag is read on each call, so a reference kept across a change of view may point at the
    // camera that is no longer in use.
    return state_->navigation.thirdPersonView ? state_->thirdPersonCamera : state_->camera;
}

GCamera& GPlayer::getNavigationCamera() const { return state_->navigationCamera; }
GCamera& GPlayer::getWorldCamera() const { return state_->camera; }
GCamera& GPlayer::getThirdPersonCamera() const { return state_->thirdPersonCamera; }
// The one third-person flag is the navigation controller's, which places the camera while it is set.
bool GPlayer::isThirdPersonView() const { return state_->navigation.thirdPersonView; }
bool GPlayer::setThirdPersonView(bool on)
{
    state_->navigation.thirdPersonView = on;
    // The third-person camera starts as a copy of the world camera, so the picture doesn't jump
    // before the controller places it. Leaving needs no copy back: the world camera was not
    // overwritten here, and getCamera() simply returns it again.
    if (on)
        state_->thirdPersonCamera = state_->camera;
    setRedraw();
    return on;
}

GReporter* GPlayer::getReporter() const
{
    return state_->reporter;
}

void GPlayer::setReporter(GReporter* reporter)
{
    // The resources hear of a new reporter at once. The device and the physics record copy it when
    // they are made, so it should be set before createDevice() and before the first physics
    // request.
    state_->reporter = reporter;
    state_->resources.setReporter(reporter);
}

void GPlayer::setHost(GvHostServices* host) { state_->host = host; }
GvHostServices* GPlayer::getHost() const { return state_->host; }

void GPlayer::print(const wchar_t* text)
{
    if (text == nullptr)
        return;
    // The trace log gets the text even when no reporter is set.
    traceLog("Reporter.Print: %s", stdWideToUtf8(text).c_str());
    if (GReporter* reporter = getReporter())
        reporter->trace(text);
}

bool GPlayer::setMoving(bool on)
{
    // The value is written only on a change, so a caller may report the same state every frame
    // without sending an event each time.
    if (isMoving.getValue() != on)
        isMoving.setValue(on);
    return isMoving.getValue();
}

// Returns the resident memory of the process in bytes, or 0 when it can't be read. The second
// number in the file counts resident pages: for "5000 1200 300" the code reads 1200 and returns
// 1200 * 4096 = 4915200.
double GPlayer::getMemoryUsage()
{
    // Read each frame: a small buffer of the C library, no stream.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0.0;
    char text[128];
    const size_t length = std::fread(text, 1, sizeof(text), statm);
    std::fclose(statm);
    const char* end = text + length;
    const char* at = std::find(static_cast<const char*>(text), end, ' ');
    uint64_t resident = 0;
    // The digits start right after the first space, which from_chars would not skip by itself. It
    // stops at the first character that isn't a digit and never reads past end, so the buffer
    // needs no terminator.
    if (at == end || std::from_chars(at + 1, end, resident).ec != std::errc())
        return 0.0;
    return static_cast<double>(resident) * 4096.0;
}

void GPlayer::addInline(GvNode* node)
{
    auto* inlineNode = rtCast<GvInline>(node);
    if (inlineNode == nullptr)
        return;
    // An Inline that already belongs to a browser keeps it.
    if (node->getBrowser() == nullptr)
        node->setBrowser(this);
    if (GvSceneInfo* info = getSceneInfo(false))
        info->addInline(node);
    // The limit is handed over again on each addition, so a change of the option takes effect with
    // the next Inline.
    state_->inlineRegistry.setLoadedLimit(options().maxLoadedInlines);
    state_->inlineRegistry.add(inlineNode);
}

GvInlineRegistry* GPlayer::getInlineRegistry()
{
    return &state_->inlineRegistry;
}

// Unloads Inlines in two passes. The registry first gives up some under memory pressure, judged by
// the probe. Then the scene's list is held to a limit by unloading those used least recently.
// Scene info and device resources are refreshed only when one of the passes removed something.
void GPlayer::purgeInlines()
{
    GvInlineRegistry& inlines = state_->inlineRegistry;
    if (inlines.count() == 0)
        return;
    // The registry gets two measures: the machine's memory load in percent, and this process's
    // resident memory in bytes.
    inlines.setMemoryProbe({[] {
                                MEMORYSTATUSEX status;
                                GlobalMemoryStatusEx(&status);
                                return status.dwMemoryLoad;
                            },
                            [] { return getMemoryUsage(); }});
    const int32_t unloaded = inlines.unloadUnderMemoryPressure();
    inlines.clearKept();
    GvSceneInfo* info = getSceneInfo(false);
    if (info == nullptr)
        return;
    const GPlayerOptions& settings = options();
    int32_t limit = settings.inactiveInlinesLimit;
    // The limit follows the machine's memory load. A limit of 40 becomes 10 above 89 percent,
    // stays 40 from 70 to 89, and grows to 160 below 70. With 10 Inlines or fewer even the
    // smallest of these isn't exceeded, so the load isn't queried.
    if (info->inlines.getCount() > limit / 4) {
        MEMORYSTATUSEX status;
        GlobalMemoryStatusEx(&status);
        if (status.dwMemoryLoad > 89)
            limit /= 4;
        else if (status.dwMemoryLoad < 70)
            limit *= 4;
    }
    int32_t byAge = 0;
    if (limit >= 0 && info->inlines.getCount() > limit) {
        // The age option is in milliseconds and counts four times: 30000 gives 120 seconds, so
        // only Inlines last used before that moment are candidates.
        const double before = getTime() - 4.0 * settings.inactiveInlinesAge * 0.001;
        byAge = GvInlineRegistry::unloadLeastRecentlyUsed(
            *info, limit, static_cast<int32_t>(settings.inactiveInlinesPurge * 1000.0f), before);
    }
    // Unloaded Inlines leave resources in the render state that nothing draws any more; purging is
    // skipped when nothing went.
    if (unloaded > 0 || byAge > 0) {
        updateSceneInfo(0, 1);
        if (GRenderState* renderState = getRenderState())
            renderState->purgeResources();
    }
}

int32_t GPlayer::setNavigationModeHandler(GvField* value)
{
    // The navigation takes the mode word; the field keeps the text asked for.
    if (auto* mode = rtCast<GvSFString>(value)) {
        browserOptions().onSetNavigationMode(mode->getValue().text());
        navigationMode.setValue(mode->getValue());
    }
    return 1;
}

// As with the other set_ handlers here, a value of another type is ignored, and the result is 1
// either way.
int32_t GPlayer::setMyAvatarNodesHandler(GvField* value)
{
    if (auto* nodes = rtCast<GvMFNode>(value))
        avatar().setMyAvatarNodes(*nodes);
    return 1;
}

int32_t GPlayer::setMyAvatarURLHandler(GvField* value)
{
    if (auto* url = rtCast<GvSFString>(value))
        avatar().setMyAvatarUrl(url->getValue());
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
    if (auto* on = rtCast<GvSFBool>(value)) {
        // One event drives both: showing the avatar switches to the third-person view, where it
        // can be seen, and hiding it switches back.
        showMyAvatar(on->getValue());
        setThirdPersonView(on->getValue());
    }
    return 1;
}

int32_t GPlayer::setMyAvatarGestureHandler(GvField* value)
{
    if (auto* gesture = rtCast<GvSFInt32>(value))
        avatar().setMyAvatarGesture(gesture->getValue());
    return 1;
}

namespace {

// The stereo mode that interlaces its views through a stencil pattern.
constexpr int32_t kStencilInterlaceMode = 11;

// A number the configuration holds under key: false, leaving value, when the key is missing or not a number.
bool settingValue(const Poco::Util::AbstractConfiguration* configuration, const char* key, double& value)
{
    if (configuration == nullptr)
        return false;
    try {
        if (!configuration->hasProperty(key))
            return false;
        // Read into a local first: getDouble() throws on text that isn't a number, and the
        // caller's default in value must survive that. Infinities and NaN are turned down as well,
        // so callers can compare and convert the result without testing for them.
        const double read = configuration->getDouble(key);
        if (!std::isfinite(read))
            return false;
        value = read;
        return true;
    } catch (const Poco::Exception&) {
        // A key with unusable text counts as a missing key, so one bad line in a settings file
        // costs only that setting.
        return false;
    }
}

// The settings file of the process that hosts the browsers; its keys come before each browser's own file.
std::string& processSettingsFile()
{
    // A static inside a function is constructed on the first call, so the path is ready even for a
    // caller that runs during static initialization.
    static std::string path;
    return path;
}

}  // namespace

void GPlayer::setProcessSettingsFile(std::string path)
{
    // Takes effect at the next loadConfiguration(); a browser that has read its settings keeps
    // them.
    processSettingsFile() = std::move(path);
}

// Builds a fresh stack of layers, then passes the limits it finds to the names, shapes, particles,
// world files and test camera. Each call replaces the whole configuration, so keys set at run time
// are gone afterwards. For a key found in several places the order is: run-time keys (-100), the
// process file (-1), the browser's own file (0).
void GPlayer::loadConfiguration(const wchar_t* path)
{
    Poco::AutoPtr<Poco::Util::LayeredConfiguration>& configuration = state_->configuration;
    configuration = Poco::AutoPtr<Poco::Util::LayeredConfiguration>(new Poco::Util::LayeredConfiguration());
    // The keys the browser sets go to a layer of their own; the properties files stay as read.
    configuration->addWriteable(new Poco::Util::MapConfiguration, -100);
    // A null path becomes an empty string, which the loop below skips.
    const std::string own = path != nullptr ? stdWideToUtf8(path) : std::string();
    // A layer of a lower number comes first.
    const std::pair<const std::string*, int> files[] = {{&processSettingsFile(), -1}, {&own, 0}};
    for (const auto& [file, priority] : files) {
        // The existence test comes first because isFile() throws on a missing path; isFile() then
        // keeps out a folder of that name.
        if (file->empty() || !Poco::File(*file).exists() || !Poco::File(*file).isFile())
            continue;
        // A file that cannot be read is the configuration's error: reported, and its layer stays out.
        try {
            configuration->add(new Poco::Util::PropertyFileConfiguration(*file), priority);
            // Compared by address, since both paths may hold the same text. The key goes to the
            // writeable layer at -100 and so wins over a key of that name in either file.
            if (file == &own)
                configuration->setString("application.configDir", own);
        } catch (const Poco::Exception&) {
            reportError(getReporter(), L"Can not read %s\n", stringFromUtf8(*file).text());
        }
    }
    // Runs once the files are in their layers and before the first limit is read, so that the code
    // below sees the replaced values. Each returned line is one message to report.
    for (const std::string& line : replaceBadBrowserSettings(*configuration))
        reportError(getReporter(), L"%s", stringFromUtf8(line).text());
    // Reads a limit that must be positive. A missing key, 0, a negative number and text that isn't
    // a number all give the fallback, so a limit can't be switched off by setting it to 0.
    const auto bound = [&](const char* key, size_t fallback) {
        try {
            const int64_t value = configuration->getInt64(key, static_cast<int64_t>(fallback));
            return value > 0 ? static_cast<size_t>(value) : fallback;
        } catch (const Poco::Exception&) {
            return fallback;
        }
    };
    nameBudget_->setLimits(bound("Browser.nameEntries", GAtomTable::kDefaultEntryLimit),
                           bound("Browser.nameTextUnits", GAtomTable::kDefaultTextUnitLimit));
    // Clamped before the cast, because size_t may be wider than the target: 5000000000 becomes
    // 4294967295, where a bare cast would wrap it to 705032704. The particle and world-file limits
    // below are held to INT32_MAX in the same way.
    maxShapeInstances_ = static_cast<uint32_t>(
        std::min<size_t>(bound("Browser.maxShapeInstances", kGvDefaultMaxShapeInstances), UINT32_MAX));
    setMaxParticles(static_cast<uint32_t>(
        std::min<size_t>(bound("Browser.maxParticles", kGvDefaultMaxParticles), INT32_MAX)));
    setMaxWorldFiles(static_cast<int32_t>(
        std::min<size_t>(bound("Browser.maxWorldFiles", kGvDefaultWorldFileLimit), INT32_MAX)));
    // The synthetic camera worlds may name as a capture device; no device of the machine is ever offered.
    state_->patternCapture.reset();
    // A missing key counts as 1, so the pattern camera is offered by default; 0 or less leaves it
    // out. The previous offer was dropped first, so two are not held at once.
    if (configuration->getInt64("Capture.testPattern", 1) > 0) {
        PatternCaptureLimits limits;
        limits.maxWidth = static_cast<int32_t>(bound("Capture.maxWidth", static_cast<size_t>(limits.maxWidth)));
        limits.maxHeight = static_cast<int32_t>(bound("Capture.maxHeight", static_cast<size_t>(limits.maxHeight)));
        limits.maxFramesPerSecond =
            static_cast<int32_t>(bound("Capture.maxFrameRate", static_cast<size_t>(limits.maxFramesPerSecond)));
        state_->patternCapture = offerPatternCapture(limits);
    }
}

std::shared_ptr<GAtomTable> GPlayer::nameTable()
{
    // The shared pointer is copied under the lock. A thread that goes on using the old table keeps
    // it alive after setWorldNames() has put another in its place.
    const GCriticalSectionLock hold(namesLock_);
    return names_;
}

void GPlayer::setWorldNames(std::shared_ptr<GAtomTable> names)
{
    const GCriticalSectionLock hold(namesLock_);
    names_ = std::move(names);
}

void GPlayer::reportPassBound(const wchar_t* text)
{
    // The flag lets one report through and then holds the rest back, since a bound that is hit in
    // one frame is likely to be hit in the next ones too.
    if (passBoundReported_)
        return;
    passBoundReported_ = true;
    reportError(getReporter(), L"%s: %s", getWorldUrl().text(), text);
}

int32_t GPlayer::inflationRatioLimit() const
{
    const Poco::Util::LayeredConfiguration* settings = getConfiguration();
    const int64_t ratio = settings != nullptr ? settings->getInt64("Browser.inflationRatio", -1) : -1;
    // Any negative setting is folded into -1, the same answer as no setting at all. Large values
    // are cut before the cast: 3000000000 gives 2147483647. Zero is passed on as zero.
    return ratio < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(ratio, INT32_MAX));
}

int64_t GPlayer::memoryLimit() const
{
    const Poco::Util::LayeredConfiguration* settings = getConfiguration();
    try {
        // A missing, negative or unreadable setting gives 0.
        return settings != nullptr ? std::max<int64_t>(settings->getInt64("Browser.memoryLimit", 0), 0) : 0;
    } catch (const Poco::Exception&) {
        return 0;
    }
}

const Poco::Util::LayeredConfiguration* GPlayer::getConfiguration() const
{
    return state_->configuration.get();
}

const GString& GPlayer::getInstallDir() const
{
    return state_->installDir;
}

void GPlayer::startLoader()
{
    State& state = *state_;
    // An earlier loader is ended first, which lets createDevice() run more than once without
    // leaving workers behind.
    state.stopLoader();
    state.loaderPool = std::make_unique<Poco::ThreadPool>("GResourceManager", kLoaderMinThreads, kLoaderMaxThreads,
                                                          kLoaderIdleSeconds);
    state.resourceManager = new GResourceManager(*state.loaderPool);
    // The reference that stopLoader() gives back.
    state.resourceManager->addRef();
    state.resources.setFileList(state.resourceManager->fileList());
}

GResourceManager* GPlayer::getResourceManager() const
{
    return state_->resourceManager;
}

void GPlayer::State::stopLoader()
{
    if (resourceManager != nullptr) {
        // Jobs are cancelled before the shutdown and the join, so that joinAll() waits only for
        // work that is already ending.
        resourceManager->cancelAll();
        resourceManager->shutdown();
    }
    // The workers end before the manager goes: they hold only the pool's threads.
    if (loaderPool)
        loaderPool->joinAll();
    if (resourceManager != nullptr) {
        // Gives back the reference taken in startLoader(). The null pointer makes a second call
        // harmless and tells hasBackgroundLoader() that there is no loader.
        resourceManager->release();
        resourceManager = nullptr;
    }
    loaderPool.reset();
}

int32_t GPlayer::createDevice(const GDeviceDescription& description, const RECT* rectangle, void*)
{
    return state_->createDevice(*this, description, rectangle);
}

// May be called again on a live browser: a world already loaded stays and the start world is not
// loaded over it. An OpenGL device is then replaced, while an existing Direct3D 9 device is kept.
// On -1 nothing after the device step has run, so neither loader nor built-in scene was started by
// this call.
int32_t GPlayer::State::createDevice(GPlayer& player, const GDeviceDescription& description, const RECT* rectangle)
{
    window = description.window;
    deviceContext = description.deviceContext;
    // The description decides first, then the kind left by an earlier or adopted device, and
    // OpenGL is the last resort.
    int32_t kind = description.kind != kDeviceUnset ? description.kind : deviceKind;
    if (kind == kDeviceUnset)
        kind = kDeviceOpenGL;
    if (kind == kDeviceDirect3D9Requested)
        kind = kDeviceDirect3D9;
    deviceKind = kind;

    RECT rect{0, 0, kDefaultWindowSize, kDefaultWindowSize};
    if (rectangle != nullptr) {
        rect = *rectangle;
    } else if (window != nullptr) {
        RECT client{};
        if (GetClientRect(window, &client))
            rect = client;
    }
    // A minimized window has an empty client rectangle. It becomes 1 by 1 here, because
    // setWindowSize() turns down sizes that aren't positive.
    const int32_t width = std::max<int32_t>(1, rect.right - rect.left);
    const int32_t height = std::max<int32_t>(1, rect.bottom - rect.top);

    // Asked now, because the loads at the end create a scene themselves. A scene that was there
    // before keeps its camera window and blocks the start world.
    const bool sceneLoaded = player.getScene() != nullptr;

    GString properties(installDir);
    properties.append(L"telvora.properties");
    player.loadConfiguration(properties.text());

    if (deviceKind == kDeviceOpenGL) {
        if (createOpenGLDevice(player, description, width, height) < 0)
            return -1;
    } else if (deviceKind == kDeviceDirect3D9 && !renderDevice) {
        if (createDirect3D9Device(player, width, height) < 0)
            return -1;
    } else if (renderDevice && renderState == nullptr) {
        // Reached with a device that is already there but has no render state yet, such as one
        // just taken over by adoptDevice().
        renderState = renderDevice->createRenderState();
    }

    player.setWindowSize(width, height);
    if (renderDevice) {
        // A negative count is not passed on, and the cameras keep their own value.
        if (const int32_t depthBits = renderDevice->getDepthBits(); depthBits >= 0) {
            for (GCamera* each : {&navigationCamera, &camera, &thirdPersonCamera})
                each->setDepthBufferBits(depthBits);
        }
    }
    if (!sceneLoaded)
        navigationCamera.setWindow(false, false, false, navigationCamera.fitMode, -1.0, 1.0, -1.0, 1.0);

    if (GRenderState* state = player.getRenderState()) {
        // Puts a new render state into the browser's starting condition. applySettings() comes
        // after the options are applied, so that a configured value wins over the default.
        state->setCamera(player.getCamera(), 0);
        state->setBlendFunc(GRenderState::kBlendSourceAlpha, GRenderState::kBlendInverseSourceAlpha);
        state->setCullEnabled(true);
        state->applyTextureEnvironment();
        player.setTexturing(options.texturing);
        state->setRenderMode(options.renderMode);
        state->applyCurrentMaterial();
        state->setLightingAllowed(true);
        player.applySettings();
        state->restoreState();
        // Passing the stored value back limits texture sizes in the new state without releasing
        // textures, since the option itself doesn't change.
        player.setMaxTextureSize(options.maxTextureSize);
        // The stereo mode the frames start in, by its name.
        if (const int32_t code = startStereoMode(configuration.get()); code > 0)
            player.stereo().setStereoMode(code);
    } else {
        // Without a render state the settings still reach the options, where a device made later
        // finds them.
        player.applySettings();
    }

    GString& defaultAvatar = options.defaultAvatarUrl;
    // The reference writes straight into the options. With no URL configured, the fallback is
    // avatar.wrl in the install folder, written as a file URL.
    defaultAvatar = GString(utf8ToStdWide(configuration->getString("Browser.avatarUrl", "")).c_str());
    if (defaultAvatar.isEmpty()) {
        defaultAvatar = GString(L"file://");
        defaultAvatar.append(installDir.text());
        defaultAvatar.append(L"avatar.wrl");
    }
    GvSFString& myAvatarURL = player.myAvatarURL;
    // A URL that was set before the device was made is kept.
    if (myAvatarURL.getValue().isEmpty()) {
        myAvatarURL.setValue(defaultAvatar);
        myAvatarURL.touch();
    }

    // Started ahead of the scene loads, so that the resource manager is there when they ask for
    // it.
    if (options.loadAsync)
        player.startLoader();
    loader.loadBuiltinScene(installDir.text());
    if (options.startWorldEnabled && !sceneLoaded)
        loader.loadStartWorld(installDir.text());
    // A caller that holds no lock won't reach unlock(), which normally gives up the context. It is
    // given up here, so that another thread can make it current.
    if (player.lockDepth() == 0)
        releaseCurrentContext();
    return 0;
}

int32_t GPlayer::State::createDirect3D9Device(GPlayer& player, int32_t width, int32_t height)
{
    auto device = std::make_unique<GDX9Device>(player.getReporter());
    device->setCallback(&player);
    device->setWindow(window);
    // The "DirectX9." settings; without them the device is created from the enumeration alone.
    if (!device->create(configuration.get())) {
        // The local device is destroyed on return; without its callback it can't call into the
        // player on the way.
        device->setCallback(nullptr);
        reportError(player.getReporter(), L"Failed to initialize DirectX9 device.\n");
        deviceKind = kDeviceUnset;
        return -1;
    }
    device->resize(width, height);
    // A closed session ends its compile under way; a world's shaders together compile within the setting.
    device->compileBounds().stop = player.scriptStopFlag();
    // The setting is in seconds and may have a fraction; the cast turns 1.5 into the same span in
    // steady-clock ticks.
    device->compileBounds().left = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(configuration->getDouble("Browser.shaderCompileSeconds", kShaderCompileSeconds)));
    // Declared after the device, so an early return destroys the state before the device it was
    // made from.
    std::unique_ptr<GRenderState> state = device->createRenderState();
    if (state == nullptr || !state->initCapabilities()) {
        device->setCallback(nullptr);
        reportError(player.getReporter(), L"Failed to initialize DirectX9 device.\n");
        deviceKind = kDeviceUnset;
        return -1;
    }
    state->backBufferWidth = width;
    state->backBufferHeight = height;

    // Filtered textures; dithering below 8 bits a channel; automatic mip-maps where the device makes them
    // and has room for them.
    options.textureFiltering = true;
    // 128 MiB, or 134217728 bytes, compared with the free texture memory Direct3D estimates.
    constexpr uint32_t kMipmapTextureMemory = 128u << 20;
    const int32_t channelBits = device->backBufferChannelBits();
    // The two cases exclude each other: a back buffer with fewer than 8 bits a channel gets
    // dithering and no automatic mip-maps, however much memory there is.
    if (channelBits < 8) {
        options.dither = true;
        state->setDither(true);
    } else if (state->autoMipmaps && device->device() != nullptr &&
               device->device()->GetAvailableTextureMem() >= kMipmapTextureMemory) {
        options.textureMipMap = true;
    }
    // Comes after the capabilities were found, so that a configured value replaces the detected
    // one.
    readDirect3DSettings(player, *state);

    // The image reader takes its settings and attaches to this device's Direct3D object and device.
    imageReaderSettings = {};
    for (const char* name : {"Performance.useDX9ImageReader", "Performance.useDX9ImageReaderPNG",
                             "Performance.useDX9ImageReaderJPG", "Performance.useDX9PoolDefault"}) {
        int32_t value = 0;
        try {
            // getBool() throws on text that isn't a truth value; such a key counts as off, like a
            // missing one.
            value = configuration->getBool(name, false) ? 1 : 0;
        } catch (const Poco::Exception&) {
            value = 0;
        }
        imageReaderSettings.set(utf8ToStdWide(name).c_str(), value);
    }
    if (!imageReader)
        imageReader = std::make_unique<CDX9ImageReader>();
    setUpImageReader(*imageReader, imageReaderSettings, true, options.textureMipMap);
    imageReader->attach(device->direct3D(), device->device());
    if (!imageFiles)
        imageFiles = std::make_unique<GDX9ImageFiles>();
    imageReader->setImageFiles(imageFiles.get());
    imageDecoder = imageReaderFor(*imageReader, imageReaderSettings, false);

    state->setTextureFilter(options.textureFiltering, options.textureMipMap, options.textureAnisotropy);
    // The members are filled only now, when no step can fail any more.
    renderDevice = std::move(device);
    renderState = std::move(state);
    return 0;
}

// The Direct3D settings of the configuration that the render state takes when the device is made.
void GPlayer::State::readDirect3DSettings(GPlayer& player, GRenderState& state)
{
    // A key that is missing or not a number leaves its field as the device set it. For the on/off
    // keys a positive number means on, and 0 or less means off.
    const Poco::Util::AbstractConfiguration* settings = configuration.get();
    double value = 0.0;
    if (settingValue(settings, "Direct3D.useAutoMipMap", value))
        state.autoMipmaps = value > 0.0;
    if (settingValue(settings, "Direct3D.useCompressedTextures", value))
        state.compressedTextures = value > 0.0;
    if (settingValue(settings, "Direct3D.localViewer", value))
        state.setLocalViewer(value > 0.0);
    if (settingValue(settings, "Direct3D.normalize", value))
        state.setNormalize(value > 0.0);
    // A mode outside 0 to 3 is ignored, not moved to the nearest end. A fraction is cut: 2.7 gives
    // 2.
    if (settingValue(settings, "General.stereoProjectionMode", value) && value >= 0.0 && value <= 3.0)
        state.stereoProjectionMode = static_cast<int32_t>(value);
    if (settingValue(settings, "General.stereoSeparation", value))
        player.stereo().setEyeSeparation(static_cast<float>(value));
    if (settingValue(settings, "General.stereoVertSeparation", value))
        player.stereo().setEyeSeparationVertical(static_cast<float>(value));
}

void GPlayer::State::releaseCurrentContext()
{
    if (renderDevice)
        renderDevice->releaseCurrent();
}

// Asks for the configured pixel format first and for a plainer one if that fails. Device and
// render state stay local until the context works and its capabilities are known, so the -1
// returns leave an earlier device in place.
int32_t GPlayer::State::createOpenGLDevice(GPlayer& player, const GDeviceDescription& description, int32_t width,
                                           int32_t height)
{
    const Poco::Util::AbstractConfiguration* settings = configuration.get();
    // Missing, unreadable, zero and negative settings all give 0. The cap of 64 is applied before
    // the cast, so a huge number can't overflow the integer; 8.9 gives 8.
    const auto setting = [settings](const char* key) {
        double value = 0.0;
        return settingValue(settings, key, value) && value > 0.0 ? static_cast<int32_t>(std::min(value, 64.0)) : 0;
    };
    // The setting can only raise the depth: 16 still asks for 24 bits, and 32 asks for 32.
    int32_t depthBits = std::max(setting("OpenGL.zdepth"), 24);
    int32_t alphaBits = setting("OpenGL.alphaBits");
    int32_t stencilBits = setting("OpenGL.stencilBits");
    int32_t samples = setting("OpenGL.multiSample");
    const bool software = setting("OpenGL.software") > 0;
    double doubleBufferSetting = 1.0;
    // Double buffering is on unless the key holds a number of 0 or less.
    const bool doubleBuffer = !settingValue(settings, "OpenGL.doubleBuffer", doubleBufferSetting) ||
                              doubleBufferSetting > 0.0;
    // The stencil interlace draws its column pattern into the stencil: a frame that starts in it asks for one.
    if (stencilBits == 0 && startStereoMode(settings) == kStencilInterlaceMode)
        stencilBits = 8;

    auto device = std::make_unique<GOpenglDeviceWGL>(deviceContext);
    device->setReporter(player.getReporter());
    device->setCallback(&player);
    // This state belongs to the device, which is why the record's own renderState isn't filled
    // here.
    GRenderState* state = device->getRenderState();
    const bool offscreen = description.offscreen != 0;
    int32_t format = state != nullptr ? device->setupContext(width, height, software, doubleBuffer, 0, depthBits,
                                                             alphaBits, stencilBits, samples, 0, offscreen)
                                      : -1;
    if (format <= 0 && state != nullptr) {
        // The second attempt gives up depth precision, alpha and multisampling. The stencil
        // request stays, since the interlace mode can't draw its pattern without one.
        depthBits = 16;
        alphaBits = 0;
        samples = 0;
        format = device->setupContext(width, height, software, doubleBuffer, 0, depthBits, alphaBits, stencilBits,
                                      samples, 0, offscreen);
    }
    // A missing state left format at -1, so past this test state is known not to be null.
    if (format <= 0) {
        device->setCallback(nullptr);
        deviceKind = kDeviceUnset;
        return -1;
    }
    // The capability queries are OpenGL calls and need the context current on this thread.
    device->makeCurrent();
    state->backBufferWidth = width;
    state->backBufferHeight = height;
    if (!state->initCapabilities()) {
        device->setCallback(nullptr);
        deviceKind = kDeviceUnset;
        return -1;
    }
    if (state->maxVerticesPerBuffer > 0)
        player.setMaxVertices(state->maxVerticesPerBuffer);
    if (device->supportsTextureFiltering()) {
        // Mip-mapped: the OpenGL state makes the levels itself where the driver does not.
        options.textureFiltering = true;
        options.textureMipMap = true;
    } else {
        options.textureFiltering = false;
    }
    state->setTextureFilter(options.textureFiltering, options.textureMipMap, options.textureAnisotropy);
    // Targets made for an earlier device go before the next line destroys that device.
    renderer.releaseOffscreenTargets();
    renderDevice = std::move(device);
    return 0;
}

// The device's texture and dither settings: the Direct3D keys on Direct3D 9, the OpenGL keys on OpenGL.
void GPlayer::applySettings()
{
    GPlayerOptions& options = state_->options;
    const Poco::Util::AbstractConfiguration* settings = state_->configuration.get();
    // Each kind numbered above OpenGL reads the "Direct3D." keys.
    const bool direct3D = state_->deviceKind > kDeviceOpenGL;
    const auto key = [direct3D](const char* name) { return std::string(direct3D ? "Direct3D." : "OpenGL.") + name; };
    double value = 0.0;
    if (settingValue(settings, key("dither").c_str(), value))
        setDither(value != 0.0);
    // Values below 1 are ignored and values above 16 are cut to 16, so 32 gives 16 while 0.5 keeps
    // the earlier value.
    if (settingValue(settings, key("textureAnisotropy").c_str(), value) && value >= 1.0)
        options.textureAnisotropy = static_cast<float>(std::min(value, 16.0));
    if (settingValue(settings, key("textureFiltering").c_str(), value))
        options.textureFiltering = value != 0.0;
    if (settingValue(settings, key("textureMipMap").c_str(), value))
        options.textureMipMap = value != 0.0;
    // The filter is set once, after all three values were read, so that the state doesn't pass
    // through a mixture of old and new ones.
    if (GRenderState* state = getRenderState())
        state->setTextureFilter(options.textureFiltering, options.textureMipMap, options.textureAnisotropy);
}

// Brings the render state in line with the options once a device has its view. Returns 0 when no
// render state can be had, which onViewInitialized() reports.
int32_t GPlayer::applyViewSettings()
{
    GPlayerOptions& options = state_->options;
    GRenderState* state = getRenderState();
    // A device that keeps no render state of its own (the OpenGL device does) makes one for the browser.
    if (state == nullptr && state_->renderDevice) {
        state_->renderState = state_->renderDevice->createRenderState();
        state = state_->renderState.get();
    }
    if (state == nullptr)
        return 0;
    const Point3<float>& background = options.backgroundColor;
    state->setClearColor(Point4<float>{background.x, background.y, background.z, 1.0f});
    state->setNormalize(true);
    setTexturing(options.texturing);
    state->setRenderMode(options.renderMode);
    state->setDither(options.dither);
    state->setLineSmooth(options.lineSmooth);
    int32_t limitWidth = 0;
    int32_t limitHeight = 0;
    state->getTextureSizeLimit(limitWidth, limitHeight);
    state->setTextureSizeLimit(limitWidth, limitHeight);
    state->setTextureFilter(options.textureFiltering, options.textureMipMap, options.textureAnisotropy);
    state->restoreState();
    state->setCamera(getCamera(), 0);
    return 1;
}

GRenderState* GPlayer::getRenderState() const
{
    // Null before a device exists and after shutdown, so callers test the result.
    if (state_->renderState)
        return state_->renderState.get();
    return state_->renderDevice ? state_->renderDevice->getRenderState() : nullptr;
}

GRenderDevice* GPlayer::getRenderDevice() const
{
    return state_->renderDevice.get();
}

int32_t GPlayer::getDeviceKind() const
{
    return state_->deviceKind;
}

HWND__* GPlayer::getWindow() const
{
    return state_->window;
}

// Takes ownership of a ready device in place of the current one; null leaves the browser without a
// device. The old device loses its callback and gets its render state back before the assignment
// destroys it. The new one has no state in the record yet: createDevice() or applyViewSettings()
// makes it where the device keeps none itself.
void GPlayer::adoptDevice(std::unique_ptr<GRenderDevice> device)
{
    State& state = *state_;
    state.renderer.releaseOffscreenTargets();
    if (state.renderDevice) {
        state.renderDevice->setCallback(nullptr);
        state.renderDevice->releaseRenderState(std::move(state.renderState));
    }
    state.renderState.reset();
    state.renderDevice = std::move(device);
    state.deviceKind = state.renderDevice ? state.renderDevice->kind() : kDeviceUnset;
    if (state.renderDevice)
        state.renderDevice->setCallback(this);
}

// Carries one size to the device, the render state, the frame's methods, the cameras and the
// fields scripts read. Window messages, createDevice() and resizeToRect() all end up here.
void GPlayer::setWindowSize(int32_t width, int32_t height)
{
    GRenderDevice* device = getRenderDevice();
    // No device is ever made smaller than a pixel: a size that is not positive is only reported.
    if (width <= 0 || height <= 0 || device == nullptr) {
        windowSize.setValue(0.0f, 0.0f);
        windowSize.touch();
        return;
    }
    GRenderState* state = getRenderState();
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    if (state_->options.useDeviceSize && state != nullptr) {
        // A fixed render size keeps the device's size; pointer positions are scaled onto it.
        if (state->backBufferWidth > 0 && state->backBufferWidth != width) {
            // With a back buffer 800 wide and a window 1600 wide the scale is 0.5 and the width
            // stays 800, so a pointer at 1000 lands on 500. Height is treated separately in the
            // same way.
            scaleX = static_cast<float>(state->backBufferWidth) / static_cast<float>(width);
            width = state->backBufferWidth;
        }
        if (state->backBufferHeight > 0 && state->backBufferHeight != height) {
            scaleY = static_cast<float>(state->backBufferHeight) / static_cast<float>(height);
            height = state->backBufferHeight;
        }
    }
    // Set on each accepted size: 1 and 1 also clear the scale left by an earlier fixed size.
    picker().setDeviceScale(scaleX, scaleY);
    // Only a size that really changes asks for a new frame: the size swap around a bitmap render does not.
    const bool changed = state_->windowWidth != width || state_->windowHeight != height;
    state_->windowWidth = width;
    state_->windowHeight = height;
    device->onSizeChanged(width, height);
    device->resize(width, height);
    if (state != nullptr) {
        // This is also the size that a fixed render size holds on to when the next call arrives.
        state->backBufferWidth = width;
        state->backBufferHeight = height;
        // The split mode draws each view into a quarter-size viewport of its own.
        if (state->viewportMode == GRenderState::kViewportSplit)
            state->setViewport(0, 0, width / 2, height / 2);
        else
            state->setViewport(0, 0, width, height);
    }
    frameRenderer().resizeMethods(state);
    windowSize.setValue(static_cast<float>(width), static_cast<float>(height));
    windowSize.touch();
    // The height can't be 0 here, because sizes that aren't positive returned at the top.
    windowAspect.setValue(static_cast<float>(width) / static_cast<float>(height));
    windowAspect.touch();

    // The viewport: the absolute one when set, else the whole window.
    int32_t viewportWidth = width;
    int32_t viewportHeight = height;
    // Elements 2 and 3 are width and height; the absolute viewport counts only when both are at
    // least 1.
    if (const int32_t* absolute = picker().absoluteViewport(); absolute[2] >= 1 && absolute[3] >= 1) {
        viewportWidth = absolute[2];
        viewportHeight = absolute[3];
    }
    setCameraPixelSize(viewportWidth, viewportHeight);
    renderSize.setValue(static_cast<float>(viewportWidth), static_cast<float>(viewportHeight));
    renderSize.touch();
    if (state != nullptr)
        setCameraPixelSize(state->backBufferWidth, state->backBufferHeight);
    if (changed)
        setRedraw();
}

int32_t GPlayer::windowWidth() const { return state_->windowWidth; }
int32_t GPlayer::windowHeight() const { return state_->windowHeight; }

void GPlayer::setCameraPixelSize(int32_t width, int32_t height)
{
    // 1280 by 720 gives about 1.78; a height below 1 gives 1 and avoids the division by zero.
    const double aspect = height < 1 ? 1.0 : static_cast<double>(width) / static_cast<double>(height);
    for (GCamera* camera : {&state_->navigationCamera, &state_->camera, &state_->thirdPersonCamera}) {
        // The exact comparison of doubles is fine, as the same width and height give the same
        // quotient. Skipping an unchanged camera saves invalidating it.
        if (camera->pixelAspect == aspect && camera->pixelWidth == width && camera->pixelHeight == height)
            continue;
        camera->pixelAspect = aspect;
        camera->pixelWidth = width;
        camera->pixelHeight = height;
        camera->invalidate();
    }
}

// This downcast holds because the class is a base of GPlayer; an object of the base alone must not
// be created.
GPlayer& GPlayerRenderOptions::player() { return static_cast<GPlayer&>(*this); }
const GPlayer& GPlayerRenderOptions::player() const { return static_cast<const GPlayer&>(*this); }

void GPlayerRenderOptions::setMaxTextureSize(int32_t n)
{
    GPlayerOptions& options = player().options();
    const bool changed = n != options.maxTextureSize;
    options.maxTextureSize = n;
    GRenderState* state = player().getRenderState();
    // Zero and negative values are stored but leave the state's limit as it is.
    if (state == nullptr || options.maxTextureSize <= 0)
        return;
    int32_t width = 0;
    int32_t height = 0;
    state->getTextureSizeLimit(width, height);
    // The option counts powers of two from 1: 1 allows 1 texel, 11 allows 1 << 10 = 1024. The
    // shift stops at 30, since 1 << 31 doesn't fit a positive int32_t. The minimum below never
    // allows more than the state reports.
    const int32_t limit = 1 << std::min(options.maxTextureSize - 1, 30);
    state->setTextureSizeLimit(std::min(width, limit), std::min(height, limit));
    if (changed)
        state->releaseOversizedTextures(999);
}

int32_t GPlayerRenderOptions::getMaxTextureSize() const
{
    GPlayerOptions& options = player().options();
    GRenderState* state = player().getRenderState();
    if (state == nullptr)
        return options.maxTextureSize;
    int32_t width = 0;
    int32_t height = 0;
    state->getTextureSizeLimit(width, height);
    const int64_t smaller = std::min(width, height);
    // Finds the option value that matches the smaller side, the inverse of setMaxTextureSize().
    // For 1024, 2^10 isn't larger but 2^11 is, so the result is 11; 1500 gives 11 too. The 64-bit
    // shift keeps k = 31 and 32 from overflowing.
    for (int32_t k = 1; k <= 32; ++k) {
        if ((int64_t{1} << k) > smaller)
            return k;
    }
    return 32;
}

void GPlayerRenderOptions::setMaxVertices(int32_t n)
{
    GRenderState* state = player().getRenderState();
    // With a limit of 65536, a request for 100000 stores 65536. Requests of 8 or fewer are
    // ignored. The cap is the state's current value, so once there is one, a call can lower it but
    // not raise it.
    if (state != nullptr && state->maxVerticesPerBuffer > 0)
        n = std::min(n, state->maxVerticesPerBuffer);
    if (n > 8 && state != nullptr)
        state->maxVerticesPerBuffer = std::min(n, kLargestVertexLimit);
}

void GPlayerRenderOptions::setLightScale(float value)
{
    GPlayerOptions& options = player().options();
    options.lightScale = value;
    player().setRedraw();
}

void GPlayerRenderOptions::setDither(bool on)
{
    GPlayerOptions& options = player().options();
    options.dither = on;
    if (GRenderState* state = player().getRenderState()) {
        state->setDither(on);
        player().setRedraw();
    }
}

void GPlayerRenderOptions::setTextureFiltering(bool on)
{
    GPlayerOptions& options = player().options();
    options.textureFiltering = on;
    // Filtering, mip-maps and anisotropy go to the state in one call, so changing one has to pass
    // the stored values of the other two.
    if (GRenderState* state = player().getRenderState())
        state->setTextureFilter(options.textureFiltering, options.textureMipMap, options.textureAnisotropy);
}

void GPlayerRenderOptions::setMipMapping(bool on)
{
    GPlayerOptions& options = player().options();
    options.textureMipMap = on;
    if (GRenderState* state = player().getRenderState())
        state->setTextureFilter(options.textureFiltering, options.textureMipMap, options.textureAnisotropy);
}

void GPlayerRenderOptions::setTexturing(bool on)
{
    GPlayerOptions& options = player().options();
    options.texturing = on;
    if (GRenderState* state = player().getRenderState()) {
        // Turning texturing off acts on the state at once. Turning it on only marks the pass
        // styles, which carry the flag for the passes that use them.
        if (!on)
            state->setTexturing(false);
        for (GPassStyle& style : state->passStyles) {
            if (on)
                style.flags |= GRenderModeSettings::kStyleTextured;
            else
                style.flags &= ~GRenderModeSettings::kStyleTextured;
        }
        player().setRedraw();
    }
}

bool GPlayerRenderOptions::setColorMaterial()
{
    GRenderState* state = player().getRenderState();
    if (state == nullptr)
        return true;
    // The state is changed only the first time, while the style bits are set on each call, because
    // the pass styles may have been changed in between.
    if (!state->colorMaterial) {
        state->colorMaterial = true;
        state->applyColorMaterial();
    }
    for (GPassStyle& style : state->passStyles)
        style.flags |= GRenderModeSettings::kStyleColorMaterial;
    state->setShadeModel(GRenderState::kShadeSmooth);
    return state->colorMaterial;
}

void GPlayerRenderOptions::setUseTextures(bool on)
{
    GPlayerOptions& options = player().options();
    if (on == options.useTextures)
        return;
    options.useTextures = on;
    if (on) {
        options.textureState = 2;
    } else {
        // Turning textures off frees their device objects right away and doesn't merely stop
        // drawing them. It goes through the general release, so the stereo method goes too.
        player().releaseDeviceResources();
        options.textureState = 0;
    }
}

void GPlayerRenderOptions::setUseMovies(bool on)
{
    GPlayerOptions& options = player().options();
    if (on == options.useMovies)
        return;
    options.useMovies = on;
    options.movieState = on ? 2 : 0;
    if (!on)
        player().setRedraw();
}

void GPlayer::onViewInitialized(GRenderDevice*)
{
    // The view is marked as changed only when the settings reached a render state.
    if (applyViewSettings() == 0) {
        reportError(getReporter(), L"Player: InitView failed.\n");
        return;
    }
    state_->renderer.setViewChanged(true);
}

void GPlayer::onReleaseDeviceResources(GRenderDevice*)
{
    releaseDeviceResources();
}

// Direct3D 9 can't reset a device while resources in its default pool are alive, so manager and
// render state let go here. onDeviceReset() is the counterpart. A null device is passed on as kind
// 0.
void GPlayer::onDeviceLost(GRenderDevice* device)
{
    if (state_->resourceManager != nullptr)
        state_->resourceManager->deviceLost(device != nullptr ? device->kind() : 0);
    if (GRenderState* state = getRenderState())
        state->releaseBeforeReset(0);
}

void GPlayer::onDeviceReleasing(GRenderDevice* device)
{
    if (state_->resourceManager != nullptr)
        state_->resourceManager->deviceLost(device != nullptr ? device->kind() : 0);
    if (GRenderState* state = getRenderState())
        state->onDeviceLost(0);
}

int32_t GPlayer::onDeviceReset(GRenderDevice* device)
{
    if (device == nullptr)
        return 0;
    if (GRenderState* state = getRenderState()) {
        // The state is attached before the manager restores its resources. Render settings and
        // camera come last, since a reset puts a Direct3D device back to its default state.
        state->attachDevice(device);
        if (state_->resourceManager != nullptr)
            state_->resourceManager->deviceReset(device->kind());
        state->restoreState();
        state->setCamera(getCamera(), 0);
    }
    return device->kind();
}

// Frees what hangs on the device and leaves the device itself alone. Shutdown, the device callback
// and setUseTextures(false) all use it, so it must also work without a resource manager or a
// render state.
void GPlayer::releaseDeviceResources()
{
    // The stereo method goes with the device objects it holds.
    state_->stereo->release();
    if (state_->resourceManager != nullptr && state_->renderDevice)
        state_->resourceManager->releaseDeviceObjects(state_->renderDevice->kind());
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
    // Returns 0 and keeps the old size when there is no window or its client area can't be read.
    if (state_->window == nullptr || !GetClientRect(state_->window, &client))
        return 0;
    setWindowSize(client.right - client.left, client.bottom - client.top);
    return 1;
}

bool GPlayer::setFixedRenderSize(int32_t, int32_t)
{
    GPlayerOptions& options = state_->options;
    if (!state_->renderDevice)
        return false;
    state_->renderDevice->makeCurrent();
    return options.useDeviceSize;
}

bool GPlayer::setWindowPlacement(bool on)
{
    GPlayerOptions& options = state_->options;
    if (on && options.fullScreen)
        return options.fullScreen;
    options.fullScreen = on;
    return options.fullScreen;
}

int32_t GPlayerRenderOptions::setBackgroundColor(const Point3<float>& rgb)
{
    GPlayerOptions& options = player().options();
    // Kept even without a render state; applyViewSettings() hands it over once there is one.
    options.backgroundColor = rgb;
    if (GRenderState* state = player().getRenderState()) {
        state->setClearColor(Point4<float>{rgb.x, rgb.y, rgb.z, 1.0f});
        player().setRedraw();
    }
    return 1;
}

bool GPlayerRenderOptions::setLocalViewer(bool on)
{
    GRenderState* state = player().getRenderState();
    if (state == nullptr)
        return true;
    state->setLocalViewer(on);
    return on;
}

bool GPlayerRenderOptions::getTextureFilterState()
{
    GPlayerOptions& options = player().options();
    if (GRenderState* state = player().getRenderState())
        state->getTextureFilter(options.textureFiltering, options.textureMipMap, options.textureAnisotropy);
    return options.textureMipMap;
}

void GPlayer::lockNavigationInput(bool on)
{
    state_->navigationLockCount += on ? 1 : -1;
}

bool GPlayer::isNavigationInputLocked() const
{
    return state_->navigationLockCount != 0;
}

bool GPlayer::setBind(GvNode* node, bool flag)
{
    return state_->binding.setBind(node, flag);
}

GvNavigationServices* GPlayer::getNavigationServices()
{
    return &state_->bindingHost;
}

CDX9ImageReader* GPlayer::getImageDecoder(bool levelOfDetail)
{
    GPlayerOptions& options = state_->options;
    CDX9ImageReader* decoder = state_->imageDecoder;
    // Textures with levels of detail get the decoder whenever there is one; others only when the
    // option sends all decoding to the background. Null tells the caller to decode without it.
    return decoder != nullptr && (levelOfDetail || options.decodeAllTexturesInBackground) ? decoder : nullptr;
}

bool GPlayer::hasBackgroundLoader() const
{
    return state_->resourceManager != nullptr;
}

int64_t GPlayer::dataUrlLimit() const
{
    GPlayerOptions& options = state_->options;
    return options.maxDataUrlLength;
}

GRenderState* GPlayer::textureRenderState() const
{
    return getRenderState();
}

void GPlayer::setTextureDumpFolder(const GString& folder)
{
    state_->options.textureDumpFolder = folder;
}

GString GPlayer::textureDumpFolder() const
{
    return state_->options.textureDumpFolder;
}

int32_t GPlayer::childChanged(GvNode* child)
{
    state_->binding.boundNodeChanged(child);
    return 0;
}

void GPlayer::findNodeLoops(const GvMFNode& nodes, GvMFNode& loops)
{
    // One search object serves all roots, so loops collects what is found under each of them. The
    // walk ends early once the search raises its stop flag, and null entries are skipped.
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
    // QueryInterface adds a reference that the caller must release. The result was cleared first,
    // so a failed query doesn't leave an old pointer behind.
    return automation().QueryInterface(IID_IDispatch, reinterpret_cast<void**>(result));
}

bool GPlayer::computeBBox(GvNode& node, BBox& box, bool withView)
{
    // In the view, Billboards and screen-aligned groups measure as the frame draws them.
    if (withView)
        return GGvBBoxTraversal::nodeBBox(node, this, &getWorldCamera(), &getCamera(), box);
    return GGvBBoxTraversal::nodeBBox(node, this, nullptr, nullptr, box);
}

CTimeDependent::Owner GPlayer::getTickList()
{
    // The list belongs to the world clock inside the state record, so the pair must not be used
    // after the player is gone.
    return {&worldClock().tickList(), &GTickList::timeCallback};
}

const GvPath* GPlayer::findViewpointPath(const GvNode& viewpoint)
{
    const GvSceneInfo* info = getSceneInfo(false);
    // Null when the world has no scene info.
    return info != nullptr ? info->findViewpointPath(viewpoint) : nullptr;
}
