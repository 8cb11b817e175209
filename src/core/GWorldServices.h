#pragma once

// The browser's world operations for scripts and automation: nodes from text, routes by event names, the
// deferred world replacement and link activation, placing and reading the camera, a node's path, the last
// pick, the navigator nodes, the clean-up of a cached file, the built-in scenes and the collaboration
// log-in. It is the script engine's VsBrowserWorld, and it makes the viewing services the script's Browser
// object asks for.

#include <cstdint>
#include <memory>

#include "base/GPoint.h"
#include "base/GString.h"
#include "core/VADU_UI.h"
#include "platform/com/ComRef.h"
#include "script/VsBrowserWorld.h"
#include "script/VsScriptRuntime.h"
#include "vrml/GvCollaborationHost.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

class GBaseUrl;
class GFile;
class GPlayer;
class GvBrowserViewServices;
class GvSFColor;
class GvSFFloat;
struct Rotation;

class GWorldServices final : public VsBrowserWorld, public GvCollaborationHost {
public:
    // The URL that marks a scene made for one createVrmlFromString call and released after it.
    static constexpr const wchar_t* kInternalSceneUrl = L"[QW Telvora internal]";
    // Bits of setViewpointPose: animate, leave the bound viewpoint, move relative to the camera, stop at
    // obstacles.
    static constexpr int32_t kPoseAnimate = 0x1;
    static constexpr int32_t kPoseLeaveViewpoint = 0x2;
    static constexpr int32_t kPoseRelative = 0x4;
    static constexpr int32_t kPoseStopAtObstacles = 0x8;

    // The current background state: two background nodes and a background text.
    struct BackgroundState {
        GvNodeHandle nodes[2];
        GString text;
    };

    explicit GWorldServices(GPlayer& player);
    ~GWorldServices();
    GWorldServices(const GWorldServices&) = delete;
    GWorldServices& operator=(const GWorldServices&) = delete;

