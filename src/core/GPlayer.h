#pragma once

// The browser: one object owns one world and what is needed to load and render it. It is at once the scene
// node "Browser", the services the world's nodes ask of their browser and the callback of its render device.
// Each job is a class of its own that the browser owns; callers reach a job through its accessor
// (worldLoader(), frameRenderer(), picker() ...). It is reference counted as a node: hold it through
// GPlayerHandle (core/GPlayerHandle.h).

#include <memory>
#include <string>

#include "base/GCriticalSection.h"
#include "core/GPlayerFields.h"
#include "core/GPlayerForward.h"
#include "core/GPlayerPicking.h"
#include "core/GPlayerRenderOptions.h"
#include "core/GPlayerWorldControl.h"
#include "core/GPlayerWorldEditing.h"
#include "traversal/GRenderDeviceCallback.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvTextureServices.h"

class GPlayer final : public GvNode, public GPlayerFields, public GvBrowserServices, public GvTextureServices,
                      public GRenderDeviceCallback, public GPlayerWorldControl, public GPlayerPicking,
                      public GPlayerWorldEditing, public GPlayerRenderOptions {
    RT_DECLARE_TYPE(GPlayer);
    GV_DECLARE_FIELD_TABLE();

public:
    // Device kinds, and the frame flags of renderFrame.
    static constexpr int32_t kDeviceUnset = 0;
    static constexpr int32_t kDeviceOpenGL = 2;
    static constexpr int32_t kDeviceDirect3D9Requested = 3;
    static constexpr int32_t kDeviceDirect3D9 = 6;
    static constexpr int32_t kFrameNoPresent = 0x1;
    static constexpr int32_t kFrameClearDepthOnly = 0x2;
    static constexpr int32_t kFrameTargetIsWindow = 0x8;

    // A new browser; construction touches no device and no file.
    static GPlayerHandle create();
    // Leaves the world, stops the loader and releases the device; runs once (the destructor runs it too).
    void shutdown();
    // The re-entrant lock: every holder enters, also when it holds it already.
    void lock();
    void unlock();
    int32_t lockDepth() const { return lockDepth_; }

    // The jobs and parts; each keeps its own state.
    GPlayerOptions& options() const;
    GWorldLoader& worldLoader() const;
    GWorldClock& worldClock() const;
    GFrameRenderer& frameRenderer() const;
    GPicker& picker() const;
    GWorldServices& worldServices() const;
    GViewpointBinding& binding() const;
    GPlayerResources& resources() const;
    CNavigation& navigation() const;
    GPlayerNavigationHost& navigationHost() const;
    GPlayerNavigationWorld& navigationWorld() const;
    CNavigationInput& navigationInput() const;
    GPlayerInput& input() const;
    CEventDispatcher& eventDispatcher() const;
    // The automation interface Browser (queryBrowser hands it out), its observer and cookies.
    GBrowserAutomation& automation() const;

    // The node, its reporter and host, the cameras, the render device and settings (GPlayer.cpp).
    using GvNode::typeName;
    const wchar_t* typeName() const override { return L"Browser"; }
    // The Node interface's name: the "name" field, not a DEF name.
    HRESULT name(BSTR* value) override;
    using GvNode::name;
    int32_t fieldChanged(GvField* field) override;
    // Its own fields are no change of the scene, and its fieldChanged decides which ask for a frame.
    void fieldTouched() override {}
    int32_t childChanged(GvNode* child) override;
    // The reporter given by the host; null without one.
    GReporter* getReporter() const override;
    void setReporter(GReporter* reporter);
    void print(const wchar_t* text) override;
    // Running scripts end their loops at once; set by the session's owner before it waits, never cleared.
    void requestScriptStop() { scriptStop_.store(true, std::memory_order_relaxed); }
    const std::atomic<bool>* scriptStopFlag() const override { return &scriptStop_; }
    // The name table of the current world; the session's "Browser.nameEntries" and "Browser.nameTextUnits"
    // bound all its worlds' tables together.
    std::shared_ptr<GAtomTable> nameTable() override;
    // A name table for a world about to be read, charged to the session's budget.
    std::shared_ptr<GAtomTable> newWorldNames() const { return std::make_shared<GAtomTable>(nameBudget_); }
    // The world that becomes current brings its table.
    void setWorldNames(std::shared_ptr<GAtomTable> names);
    const GAtomBudget& nameBudget() const { return *nameBudget_; }
    // "Browser.inflationRatio"; -1 when not set.
    int32_t inflationRatioLimit() const override;
    // "Browser.maxShapeInstances".
    uint32_t maxShapeInstances() const override { return maxShapeInstances_; }
    // The first bound a walk of the current world passes is reported, naming the world; later ones are not.
    void reportPassBound(const wchar_t* text) override;
    // A new world reports its own pass bound again.
    void forgetPassBoundReport() { passBoundReported_ = false; }
    // "Browser.memoryLimit"; 0 when not set.
    int64_t memoryLimit() const override;
    void setHost(GvHostServices* host);
    GvHostServices* getHost() const override;
    // The physics record, made on the first call; null for good once the engine failed to start.
    GPlayerPhysics* getPhysicManager() override;
    int32_t notifySettingsChanged() { return 0; }
    void setRedraw() override { redrawRequested_.store(true, std::memory_order_relaxed); }
    void drawnFieldChanged() override;
    bool isRedrawRequested() const { return redrawRequested_.load(std::memory_order_relaxed); }
    void clearRedraw() { redrawRequested_.store(false, std::memory_order_relaxed); }
    bool setMoving(bool on);
    static double getMemoryUsage();
    // The camera rendering and picking use: the third-person camera while that view is on. The navigation
    // camera lives in the bound viewpoint's frame, the world camera is its place in the world.
    GCamera& getCamera() const;
    GCamera& getNavigationCamera() const;
    GCamera& getWorldCamera() const;
    GCamera& getThirdPersonCamera() const;
    bool isThirdPersonView() const;
    // The flag of the third-person view; switching it on starts its camera from the world camera. on.
    bool setThirdPersonView(bool on);
    int32_t createDevice(const GDeviceDescription& description, const RECT* rectangle, void* unused = nullptr);
    // Installs a render device made elsewhere (set up, context ready) in place of the current one.
    void adoptDevice(std::unique_ptr<GRenderDevice> device);
    GRenderDevice* getRenderDevice() const;
    GRenderState* getRenderState() const;
    int32_t getDeviceKind() const;
    HWND__* getWindow() const;
    // Reads the browser's settings from the properties file at path, under the process's settings file.
    void loadConfiguration(const wchar_t* path);
    // The settings file whose keys come before each browser's own (the service's --settings); set before
    // any browser is made.
    static void setProcessSettingsFile(std::string path);
    const Poco::Util::LayeredConfiguration* getConfiguration() const;
    const GString& getInstallDir() const;
    void applySettings();
    int32_t applyViewSettings();
    void startLoader();
    GResourceManager* getResourceManager() const override;
    void onViewInitialized(GRenderDevice* device) override;
    void onReleaseDeviceResources(GRenderDevice* device) override;
    void onDeviceLost(GRenderDevice* device) override;
    void onDeviceReleasing(GRenderDevice* device) override;
    int32_t onDeviceReset(GRenderDevice* device) override;
    virtual void releaseDeviceResources();
    // Options by name through the index (GBrowserOptions); false for one not known or not accepted.
    virtual bool setOption(const wchar_t* name, const wchar_t* value);
    GBrowserOptions& browserOptions() const;
    // A new render size: the device, the viewport, "windowSize", "windowAspect", "renderSize" and the
    // cameras' pixel sizes follow; a redraw is asked for only when the size changes. A size that is not
    // positive only reports "windowSize" 0 0.
    void setWindowSize(int32_t width, int32_t height);
    int32_t windowWidth() const;
    int32_t windowHeight() const;
    void resizeToRect(const RECT& rect);
    int32_t resizeToWindow();
    bool setFixedRenderSize(int32_t width, int32_t height);
    virtual bool setWindowPlacement(bool fullScreen);
    // Counted requests: navigation input stays locked until every request is taken back.
    void lockNavigationInput(bool on);
    bool isNavigationInputLocked() const;
    // Named event input (GPlayerFieldHook.cpp).
    bool sendEventByName(const wchar_t* node, const wchar_t* field, const wchar_t* value);

    // World loading (GWorldLoader).
    GvScene* getScene() const override;
    // The world-start sequence (GPlayerBinding.cpp).
    void startWorld();
    // Unbinds the viewpoint and places the navigation camera for the whole world: with useStandardEye at
    // (0, 0, 10) looking at the origin, its rotation centre, with a 45 degree field of view, otherwise in
    // the frame of the window -1..1; the world's box becomes the camera's and the frames fit the depth range
    // to it. A 2D world without the standard eye gets a window of its box. True when the view was placed.
    bool fitToView(bool useStandardEye, bool perspective);
    const GString& getWorldUrl() const override;
    const GBaseUrl& getWorldBaseUrl() const override;
    GFile* getWorldFile() const override;
    GvNode* findProto(const wchar_t* url, const wchar_t* name) const override;
    void addProtoWorld(GvScene* world) override;
    void addPendingExternProto(GvNode* proto) override;
    void removePendingExternProto(GvNode* proto) override;
    void countLoadStarted() override;
    void countLoadFailed() override;
    void countLoadFinished() override;
    bool keepDefNamesInProtos() const override;
    void instanceExpanded(const GvMFNode& expansion) override;
    int32_t queueNodesForUnload(GvMFNode& nodes) override;
    void sceneChanged() override;
    void registerNode(GvNode* node) override;
    void addTimeSensor(GvNode* node) override;
    // Gives the Inline this browser when it has none and registers it (scene information and register).
    void addInline(GvNode* node) override;
    GvInlineRegistry* getInlineRegistry() override;
    bool mayReadInline() const override;
    void countInlineRead() override;
    // After a frame: memory-pressure unloading, the kept marks cleared, unloading by age past the limit.
    void purgeInlines();
    void addPendingTimeNode(GvNode* node) override;
    void viewpointListChanged() override;
    void findNodeLoops(const GvMFNode& nodes, GvMFNode& loops) override;
    HRESULT queryBrowser(IDispatch** result) override;
    bool computeBBox(GvNode& node, BBox& box, bool withView) override;
    const GvPath* findViewpointPath(const GvNode& viewpoint) override;

    // World time, the frame step and the tick list dampers join while they move (GWorldClock).
    CTimeDependent::Owner getTickList() override;
    double getTime() const override;
    const double* timeAddress() const override;
    double getClockTime() const override;
    double worldLoadTime() const override;
    bool worldTimeHeld() const override;
    void queueScriptEvents(GvNode* node) override;

    // Frame rendering, render to file and the texture budget (GFrameRenderer).
    GRenderMethod* renderMethod() const override;
    FrameBackground frameBackground() override;
    GvTextureServices* getTextureServices() override { return this; }
    // The current world's budget.
    std::shared_ptr<GvMemoryBudget> textureMemoryBudget() override;
    GvNode* getFontTexture(const wchar_t* key, int32_t first, int32_t last) override;
    std::shared_ptr<GGlyphCache> glyphCache() override;
    bool prefersFontTextures() const override;
    bool prefersFontTextures2D() const override;
    // Drops the font textures that nothing but the cache holds.
    void dropUnusedFontTextures();
    CDX9ImageReader* getImageDecoder(bool levelOfDetail) override;
    bool hasBackgroundLoader() const override;
    bool mayCreateTexture() const override;
    void countTextureCreated(bool failed) override;
    int64_t dataUrlLimit() const override;
    GRenderState* textureRenderState() const override;
    bool firstMissingImageReport(const wchar_t* name) override;
    // Composite-texture dumps: off while the folder is empty (the default).
    void setTextureDumpFolder(const GString& folder);
    GString textureDumpFolder() const override;

    // Picking, the end-of-frame sensor lists and the avatar's collision queries (GPicker).
    void preparePick(GRaySelectTraversal& traversal) override;
    bool walkPick(GRaySelectTraversal& traversal, GvNode* root) override;
    bool pickRayAt(const Point3<float>& position, Point3<float>& from, Point3<float>& to) override;
    const GRayHit* pickWithSensors(float x, float y) override;
    GvPointerServices* getPointerServices() override;
    void addActiveSensor(GvNode* sensor) override;
    void addActiveZone(GvNode* zone) override;

    // Binding (GViewpointBinding) and the world services for scripts and automation (GWorldServices).
    bool setBind(GvNode* node, bool flag) override;
    GvNavigationServices* getNavigationServices() override;
    GvBrowserViewServices* getViewServices() override;
    GvWorldServices* getWorldServices() override;

    // Stereo modes, the stereo method and the eye separation (GPlayerStereo).
    GPlayerStereo& stereo() const;
    // View commands, view transitions and view fitting (GPlayerView), made on first use.
    GPlayerView& view() const;
    // The user's avatar (GPlayerAvatar).
    GPlayerAvatar& avatar() const;
    void setMyAvatarNode(GvNode* node);
    bool showMyAvatar(bool on);
    // Sound switches and the sound device (GPlayerSound).
    GPlayerSound& sound() const;

private:
    // Everything the browser owns beside its fields and its lock: the render device, the background loader,
    // the settings file, the cameras, the host's objects, and its jobs and parts (GPlayer.cpp).
    struct State;

    GPlayer();
    ~GPlayer() override;
    // The three cameras' pixel aspect and pixel sizes.
    void setCameraPixelSize(int32_t width, int32_t height);
    // The eventIn handlers of the Browser fields.
    int32_t setNavigationModeHandler(GvField* value);
    int32_t setMyAvatarNodesHandler(GvField* value);
    int32_t setMyAvatarURLHandler(GvField* value);
    int32_t setMyAvatarNameHandler(GvField* value);
    int32_t setShowMyAvatarHandler(GvField* value);
    int32_t setMyAvatarGestureHandler(GvField* value);

    GCriticalSection lockSection_;
    int32_t lockDepth_ = 0;
    // The browser the locking thread held before this one's lock (GvBrowserServices::lockedOnThisThread).
    GvBrowserServices* lockedBefore_ = nullptr;
    std::atomic<bool> scriptStop_{false};
    uint32_t maxShapeInstances_ = kGvDefaultMaxShapeInstances;
    bool passBoundReported_ = false;
    // Before state_, so that the worlds it holds go first.
    std::shared_ptr<GAtomBudget> nameBudget_ = std::make_shared<GAtomBudget>();
    GCriticalSection namesLock_;
    std::shared_ptr<GAtomTable> names_ = newWorldNames();
    // Set by every change that needs a new frame, also by nodes a loader thread is reading; cleared by the
    // frame renderer.
    std::atomic<bool> redrawRequested_{true};
    std::unique_ptr<State> state_;
    mutable std::unique_ptr<GPlayerView> view_;
};
