#pragma once

// The browser: one object owns one world and what is needed to load and render it. It is at once the scene
// node "Browser" (scripts and routes reach its fields), the services the world's nodes ask of their browser,
// and the callback of its render device. It is reference counted as a node: hold it through GPlayerHandle.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <Poco/AutoPtr.h>

#include "base/GCriticalSection.h"
#include "base/GString.h"
#include "core/GFuzzyController.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerBindingHost.h"
#include "core/GPlayerResources.h"
#include "core/GTickList.h"
#include "core/GViewpointBinding.h"
#include "core/GPlayerNavigationHost.h"
#include "core/GPlayerNavigationWorld.h"
#include "navigation/CNavigation.h"
#include "navigation/CNavigationInput.h"
#include "script/VsBrowserWorld.h"
#include "vrml/GSceneFile.h"
#include "io/GUrl.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderDeviceCallback.h"
#include "traversal/GRenderMethod.h"
#include "traversal/GRenderStateTypes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTextureServices.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

namespace Poco {
class ThreadPool;
namespace Util {
class LayeredConfiguration;
}
}  // namespace Poco

class GCamera;
class GPlayerHostNotify;
class GPlayerInput;
class GShell;
namespace Opcode {
class TreeCollider;
}
class GRenderBitmapMethod;
class GRenderMethod;
class GMultiSensorHandler;
class GSensorHandlerList;
class GTraversal;
class GPlayerHandle;
class GReporter;
class GRenderDevice;
class GRenderState;
class GResourceManager;
class GvScene;
class GvSceneInfo;
class GvNameSpace;
class GvSFPath;
struct HDC__;
struct HWND__;
struct RECT;

// What the engine holder hands to createDevice.
struct GDeviceDescription {
    // Handed to OpenGL context creation: draw off screen.
    uint8_t offscreen = 1;
    HWND__* window = nullptr;
    HDC__* deviceContext = nullptr;
};