    BackgroundState& currentBackground() { return currentBackground_; }
    void resetBackgroundState();
    // The prototype name in the world loaded for prototypes with that URL, else (empty URL or the world's)
    // in the world, else in the first Inline content with that URL; null when no such scene or prototype.
    GvNode* findSceneProto(const wchar_t* url, const wchar_t* name) const;
    // A new world of the nodes (with the current world's URLs) waits for the next pending-change step.
    void replaceWorldNodes(const GvMFNode& nodes);
    // The scene waits to become the world; without a URL of its own it takes the current world's URLs.
    void replaceWorldScene(GvScene* scene);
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
    // The scene the text makes, whose children are all its root nodes; none as createVrmlFromString.
    GvNodeHandle createSceneFromString(const wchar_t* text, const wchar_t* base, const wchar_t* description,
                                       bool intoInterfaceScene, bool internal, GvNameSpace* nameSpace);
    // Loads urls through a request node and, once they have arrived, sends their root nodes to target's
    // eventIn (an SFNode eventIn gets the request node itself).
    void createVrmlFromURL(const GvMFString& urls, GvNode* target, const wchar_t* eventIn, const wchar_t* base);
    // The resource step's follow-up for an arrived file: an external-prototype file rebuilds the scene
    // information; the pending createVrmlFromURL requests step on, and those that ended deliver; the
    // cursors scripts defined step on.
    void completePendingCreateVrmlFromUrl(const GFile* file);
    // A script's cursor for kind from the cursor file at url (relative to the world's base): the file comes
    // as a Cursor node's does, and the kind takes it once it has arrived (failures reported as the node
    // reports them). False for a kind without a name or an empty url.
    bool defineCursor(int32_t kind, const GString& url);
    // One load and apply step of each defined cursor, once a frame and when a file arrives; the settled
    // ones go.
    void stepDefinedCursors();
    // Routes of the world by event names; false without a world, nodes or such events.
    bool addRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace);
    bool deleteRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn);
    // The same in the scene sceneForSelector chooses; a source event "windowSize..." is routed from
    // "renderSize..." when adding. False without that scene.
    bool addRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace,
                         const wchar_t* sceneName);
    bool deleteRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                            const wchar_t* sceneName);
    // A target parameter or an "OnEvent" URL activates at once; anything else waits for the next
    // pending-change step (a later call replaces a waiting one).
    void loadURL(const GvMFString& urls, const GvMFString* parameters, GvNode* node);
    // The link that waits for the next pending-change step.
    bool isLinkPending() const { return pendingLinkSet_; }
    const GvMFString& pendingLinkUrls() const { return pendingLinkUrls_; }
    const GvMFString& pendingLinkParams() const { return pendingLinkParams_; }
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
    // Viewing, rendering, host and debugging operations for scripts (GPlayerScriptViewServices.cpp), made
    // on first use.
    GvBrowserViewServices* viewServices();

    // The collaboration client's log-in, as the browser hands it the pending texts.
    using LoginClient = GvCollaborationHost::LoginTarget;
    // Not owned: the holder keeps the client alive while it is set.
    void setLoginClient(LoginClient* client) { loginClient_ = client; }
    // Keeps the three texts until performPendingLogin hands them on.
    void requestLogin(const wchar_t* first, const wchar_t* second, const wchar_t* third);
    bool isLoginPending() const { return loginPending_; }
    // Hands a requested log-in to the client and wipes its texts; nothing without a request.
    void performPendingLogin();

    // The built-in scenes (GWorldServicesBuiltin.cpp). The start scene shows until a world is set; the
    // overlay shows it while the collaboration node asks for it and has not withdrawn the request.
    void setStartSceneShown(bool shown) { startSceneShown_ = shown; }
    // The collaboration node's request event (clearing it also clears the withdrawal) and its withdrawal
    // event (only while requested); each asks for a redraw.
    void setOverlayRequested(bool on) override;
    void withdrawOverlay() override;
    bool isBuiltinSceneShown() const { return startSceneShown_ || isOverlayRequestedOnly(); }
    bool isOverlayRequestedOnly() const { return overlayRequested_ && !overlaySuppressed_; }

    // GvCollaborationHost: the settings, the world's collaboration node (GWorldServicesBuiltin.cpp).
    GvCollaborationHost* collaborationHost() override { return this; }
    GDSSoundDevice* soundDevice() override;
    // The device when one was made, without making it.
    GDSSoundDevice* existingSoundDevice() const;
    const Poco::Util::AbstractConfiguration* settings() const override;
    void setCollaborationNode(GvNode* node, LoginTarget* target) override;
    GvNode* collaborationNode() const override { return collaborationNode_; }
    bool isOverlayRequested() const override { return overlayRequested_; }
    GvScene* builtinScene() const;
    // Replaces the built-in start scene (null: none).
    void setBuiltinScene(GvScene* scene);
    // The interface switch: 0 hides, 1 shows, 2 toggles; the new "whichChoice", -1 without an interface
    // scene. The first call makes the bridge.
    int32_t showUserInterface(int32_t mode);
    VADU_UI* uiBridge() const { return uiBridge_.get(); }
    // The interface scene the bridge holds; null without a bridge.
    GvScene* interfaceScene() const;
    // "LOGO": the built-in scene (the world without one); "UI": the interface scene (the world without a
    // bridge); anything else: the world. Compared without regard to case.
    GvScene* sceneForSelector(const wchar_t* selector) const;
    // Builds the fade layer in the world once; nothing without a world.
    void ensureFadeLayer();
    const GvMFNode* fadeNodes() const { return fadeNodes_.get(); }
    GvSFFloat* fadeTransparency() const { return fadeTransparency_; }
    GvSFColor* fadeColor() const { return fadeColor_; }
    // The built-in logo scene's state: its mode word (1 while it shows as the start scene), its byte (the
    // browser holds a logo scene) and two test bytes, the overlay's request and its withdrawal (the test
    // holds while the first is set and the second clear).
    struct LogoState {
        int32_t mode = 0;
        bool byte = false;
        bool testSet = false;
        bool testClear = false;
    };
    LogoState logoState() const
    {
        return {startSceneShown_ ? 1 : 0, builtinScene() != nullptr, overlayRequested_, overlaySuppressed_};
    }
    // Drops the bridge, the built-in scene and the fade layer (browser shutdown).
    void releaseBuiltinScenes();

    // VsBrowserWorld (GWorldServicesScript.cpp).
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
    GvNodeHandle worldCollision(GvNode* moving, const Matrix& placement, GvNode* obstacle,
                                const Matrix& obstacleMatrix) override;
    void worldViewMatrix(int32_t which, Matrix& out) override;
    const std::shared_ptr<VsScriptRuntime>& scriptRuntime() override { return scriptRuntime_; }

private:
    // Through the player control's link activation; reported and dropped without a control.
    void activateLink(const GvMFString& urls, const GvMFString& parameters, const GBaseUrl& base);
    bool addRouteIn(GvScene* scene, GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                    bool trace);
    bool deleteRouteIn(GvScene* scene, GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn);

    GPlayer& player_;
    BackgroundState currentBackground_;
    bool pendingWorldSet_ = false;
    GvNodeHandle pendingWorld_;
    // createVrmlFromURL requests still loading.
    GvMFNode pendingCreates_;
    // Cursor nodes of the scripts' cursor definitions, until each has applied its file or given up.
    GvMFNode definedCursors_;
    bool pendingLinkSet_ = false;
    GvMFString pendingLinkUrls_;
    GvMFString pendingLinkParams_;
    GvNodeHandle navigatorNode_;
    GvNodeHandle geoNavigatorNode_;
    std::unique_ptr<GvBrowserViewServices> viewServices_;
    LoginClient* loginClient_ = nullptr;
    // Not held: the node clears itself when it goes.
    GvNode* collaborationNode_ = nullptr;
    bool loginPending_ = false;
    GString loginTexts_[3];
    bool startSceneShown_ = true;
    bool overlayRequested_ = false;
    bool overlaySuppressed_ = false;
    GvNodeHandle builtinScene_;
    ComRef<VADU_UI> uiBridge_;
    std::unique_ptr<GvMFNode> fadeNodes_;
    // Fields of the fade layer's material, which fadeNodes_ keeps alive.
    GvSFFloat* fadeTransparency_ = nullptr;
    GvSFColor* fadeColor_ = nullptr;
    const std::shared_ptr<VsScriptRuntime> scriptRuntime_ = std::make_shared<VsScriptRuntime>();
};