class GPlayer final : public GvNode,
                      public GvBrowserServices,
                      public VsBrowserWorld,
                      public GvTextureServices,
                      public GRenderDeviceCallback {
    RT_DECLARE_TYPE(GPlayer);
    GV_DECLARE_FIELD_TABLE();

    // Device kinds.
    static constexpr int32_t kDeviceUnset = 0;
    static constexpr int32_t kDeviceOpenGL = 2;
    static constexpr int32_t kDeviceDirect3D9Requested = 3;
    static constexpr int32_t kDeviceDirect3D9 = 6;

    // A new browser; construction touches no device and no file.
    static GPlayerHandle create();

    // Leaves the world, stops the loader and releases the device; the holder calls it before its release.
    // Runs once; the destructor runs it when nobody did.
    void shutdown();

    // The browser's re-entrant lock: every holder enters, also when it holds the lock already.
    void lock();
    void unlock();
    int32_t lockDepth() const { return lockDepth_; }

    // The loaded world; null before a world is loaded. The browser holds a reference.
    GvScene* getScene() const;
    bool isVrml2World() const;

    // World loading and unloading.
    // Makes scene (or no scene) the world: the old world is unloaded ("onUnload"), the new one attached,
    // its scene information built and its options applied, then "onLoad" fires. Runs without a render
    // state too. 0, or -1 when scene is none.
    int32_t replaceWorld(GvScene* scene, GFile* file, bool startWorld, bool bindViewpoint);
    // Releases the current world; 1.
    int32_t unloadWorld();
    // Requests the world at url through the resource manager; it arrives in completeLoads. The request's
    // load state.
    int32_t loadScene(const wchar_t* url);
    // The start-up world "qwTelvoraVrml.wrl" of folder (the installation folder at device creation); the
    // read result, -1 when there is none or it lies outside the allowed folders.
    int32_t loadStartWorld(const wchar_t* folder);
    // Loads a file that is present locally as the world; the read result, negative on failure (the old
    // world stays).
    int32_t loadFile(GFile* file);
    // Reads a file of a type into a new world; the read result or -1; 0 without a render state.
    int32_t readFile(const wchar_t* url, int32_t type, GFile* file);
    // Completes a main-file load delivered by the resource manager.
    void fileArrived(GFile& file, GvScene* scene, int32_t readResult);
    // Once per frame, on the browser's thread: the resource manager's finished loads and the progress.
    bool completeLoads();
    // Starts the loads below the nodes: Inline worlds with inlines, textures and movies with media (while
    // texturing is on). The largest result of the passes.
    int32_t loadInlinesOf(const std::vector<GvNode*>& nodes, bool inlines, bool media);
    // Rebuilds the scene information when there is none, or on refresh after changes.
    GvSceneInfo* getSceneInfo(bool refresh);
    // The main request's state: 11 loaded, 2 failed.
    int32_t getMainRequestState() const { return mainRequestState; }

    // Options by name; false for an option that is not known or not accepted.
    virtual bool setOption(const wchar_t* name, const wchar_t* value);
    // Applies the "name=value" entries of a world's "options:" line; the number applied. Options that
    // belong to the host or the session are refused, sizes are bounded.
    int32_t applyWorldOptions(const wchar_t* text);
    static bool isWorldOptionAllowed(const wchar_t* name);

    // GvNode.
    using GvNode::typeName;
    const wchar_t* typeName() const override { return L"Browser"; }

    // The camera rendering and picking use: the third-person camera while that view is on.
    GCamera& getCamera() const;
    GCamera& getNavigationCamera() const { return *navigationCamera; }

    // The reporter given by the host; null without one.
    GReporter* getReporter() const override;
    void setReporter(GReporter* reporter)
    {
        reporter_ = reporter;
        resources_.setReporter(reporter);
    }

    // Writes the text to the trace log, then hands it to the reporter as a trace message.
    void print(const wchar_t* text) override;
    // Set by the session's owner before it waits for the session thread: running scripts end their loops
    // and calls at once, so the pass that runs them ends. Never cleared: the session is ending.
    void requestScriptStop() { scriptStop_.store(true, std::memory_order_relaxed); }
    const std::atomic<bool>* scriptStopFlag() const override { return &scriptStop_; }
    // The embedding host (not owned; it outlives the browser); the service attaches none.
    void setHost(GvHostServices* host) { host_ = host; }
    GvHostServices* getHost() const override { return host_; }
    // Settings changes go to a host site, which the service has none of: 0.
    int32_t notifySettingsChanged() { return 0; }
    // While suspended the per-frame event cascade does nothing.
    virtual void suspendEvents(bool on)
    {
        if (eventsSuspended != on)
            eventsSuspended = on;
    }
    // The built-in start scene shows, or the overlay was asked for and is not suppressed.
    bool isBuiltinSceneShown() const { return startSceneShown || (overlayRequested && !overlaySuppressed); }
    // Called by the navigation controller; "isMoving" follows. The new value.
    bool setMoving(bool on);

    // Field hook, named event input and reply texts (GPlayerFieldHook.cpp).
    // Fields the browser keeps current itself answer 0 and change nothing; any other change asks for a new
    // frame and continues as a node's change does.
    int32_t fieldChanged(GvField* field) override;
    // Sends the value text to the input "field" (an eventIn or exposedField) of the world's node DEF'd
    // "node"; false without a world, such a node or such an input, or when the text is no value of its type
    // (the input is then left untouched) or the event is not delivered.
    bool sendEventByName(const wchar_t* node, const wchar_t* field, const wchar_t* value);
    // Option replies: "TRUE"/"FALSE", "%g", "%d" and "%.16lg" in the "C" locale. boolText answers the
    // value, the others true.
    static bool boolText(GString& out, bool value);
    static bool floatText(GString& out, float value);
    static bool intText(GString& out, int32_t value);
    static bool doubleText(GString& out, double value);
    // The collaboration client's log-in, as the browser hands it the pending texts.
    class LoginClient {
    public:
        virtual ~LoginClient() = default;
        virtual void logIn(const wchar_t* first, const wchar_t* second, const wchar_t* third) = 0;
    };
    // Not owned: the holder keeps the client alive while it is set.
    void setLoginClient(LoginClient* client) { loginClient = client; }
    // Keeps the three texts until performPendingLogin hands them on.
    void requestLogin(const wchar_t* first, const wchar_t* second, const wchar_t* third);
    bool isLoginPending() const { return loginPending; }
    // Hands a requested log-in to the client and wipes its texts; nothing without a request.
    void performPendingLogin();
    // The overlay was asked for and is not suppressed.
    bool isOverlayRequestedOnly() const { return overlayRequested && !overlaySuppressed; }

    // Collision and ground queries of the avatar (GPlayerCollision.cpp): ray picks over the world without
    // the user's avatar. Positions come and go in the navigation camera's frame; every query that hits
    // stamps the Collision nodes on the hit's path.
    // The move lengthened by the collision distance: on a hit, the hit point pulled back towards from by that
    // distance and the hit normal facing from. False without a hit, with equal points or no distance.
    bool collideMove(const Point3<float>& from, const Point3<float>& to, Point3<float>& hitPoint,
                     Point3<float>& hitNormal);
    // The ground along gravity from knee level: 1 when it lies within the avatar's height (newPosition
    // stands on it), 2 when further (newPosition is where the avatar lands), 0 without ground or height.
    // groundPoint and groundNormal are in world coordinates; newPosition in the navigation frame.
    int32_t findGround(const Point3<float>& position, Point3<float>& newPosition, Point3<float>& groundPoint,
                       Point3<float>& groundNormal);
    // How far below the knee the ground is looked for.
    static constexpr float kGroundReach = 100000.0f;
    // Whether the avatar's shell, placed by placement, touches the world: a walk in the collision mode (4 and
    // up) with the tree collider over the avatar's triangles. touchKind 1 collects every touching pair, 2
    // stops at the first. On a touch, touchPoint is origin (a single test moves nothing) and touchNormal the
    // unit sum of the touched shells' normals. False without a world, a shell or a touch.
    bool collideShape(int32_t mode, const Matrix& placement, const Point3<float>& origin,
                      const Point3<float>& reference, const Point3<float>& size, GShell* avatarShell,
                      Point3<float>& touchPoint, Point3<float>& touchNormal, int32_t touchKind, int32_t option);

private:
    // The nearest hit of the ray from from through to over the world without the avatar, in collision mode,
    // with its Collision nodes stamped; null without a world or a hit. The hit lives in traversal.
    const GRayHit* collisionPick(GRaySelectTraversal& traversal, const Point3<float>& from, const Point3<float>& to);
    void markCollisionNodes(const GRayHit& hit);
    // The avatar's tree collider and the copy of its shell whose model the collider tests, made on first use.
    std::shared_ptr<Opcode::TreeCollider> avatarCollider;
    GvNodeHandle avatarShellCopy;

public:

    // Time.
    double getTime() const override { return browserTime; }
    // Observer connections keep this address and read the time when they fire.
    const double* timeAddress() const override { return &browserTime; }
    // Makes time the browser time and fires "time_changed"; while paused it also moves the frozen world time.
    double setTime(double time);

    // World time and the frame cycle (GPlayerTime.cpp).
    struct WorldClock {
        double time = 0.0;
        // World seconds per clock second; relative time only.
        double rate = 1.0;
        double loopStart = 0.0;
        double loopEnd = std::numeric_limits<double>::max();
        // A state only: the clock advances while it is off too.
        bool clockRunning = false;
        bool clockPaused = false;
        // Wrap at the ends of the range; without it the clock stops running there.
        bool loop = true;
        int64_t loopCount = 0;
        // World time is the clock reading (seconds since 1970).
        bool clockRealTime = true;
        bool relativeTime = false;
        double worldStartTime = 0.0;
        double lastClockTime = 0.0;
        // Registering a time-driven node starts the clock.
        bool autoStart = true;
    };
    // The clock run states GetState answers.
    static constexpr int32_t kClockStopped = 0;
    static constexpr int32_t kClockPaused = 1;
    static constexpr int32_t kClockRunning = 2;

    // A clock that can drive world time in place of the system clock.
    class ReferenceClock {
    public:
        virtual ~ReferenceClock() = default;
        // The reading in 100-nanosecond units; false when the clock cannot answer.
        virtual bool getTime(int64_t& time) = 0;
    };
    // The reference clock's reading in seconds (0 when it fails to answer), else the system clock's seconds
    // since 1970.
    double getClockTime() const;
    // Not owned: the holder keeps the clock alive while it is set.
    void setSyncSource(ReferenceClock* clock) { referenceClock = clock; }
    // Advances clock by the clock interval dt at its rate, wrapping or stopping at the ends of its range.
    static void advanceClock(WorldClock& clock, double dt);
    // Advances the world clock to the present and answers its time.
    double getWorldTime();
    void resetWorldClock();
    // World start: the range and rate back to their defaults and the clock reset.
    void startWorldClock();
    // The browser time of a new frame.
    double tickTime();
    // One simulation step; true when a new frame must be rendered.
    bool advanceFrame();
    // The event cascade of one step; true when time-driven nodes changed something.
    bool processEvents();
    // Calls eventsProcessed of every queued Script; true when one was called.
    bool deliverScriptEvents();
    // Empties the queue of Scripts awaiting eventsProcessed without calling it, telling each Script.
    void dropPendingScripts();
    // The clock's run state, as the media-filter operations drive it.
    void stopClock() { worldClock.clockRunning = false; }
    void pauseClock();
    void runClock();
    int32_t getClockState() const;
    // Frame-rate driven tessellation: the controller's target and one frame's nudge of the scale.
    float setTargetFps(float fps);
    float adaptTessellation(float frameSeconds);

    WorldClock worldClock;
    ReferenceClock* referenceClock = nullptr;
    GTickList tickList;
    bool timeSetExplicitly = false;
    bool inEventCascade = false;
    bool tickListStarted = false;
    // Scripts that received events in this step.
    GvMFNode pendingScripts;
    double lastPointerEventMs = 0.0;
    double lastRepickTime = 0.0;
    std::unique_ptr<GFuzzyController> nurbsController = std::make_unique<GFuzzyController>(20.0f);
    // End of world time and the frame cycle.

    // Redraw.
    void setRedraw() override { redrawRequested = 1; }
    bool isRedrawRequested() const { return redrawRequested != 0; }
    void clearRedraw() { redrawRequested = 0; }

    // Settings and the render device.
    // Creates the render device, its render state and the background loader; 0, or -1 on failure. Without a
    // rectangle the window's client rectangle is used, without a window 300 x 300.
    int32_t createDevice(const GDeviceDescription& description, const RECT* rectangle, void* unused = nullptr);
    // Reads the properties file into the layered configuration; a missing file leaves it empty.
    void loadConfiguration(const wchar_t* path);
    const Poco::Util::LayeredConfiguration* getConfiguration() const { return configuration.get(); }
    // Settings come from a host site, which this service has none of: every default stands.
    void applySettings();
    // Prepares the render state on a ready view; 1, or 0 when it cannot be made ready.
    int32_t applyViewSettings();
    // The installation folder, with a trailing separator.
    const GString& getInstallDir() const { return installDir; }
    // The background loader: a worker pool named "GResourceManager" and the manager over it, replacing any
    // earlier pair; runs without a device too.
    void startLoader();
    GRenderDevice* getRenderDevice() const { return renderDevice.get(); }
    // The device's render state (the OpenGL device owns its own); null without a device.
    GRenderState* getRenderState() const;
    int32_t getDeviceKind() const { return deviceKind; }
    // The window size: "windowSize" and "windowAspect"; a size below 1 counts as 1.
    void setWindowSize(int32_t width, int32_t height);
    void setMaxTextureSize(int32_t n);
    int32_t getMaxTextureSize() const;
    void setMaxVertices(int32_t n);
    void setLightScale(float value);
    void setDither(bool on);
    void setTextureFiltering(bool on);
    void setMipMapping(bool on);
    void setTexturing(bool on);
    void setUseTextures(bool on);
    void setUseMovies(bool on);

    // Device callbacks.
    void onViewInitialized(GRenderDevice* device) override;
    void onReleaseDeviceResources(GRenderDevice* device) override;
    void onDeviceLost(GRenderDevice* device) override;
    void onDeviceReleasing(GRenderDevice* device) override;
    int32_t onDeviceReset(GRenderDevice* device) override;
    // Frees everything that holds device objects.
    virtual void releaseDeviceResources();

    // Window placement and the small render-state setters of the options.
    void resizeToRect(const RECT& rect);
    // 0 when the window's client size cannot be read.
    int32_t resizeToWindow();
    // Only a Direct3D 9 device keeps a fixed back-buffer size: answers useDeviceSize.
    bool setFixedRenderSize(int32_t width, int32_t height);
    // Full screen needs a host site, which the service has none of: the flag alone follows.
    virtual bool setWindowPlacement(bool fullScreen);
    int32_t setBackgroundColor(const Point3<float>& rgb);
    bool setLocalViewer(bool on);
    bool getTextureFilterState();
    // Colour material on with smooth shading; answers the flag (true without a render state).
    bool setColorMaterial();
    // With a direction, a white directional headlight shining against it at the counter's light index,
    // which then increments; without one the headlight is released. 1.
    int32_t placeHeadlight(const Point3<float>* direction, int32_t& lightCounter);
    // The world's global directional lights (those at its root and those set global), each at the counter's
    // light index in the frame's view, which then increments; lights off, hidden by a Switch or inside a
    // layer are skipped.
    void placeGlobalLights(int32_t& lightCounter);
    // Counted requests: navigation input stays locked until every request is taken back.
    void lockNavigationInput(bool on);
    bool isNavigationInputLocked() const { return navigationLockCount != 0 || navigationLockValue != 0; }

    // With a URL, among the worlds loaded for prototypes the one whose "worldUrl" is the URL; without one,
    // or when the main world has that URL, the main world. An empty name gives the world's first PROTO that
    // is not an EXTERNPROTO, else its first. The PROTO node or null.
    GvNode* findProto(const wchar_t* url, const wchar_t* name) const override;
    // The world loaded for prototypes with that "worldUrl"; null when none.
    GvScene* findProtoWorld(const wchar_t* url) const;

    // Rebuilds the scene information (bindable nodes, sensors, lights, viewpoints). 0.
    int32_t updateSceneInfo(int32_t mode, int32_t force);
    // Sorts a node that joined the world after its scene information was built into that information's
    // lists by kind.
    void registerNode(GvNode* node) override;
    // Appends a time sensor to the time-sensor list, marks it registered and keeps frames coming.
    void addTimeSensor(GvNode* node) override;
    // Queues a time sensor whose start or stop changed for another tick within this frame; nothing
    // without scene information.
    void addPendingTimeNode(GvNode* node) override;
    // Queues a Script for its eventsProcessed call after the current cascade.
    void queueScriptEvents(GvNode* node) override;
    // Adds the field's nodes, without duplicates, to the nodes released later; the number added.
    int32_t queueNodesForUnload(GvMFNode& nodes) override;
    // Releases what queueNodesForUnload collected; called outside node code, once per frame.
    void releaseQueuedNodes();

    GPlayerResources& resources() { return resources_; }
    GResourceManager* getResourceManager() const override { return resourceManager; }

    const GvMFNode& unloadQueue() const { return releasedNodes; }

    // What scene-graph code asks of the browser beyond the above.
    // The scene's "worldUrl", else the main file's URL.
    const GString& getWorldUrl() const override;
    const GBaseUrl& getWorldBaseUrl() const override { return worldBaseUrl; }
    GFile* getWorldFile() const override;
    void addProtoWorld(GvScene* world) override;
    void addPendingExternProto(GvNode* proto) override { pendingExternProtos.addUnique(proto); }
    void removePendingExternProto(GvNode* proto) override { pendingExternProtos.remove(proto); }
    void countLoadStarted() override { ++loadsStarted; }
    void countLoadFailed() override { ++loadsFailed; }
    void countLoadFinished() override { ++loadsFinished; }
    // The option "protoInstanceCopyName".
    bool keepDefNamesInProtos() const override { return protoInstanceCopyName != 0; }
    void setKeepDefNamesInProtos(bool keep) { protoInstanceCopyName = keep ? 1 : 0; }
    void instanceExpanded(const GvMFNode& expansion) override;
    void sceneChanged() override;
    // A loop-search traversal over the nodes in order.
    void findNodeLoops(const GvMFNode& nodes, GvMFNode& loops) override;
    // No automation object yet: null.
    HRESULT queryBrowser(IDispatch** result) override;
    // A bounding-box traversal of the node with this browser.
    bool computeBBox(GvNode& node, BBox& box, bool withView) override;

    // Working-set size of the process in bytes; 0 when it cannot be read.
    static double getMemoryUsage();

    // The Browser fields, in table order.
    GvMFNode viewpoints;
    GvSFNode boundViewpoint;
    GvMFNode boundViewpointStack;
    GvSFNode boundNavigationInfo;
    GvMFNode boundNavigationInfoStack;
    GvSFNode boundFog;
    GvMFNode boundFogStack;
    GvSFNode boundBackground;
    GvMFNode boundBackgroundStack;
    GvSFString browserName;
    GvSFString browserVersion;
    GvSFString worldUrl;
    GvMFNode overTouchSensors;
    GvMFNode activeTouchSensors;
    GvMFNode activeVisibilitySensors;
    GvMFNode activeZones;
    // Worlds loaded only for their prototypes.
    GvMFNode protoScenes;
    GvSFString navigationMode;
    GvSFString argument;
    GvSFInt32 myAvatarGesture;
    GvSFString myAvatarURL;
    GvSFNode boundAvatar;
    GvSFNode myAvatar;
    GvSFString myAvatarName;
    GvMFFloat myAvatarAvatarSize;
    GvSFVec3f followDolly;
    GvSFVec3f followOrbit;
    GvSFVec3f followPan;
    GvSFInt32 thirdPersonMode;
    GvSFTime timeChanged;
    GvSFVec3f viewpointPosition;
    GvSFRotation viewpointOrientation;
    GvSFFloat viewpointFieldOfView;
    GvSFVec3f viewpointPositionThirdPerson;
    GvSFRotation viewpointOrientationThirdPerson;
    GvSFMatrix viewMatrix;
    GvSFMatrix projectionMatrix;
    GvSFMatrix viewProjectionMatrix;
    GvSFMatrix lastViewMatrix;
    GvSFMatrix lastProjectionMatrix;
    GvSFMatrix lastViewProjectionMatrix;
    GvSFFloat lastFrameElapsed;
    GvSFVec3d geoViewpointPositionGDC;
    GvSFVec3d geoViewpointPositionGCC;
    GvSFVec2f windowSize;
    GvSFFloat windowAspect;
    GvSFVec2f renderSize;
    GvSFBool isRendering;
    GvSFInt32 renderCounter;
    GvSFNode event;
    GvSFInt32 eventMask;
    GvMFNode foreground;
    GvSFBool isNavigating;
    GvSFTime beginFrame;
    GvSFInt32 beginPath;
    GvSFTime endFrame;
    GvSFTime onLoad;
    GvSFTime onUnload;
    GvSFVec2f onResourcesLoaded;
    GvSFBool isMoving;
    GvSFBool isColliding;
    GvSFBool isFlying;
    GvSFBool groundContact;
    GvSFNode globalGeoSphere;
    GvSFInt32 speedFactor;
    GvSFBool isAnimatingCamera;
    GvSFDouble currentMemoryUsage;
    GvMFNode phantomGeometry;

    // EXTERNPROTO declarations still loading.
    GvMFNode pendingExternProtos;
    // Raised by one each time addVrmlFromString puts nodes into a scene.
    int32_t sceneChangeCounter = 0;
    // Raised each time the scene information was rebuilt.
    int32_t sceneInfoUpdates = 0;
    // Load statistics.
    int32_t loadsStarted = 0;
    int32_t loadsFailed = 0;
    int32_t loadsFinished = 0;
    int32_t instancesExpanded = 0;

    // Set by every change that needs a new frame; cleared by the frame renderer.
    int32_t redrawRequested = 1;
    // The view needs a complete new frame.
    bool viewChanged = false;
    bool thirdPersonView = false;
    bool fullScreen = false;
    bool fullScreenWindowed = false;
    bool useDeviceSize = false;
    bool loadAsync = true;
    bool loadAsyncMain = true;
    bool loadAsyncExternprotos = true;
    bool loadAsyncCreateFromURL = true;
    bool loadAsyncInline = true;
    bool startWorldEnabled = true;
    bool imageReaderEnabled = true;
    bool preloadInlines = false;
    int32_t renderMode = 6;
    bool texturing = true;
    bool secondTexturing = false;
    bool dither = false;
    bool lineSmooth = false;
    bool lineHint = false;
    bool textureFiltering = false;
    bool textureMipMap = false;
    float textureAnisotropy = 1.0f;
    float lightScale = 1.0f;
    Point3<float> backgroundColor{0.0f, 0.0f, 0.0f};
    bool viewCulling = true;
    bool occlusionCulling = false;
    int32_t occlusionVisiblePixels = 0;
    bool headlight = true;
    bool bindFirstViewpoint = true;
    bool collisionDetection = true;
    bool groundDetection = false;
    bool gravity = false;
    bool useTextures = true;
    bool useMovies = true;
    bool useBackground = true;
    int32_t textureState = 2;
    int32_t movieState = 2;
    int32_t maxTextureSize = 13;
    int32_t maxInlineDepth = 16;
    int32_t inactiveInlinesLimit = 1000;
    float inactiveInlinesPurge = 0.07f;
    float tessellationScale = 1.0f;
    float targetFps = 30.0f;
    int32_t tessellationMode = 3;
    int32_t primitiveTessellation = 32;
    float visibilityFactor = 1.0f;
    bool eventsSuspended = false;
    double browserTime = 0.0;
    // Set when a world was set; cleared by the session after the first rendered frame.
    bool freshWorld = false;
    // Above 0: the inlines of a world load at once.
    int32_t immediateInlines = 0;
    int32_t sceneInfoDirty = 0;
    bool startSceneShown = true;
    bool overlayRequested = false;
    bool overlaySuppressed = false;
    float stereoSeparation = 0.06f;
    float stereoVertSeparation = 0.0f;
    float stereoFocalDistance = 0.0f;
    bool relativeTime = false;
    bool wwwProgress = false;

    // Frame rendering, render modes and render to bitmap (GPlayerFrame.cpp, GPlayerRenderToFile.cpp).
    // Frame flags of renderFrame.
    static constexpr int32_t kFrameNoPresent = 0x1;
    static constexpr int32_t kFrameClearDepthOnly = 0x2;
    static constexpr int32_t kFrameTargetIsWindow = 0x8;
    // Cooperative-level answers renderFrame acts on.
    static constexpr int32_t kDeviceLost = static_cast<int32_t>(0x88760868u);
    static constexpr int32_t kDeviceNotReset = static_cast<int32_t>(0x88760869u);
    static constexpr int32_t kSurfaceLost = static_cast<int32_t>(0x887601C2u);
    static constexpr int32_t kWrongMode = static_cast<int32_t>(0x8876024Bu);
    static constexpr int32_t kNoExclusiveMode = static_cast<int32_t>(0x887600E1u);
    static constexpr int32_t kExclusiveModeAlreadySet = static_cast<int32_t>(0x88760245u);

    struct FrameStats {
        double lastRenderMs = 0.0;
        double frameIntervalMs = 0.0;
        double renderMsRing[8] = {};
        int32_t primitiveRing[8] = {};
        int32_t drawCallRing[8] = {};
        int32_t ringIndex = 0;
        double minRenderMs = 0.0;
        double maxRenderMs = 0.0;
        double lastFrameEndMs = 0.0;
        int32_t traversalStats[6] = {};
        float lastRenderSeconds = 0.0f;
        int32_t averageDrawCalls = 0;
        int32_t averagePrimitives = 0;
        int32_t further[3] = {};
        float averageRenderMs = 0.0f;
    };

    // One frame of the world on the device; true when drawn (presented or not), false when the device
    // could not draw. The rectangle is (left, top, right, bottom) in pixels.
    bool renderFrame(const RECT& target, int32_t flags);
    // Installs a render device made elsewhere (set up, context ready) in place of the current one.
    void adoptDevice(std::unique_ptr<GRenderDevice> device);
    // Walks the world (and the user-interface scene when the traversal asks) with the default nodes set.
    virtual int32_t traverseScene(GTraversal& traversal);
    int32_t traverseNode(GTraversal& traversal, GvNode* node);
    int32_t traverseSceneWithoutAvatar(GTraversal& traversal);
    void createDefaultRenderNodes();
    int32_t setRenderMode(int32_t code);
    // The code set; 0 without a render state.
    int32_t setRenderModeByName(const wchar_t* name);
    GTraversal* getCurrentTraversal() const { return currentTraversal; }
    const FrameStats& getFrameStats() const { return frameStats; }
    int32_t getFrameCounter() const { return frameCounter; }
    int32_t getFailedFrames() const { return failedFrames; }
    bool wasFrameRendered() const { return frameRendered; }

    // Renders one frame of width x height through a bitmap method. kept, when given, keeps the method
    // between calls (the caller owns it). newFrame, when given, tells whether a new image was encoded: a
    // frame the device refused answers true with no new frame. File output goes only below the frame folder.
    // A bitmap method as renderToBitmap makes one: quality 70, overlay on, the options applied and, on
    // OpenGL, the pixel-buffer target. The caller keeps it and may point its output at memory.
    std::unique_ptr<GRenderBitmapMethod> createBitmapMethod(const wchar_t* options);
    bool renderToBitmap(const wchar_t* path, int32_t width, int32_t height, const wchar_t* options,
                        std::unique_ptr<GRenderBitmapMethod>* kept, bool* newFrame = nullptr);
    // The folder below which renderToBitmap may write files; empty allows none.
    void setFrameFolder(const GString& folder) { frameFolder = folder; }
    // The back buffer as a data URL.
    bool takeScreenshot(GString& out);
    // Only the Direct3D 9 device makes thumbnails: false elsewhere.
    bool makeThumbnail(const GvMFString* parameters, GvMFString& out);

    int32_t renderModeSettingPending = -1;
    int32_t failedFrames = 0;
    bool frameRendered = false;
    int32_t frameCounter = 0;
    int32_t frameLoadCounters[7] = {};
    int32_t loadLimits[4] = {10, 0, 10, 0};
    int32_t transparentMode = 0;
    bool clearFrame = true;
    bool avatarFollow = false;
    FrameStats frameStats;
    // The frame's render method (a plain one made on first use) and a stereo method that wraps it.
    GRenderMethod* renderMethod = nullptr;
    GRenderMethod* stereoMethod = nullptr;  // not owned
    GvNodeHandle defaultAppearance;
    GvNodeHandle defaultMaterial;
    GvNodeHandle defaultLineProperties;
    GvNodeHandle defaultTexture;
    GvNodeHandle defaultBoxShell;

private:
    GPlayer();
    ~GPlayer() override;

    int32_t createOpenGLDevice(const GDeviceDescription& description, int32_t width, int32_t height);
    void stopLoader();
    // Makes the device's context current on no thread when it is current on this one.
    void releaseCurrentContext();
    // Drops the world, the lists that describe it and the worlds loaded for prototypes.
    void releaseWorld();
    // The stereo values of the world's ".url" side file in the download cache; the number applied.
    int32_t applySideFile();
    // Any other file's result: with immediateInlines, an Inline's content loads what lies below it.
    void otherFileLoaded(GFile& file);
    // The world file's result, taken back on the frame's thread.
    void worldFileLoaded(GFile& file, int32_t result, bool loaded);
    // Browser field handlers.
    int32_t setNavigationModeHandler(GvField* value);
    int32_t setMyAvatarNodesHandler(GvField* value);
    int32_t setMyAvatarURLHandler(GvField* value);
    int32_t setMyAvatarNameHandler(GvField* value);
    int32_t setShowMyAvatarHandler(GvField* value);
    int32_t setMyAvatarGestureHandler(GvField* value);

    GCriticalSection lockSection;
    int32_t lockDepth_ = 0;
    GReporter* reporter_ = nullptr;
    std::atomic<bool> scriptStop_{false};
    GvHostServices* host_ = nullptr;
    HWND__* window = nullptr;
    HDC__* deviceContext = nullptr;
    int32_t deviceKind = kDeviceUnset;
    // The pool outlives the manager's workers: the manager is shut down and the pool joined first.
    std::unique_ptr<Poco::ThreadPool> loaderPool;
    GResourceManager* resourceManager = nullptr;  // one reference held
    std::unique_ptr<GRenderDevice> renderDevice;
    // The device's off-screen targets of the bitmap methods handed out: released before the render state
    // goes.
    void releaseOffscreenTargets();
    std::unique_ptr<GRenderState> renderState;
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration;
    GString installDir;
    GvNodeHandle scene_;
    GBaseUrl worldBaseUrl;
    GvMFNode releasedNodes;
    std::unique_ptr<GvSceneInfo> sceneInfo;
    GFileHolder mainFile;
    GSceneFileRef mainFileRef;
    int32_t mainRequestState = 0;
    std::unique_ptr<GCamera> navigationCamera;
    std::unique_ptr<GCamera> camera;
    std::unique_ptr<GCamera> thirdPersonCamera;
    GPlayerResources resources_;
    bool buildingSceneInfo = false;
    GLightHandle headlightHandle;
    int32_t navigationLockCount = 0;
    int32_t navigationLockValue = 0;
    bool showMyAvatar = false;
    uint8_t protoInstanceCopyName = 0;
    bool shutDown = false;
    // Frame rendering: owned methods and the walk in progress.
    std::unique_ptr<GRenderMethod> plainMethod;
    std::unique_ptr<GRenderMethod> renderModeMethod;
    GTraversal* currentTraversal = nullptr;
    // Device scenes begun and not yet ended: a frame inside a frame is refused.
    int32_t openScenes = 0;
    GString frameFolder;
    // A requested collaboration log-in.
    LoginClient* loginClient = nullptr;
    bool loginPending = false;
    GString loginTexts[3];

    // Picking and pointer rays (GPlayerPick.cpp).
public:
    // Bits of a pick result: something was hit; a sensor, an Anchor.
    static constexpr uint32_t kPickHit = 0x1;
    static constexpr uint32_t kPickSensor = 0x2;
    static constexpr uint32_t kPickAnchor = 0x4;
    // Tooltips longer than this many characters are cut to kTooltipKept and "...".
    static constexpr int32_t kTooltipLongest = 59;
    static constexpr int32_t kTooltipKept = 57;

    // Window pixels to normalised view coordinates (x right, y up, -1..1; z carried through) and back.
    void windowToNormalized(const Point3<float>& window, Point3<float>& normalized);
    void normalizedToWindow(const Point3<float>& normalized, Point3<float>& window);
    // The world ray through a normalised point, from the near plane to the far plane of the active camera.
    void getPickRay(const Point3<float>& normalized, Point3<float>& from, Point3<float>& to);
    // The interactive pick at a normalised point: records the nearest hit, drives the pointing-device
    // sensors on its path by the pick kind and composes the status text and the tooltip. A press (kind 3)
    // or a flick (kind 9) appends one sensor handler per sensor hit to handlers, when given. The result
    // bits; 0 when nothing was picked or picking is not possible (also while navigation suppresses picks).
    uint32_t pickAtPoint(float x, float y, int32_t kind, uint32_t modifiers = 0,
                         GSensorHandlerList* handlers = nullptr);
    // One node of a hit's path (or a sensor at the hit); the result bits the node adds.
    uint32_t handlePickedNode(int32_t kind, const GRayHit& hit, GvNode* node, GString& status, GString& tooltip,
                              GSensorHandlerList* handlers = nullptr);
    // Drops the hover state. 0.
    int32_t clearPick();
    // Detaches the multi-sensor handler's sensor handlers from their sensors; a world that goes calls it.
    void resetSensorHandlers();
    // New ray-hit nodes attached to this browser; none when nothing was hit.
    GvNodeHandle computeRayHitAtPoint(float x, float y);
    GvNodeHandle computeRayHit(const Point3<float>& from, const Point3<float>& to, GvNode* root);
    // Every hit of the ray, nearest first, as ray-hit nodes appended to out; false when nothing was hit.
    bool computeAllRayHits(const Point3<float>& from, const Point3<float>& to, GvNode* root, GvMFNode& out);
    // Every shell inside or across the screen rectangle between two normalised corners, as ray-hit nodes
    // appended to out in walk order; false for equal corners or when nothing is there.
    bool pickArea(const Point3<float>& corner1, const Point3<float>& corner2, GvMFNode& out);
    // A collision-query node attached to this browser with its answer; none when the query cannot run.
    GvNodeHandle computeCollisionInfo(const Point3<float>& position, const Point3<float>& motion, float distance,
                                      GvNode* root);
    void preparePick(GRaySelectTraversal& traversal) override;
    bool walkPick(GRaySelectTraversal& traversal, GvNode* root) override;
    bool pickRayAt(const Point3<float>& position, Point3<float>& from, Point3<float>& to) override;
    const GRayHit* pickWithSensors(float x, float y) override;

    // End-of-frame sensor lists (GPlayerSensorLists.cpp): members this frame did not confirm are ended.
    void addActiveSensor(GvNode* sensor) override;
    void endVisibilitySensors();
    void endProximitySensors();
    void endZones();
    void endFrameSensors();

    // Copy of the nearest hit of the last pick that hit something.
    std::unique_ptr<GRayHit> lastHit;
    uint32_t pickResult = 0;
    GvNode* pendingAnchor = nullptr;  // not owned
    // The input chain's handler of this browser's pointing-device sensors; its holder links it and unlinks
    // it before the handler goes (not owned).
    GMultiSensorHandler* sensorHandler = nullptr;
    // Left, top, width, height in window pixels; used for conversions when at least 1 x 1.
    int32_t absoluteViewport[4] = {0, 0, 0, 0};
    float deviceScaleX = 1.0f;
    float deviceScaleY = 1.0f;
    // The option "sensorEnable": which pointing-device sensor kinds and Anchors react (0x200 Anchors).
    uint32_t sensorEnable = 0xFFFFFFFFu;
    // Linked by the engine holder, which owns it.
    GPlayerControl* playerControl = nullptr;
    GvPointerServices* getPointerServices() override { return playerControl; }
    // Viewing, rendering, host and debugging operations for scripts (GPlayerScriptViewServices.cpp), made
    // on first use.
    GvBrowserViewServices* getViewServices() override;
    // What the pointer shows: the status text and the tooltip.
    GString statusText;
    GString tooltipText;
    GvMFNode activeProximitySensors;

private:
    // The ray-select traversal of a pick with this browser's view.
    void setUpPick(GRaySelectTraversal& traversal);
    // The traversal's hits below root (or the world); the number of hits.
    size_t pickAlong(GRaySelectTraversal& traversal, const Point3<float>& from, const Point3<float>& to,
                     GvNode* root);

    // Viewpoint binding, navigation mode and the time-driven objects (bodies in GPlayerBinding.cpp).
public:
    // The set_bind handler of every bindable node: binds or unbinds it by its kind; false for a node of no
    // bindable kind.
    bool setBind(GvNode* node, bool flag) override;
    GvNavigationServices* getNavigationServices() override { return &bindingHost_; }
    void viewpointListChanged() override { ++sceneInfoDirty; }
    // The view state a new world starts from: navigation values, the gravity direction, the controller's
    // switches and the navigation mode (none for a 2D world, else examine).
    void resetViewState(bool is2D);
    // The world-start sequence: the render state set for a new world, the first bindable nodes, global root
    // lights, the first viewpoint. The world clock is not reset here.
    void startWorld();
    // The world's start mode once its options are applied: examine for a 3D world with viewpoints and no
    // navigation info.
    void applyWorldStartNavigationMode(bool is2D);

    // The bindable groups over the Browser fields; the camera-node group keeps fields of its own.
    GViewpointBinding& binding() { return binding_; }
    // The navigation controller: its mode and switches.
    CNavigation navigation;
    GPlayerNavigationHost navigationHost{*this};
    // The world the controller queries: picks, collision, ground, the on-ground output, the clipboard text.
    GPlayerNavigationWorld navigationWorld{*this};
    // Maps the pointer, wheel and keys onto the controller; the default input handler drives it.
    CNavigationInput navigationInput{navigation};
    // The input chain: the browser's side of its handlers, and the dispatcher every input event goes through,
    // filled with the standard handlers at construction and emptied when the browser shuts down.
    std::unique_ptr<GPlayerInput> inputHost;
    CEventDispatcher eventDispatcher;
    // The host notification object; none is attached in this system (not owned).
    GPlayerHostNotify* hostNotifier = nullptr;
    // The option "viewpointAnimation".
    bool viewpointAnimation = true;

    // Texture loading (bodies in GPlayerTextures.cpp).
    GvTextureServices* getTextureServices() override { return this; }
    CDX9ImageReader* getImageDecoder(bool levelOfDetail) override;
    bool hasBackgroundLoader() const override { return resourceManager != nullptr; }
    // Textures created in this frame (frameLoadCounters[4]) below the limit (loadLimits[2]).
    bool mayCreateTexture() const override;
    void countTextureCreated(bool failed) override;
    int64_t dataUrlLimit() const override { return maxDataUrlLength; }
    GRenderState* textureRenderState() const override { return getRenderState(); }
    bool firstMissingImageReport(const wchar_t* name) override;

    // The background image decoder (none in this system) and whether every texture is decoded by it.
    CDX9ImageReader* imageDecoder = nullptr;  // not owned
    bool decodeAllTexturesInBackground = false;
    int32_t texturesLoaded = 0;
    int32_t texturesFailed = 0;
    // Longer data URLs count as failed urls; far above any real texture.
    int64_t maxDataUrlLength = int64_t{64} << 20;
    // Missing images reported in this world (cleared with the world).
    std::unordered_set<std::wstring> reportedMissingImages;

    // World services for scripts and automation (GPlayerWorldServices.cpp).
    // The URL that marks a scene made for one createVrmlFromString call and released after it.
    static constexpr const wchar_t* kInternalSceneUrl = L"[QW Telvora internal]";
    // Bits of setViewpointPose: animate, leave the bound viewpoint, move relative to the camera, stop at
    // obstacles.
    static constexpr int32_t kPoseAnimate = 0x1;
    static constexpr int32_t kPoseLeaveViewpoint = 0x2;
    static constexpr int32_t kPoseRelative = 0x4;
    static constexpr int32_t kPoseStopAtObstacles = 0x8;

    // A change of the bound viewpoint, background, fog or navigation info raises that kind's changed flag;
    // any other child changes nothing. 0.
    int32_t childChanged(GvNode* child) override;
    // The current background state: two background nodes and a background text.
    struct BackgroundState {
        GvNodeHandle nodes[2];
        GString text;
    };
    BackgroundState currentBackground;
    void resetBackgroundState();
    // The prototype name in the world loaded for prototypes with that URL, else (empty URL or the world's)
    // in the world, else in the first Inline content with that URL; null when no such scene or prototype.
    GvNode* findSceneProto(const wchar_t* url, const wchar_t* name) const;
    // Frames per second by the renderer's average frame time; 0 before a timed frame.
    float frameRate() const;
    // A new world of the nodes (with the current world's URLs) waits for the next pending-change step.
    void replaceWorldNodes(const GvMFNode& nodes);
    // Carries out a waiting world replacement or link activation; true when one was waiting.
    bool processPendingWorldChanges();
    // Starts the loads below the node; the traversal's result, -1 without a node.
    int32_t loadInlinesOfNode(GvNode* node);
    // Parses text into new nodes: internal, in a scene of their own tagged kInternalSceneUrl; into the
    // interface scene (none without a user-interface bridge); else into the world. base, when empty, is the
    // world's. The caller owns the list of the new root nodes; null without a target scene or on a parse
    // failure (the reporter has the messages). nameSpace, when given, lends its DEF names to the text.
    std::unique_ptr<GvMFNode> createVrmlFromString(const wchar_t* text, const wchar_t* base, const wchar_t* description,
                                                   bool intoInterfaceScene, bool internal, GvNameSpace* nameSpace);
    // Loads urls and sends their root nodes to target's eventIn. Needs the create-from-URL request node,
    // which this browser does not have: nothing happens.
    void createVrmlFromURL(const GvMFString& urls, GvNode* target, const wchar_t* eventIn, const wchar_t* base);
    // The resource step's follow-up for an arrived file: an external-prototype file rebuilds the scene
    // information.
    void completePendingCreateVrmlFromUrl(const GFile* file);
    // Routes of the world by event names; false without a world, nodes or such events.
    bool addRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace);
    bool deleteRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn);
    // The same in the built-in scene named "LOGO" or "UI" (any case). The browser has neither, so both act
    // on the world; a source event "windowSize..." is routed from "renderSize..." when adding. Other names:
    // false.
    bool addRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace,
                         const wchar_t* sceneName);
    bool deleteRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                            const wchar_t* sceneName);
    // A target parameter or an "OnEvent" URL activates at once; anything else waits for the next
    // pending-change step (a later call replaces a waiting one).
    void loadURL(const GvMFString& urls, const GvMFString* parameters, GvNode* node);
    // Places the navigation camera (kPose bits): relative moves by the position along the camera's axes
    // and turns by the orientation's first three numbers; absolute puts the eye at the position looking
    // along the orientation. 0.
    int32_t setViewpointPose(const Point3<float>& position, const Rotation& orientation, int32_t flags);
    // Eye and orientation of the world camera (which 1), the active camera (2) or the navigation camera.
    void getCameraPose(Point3<float>& position, Rotation& orientation, int32_t which) const;
    // Appends the scene information's viewpoints; 1.
    int32_t getViewpoints(GvMFNode& out);
    // The node's path from the world root; null when it is not in the world. No node is warned about.
    std::unique_ptr<GvSFPath> findNode(GvNode* node);
    // A ray-hit node of the last pick that hit something; none before one.
    GvNodeHandle getLastHit();
    // Made on first request and kept.
    GvNode* getNavigator();
    GvNode* getGeoNavigator();
    // Cleans url's cache file of entries older than the stamp (microseconds since 1970); false when the
    // cache has no file for it.
    bool cleanCache(const wchar_t* url, int64_t timeStamp);

    // The script engine's Browser object (GPlayerScriptServices.cpp).
    GvNode* worldBrowserNode() override;
    GvScene* worldScene() const override;
    GString worldBaseUrlText() const override;
    std::unique_ptr<GvMFNode> worldCreateFromString(const wchar_t* text, const wchar_t* base,
                                                    const wchar_t* description, bool internal,
                                                    GvNameSpace* nameSpace) override;
    void worldCreateFromUrl(const GvMFString& urls, GvNode* target, const wchar_t* eventIn,
                            const wchar_t* base) override;
    void worldLoadUrl(const GvMFString& urls, const GvMFString* parameters, GvNode* node) override;
    void worldReplaceNodes(const GvMFNode& nodes) override;
    void worldRebuildSceneInfo() override;
    int32_t worldPrefetch(const GvMFNode& nodes, bool flagA, bool flagB) override;
    void worldUnloadUnusedProtos() override;
    int32_t worldUnloadTextures(int32_t a, int32_t b) override;
    std::unique_ptr<GvSFPath> worldFindNode(GvNode* node) override;
    bool worldAddRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                       bool trace) override;
    bool worldDeleteRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn) override;
    bool worldAddRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace,
                              const wchar_t* sceneName) override;
    bool worldDeleteRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                 const wchar_t* sceneName) override;
    GvNode* worldNavigator(bool geo) override;
    GvNodeHandle worldRayHit(const Point3<float>& from, const Point3<float>& to, GvNode* root) override;
    bool worldAllRayHits(const Point3<float>& from, const Point3<float>& to, GvNode* root, GvMFNode& out) override;
    GvNodeHandle worldPickAt(float x, float y) override;
    bool worldPickArea(const Point3<float>& corner1, const Point3<float>& corner2, GvMFNode& out) override;
    GvNodeHandle worldLastHit() override;
    void worldViewMatrix(int32_t which, Matrix& out) override;

    bool pendingWorldSet = false;
    GvNodeHandle pendingWorld;
    bool pendingLinkSet = false;
    GvMFString pendingLinkUrls;
    GvMFString pendingLinkParams;
    GvNodeHandle navigatorNode;
    GvNodeHandle geoNavigatorNode;

private:
    // Link activation needs a host's link handler, which the service has none of: reported and dropped.
    void activateLink(const GvMFString& urls, const GvMFString& parameters, const GBaseUrl& base);
    // The scene that a built-in scene name stands for; null for an unknown name.
    GvScene* routeSceneByName(const wchar_t* sceneName) const;

private:
    friend class GPlayerBindingHost;
    friend class GPlayerScriptViewServices;
    std::unique_ptr<GvBrowserViewServices> viewServices_;
    GBindingFields bindingFields();
    GPlayerBindingHost bindingHost_{*this};
    GViewpointBinding binding_{bindingHost_, bindingFields()};
};

// A counted reference to a browser.
class GPlayerHandle {
public:
    GPlayerHandle() = default;
    explicit GPlayerHandle(GPlayer* player) : node_(player) {}
    GPlayer* get() const { return static_cast<GPlayer*>(node_.get()); }
    GPlayer* operator->() const { return get(); }
    GPlayer& operator*() const { return *get(); }
    explicit operator bool() const { return static_cast<bool>(node_); }
    void reset() { node_.set(nullptr); }

private:
    GvNodeHandle node_;
};
