#pragma once

// What scene-graph code may ask of the browser that owns its world. The browser implements it and hands
// itself to the nodes it owns (GvNode::setBrowser); scene-graph code never includes the browser itself.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include "base/GPoint.h"
#include "base/GString.h"
#include "platform/com/ComTypes.h"
#include "vrml/CTimeDependent.h"
#include "vrml/GvMemoryBudget.h"

class BBox;
class GAtomTable;
class GBaseUrl;
class GFile;
class GPlayerPhysics;
class GRaySelectTraversal;
class GRenderMethod;
class GReporter;
class GResourceManager;

class GvBrowserViewServices;
class GvHostServices;
class GvInlineRegistry;
class GvMFNode;
class GvNavigationServices;
class GvNode;
class GvPath;
class GvPointerServices;
class GvScene;
class GvTextureServices;
struct GRayHit;
struct IDispatch;

namespace Poco::Util {
class AbstractConfiguration;
}

// What scripts reach of the browser's world beyond these services: the script engine's VsBrowserWorld
// refines it, and the browser hands out its implementation (getWorldServices).
class GvCollaborationHost;
class GDSSoundDevice;

class GvWorldServices {
public:
    virtual ~GvWorldServices() = default;
    // The networking nodes' view of the browser; null without one.
    virtual GvCollaborationHost* collaborationHost() { return nullptr; }
    // The browser's own sound device, made at the first ask; null when it cannot be opened.
    virtual GDSSoundDevice* soundDevice() { return nullptr; }
    // The browser's settings (the capture settings of the movie nodes among them); null without them.
    virtual const Poco::Util::AbstractConfiguration* settings() const { return nullptr; }
};

// The shape instances one walk of a world visits at most by default: a frame of that many boxes takes about
// half a second with the software renderer, so a world that uses a few nodes along more paths than that
// stays responsive, and a world of tens of thousands of shapes is still drawn whole.
constexpr uint32_t kGvDefaultMaxShapeInstances = 50000;
// The live particle records (sparks included) one Particles node may hold by default.
constexpr uint32_t kGvDefaultMaxParticles = 200000;

class GvBrowserServices {
public:
    // World time: the value, and an address observer connections keep to read it when they fire (valid
    // while the browser lives).
    virtual double getTime() const = 0;
    virtual const double* timeAddress() const = 0;
    // The browser's reference clock in seconds, which procedural animation steps by; world time without one.
    virtual double getClockTime() const { return getTime(); }
    // The world time the world was loaded at; a start read with the world at or before it lies in the past.
    virtual double worldLoadTime() const { return -std::numeric_limits<double>::infinity(); }
    // World time moves only when the browser is told to (a paused clock that is stepped): media show the
    // frame of the world time itself, however long it takes to make.
    virtual bool worldTimeHeld() const { return false; }
    // The world shown; null for a browser without one.
    virtual GvScene* getScene() const { return nullptr; }
    virtual void setRedraw() = 0;
    // A field of a drawn node changed.
    virtual void drawnFieldChanged() { setRedraw(); }
    // The browser's reporter (never null).
    virtual GReporter* getReporter() const = 0;

    // The loaded world's URL and the base its relative URLs resolve against.
    virtual const GString& getWorldUrl() const = 0;
    virtual const GBaseUrl& getWorldBaseUrl() const = 0;
    // The world file being loaded (template for the files it asks for) and the background loader; either
    // may be null.
    virtual GFile* getWorldFile() const = 0;
    virtual GResourceManager* getResourceManager() const = 0;

    // With a URL, the PROTO of that name among the worlds loaded for prototypes (or the main world when it
    // has that URL); without one, the main world's. Null when none.
    virtual GvNode* findProto(const wchar_t* url, const wchar_t* name) const = 0;
    // A world loaded for its prototypes; the browser holds it from then on.
    virtual void addProtoWorld(GvScene* world) = 0;
    // EXTERNPROTO declarations still loading.
    virtual void addPendingExternProto(GvNode* proto) = 0;
    virtual void removePendingExternProto(GvNode* proto) = 0;
    // Load statistics of prototype files.
    virtual void countLoadStarted() = 0;
    virtual void countLoadFailed() = 0;
    virtual void countLoadFinished() = 0;

    // Whether PROTO instances keep the DEF names of their body.
    virtual bool keepDefNamesInProtos() const = 0;
    // An instance was expanded: the browser counts it and sorts the expansion's nodes into its lists.
    virtual void instanceExpanded(const GvMFNode& expansion) = 0;
    // Adds the nodes, without duplicates, to those released later outside node code; the number added.
    virtual int32_t queueNodesForUnload(GvMFNode& nodes) = 0;
    // Nodes were added to the world from text: the scene information is rebuilt.
    virtual void sceneChanged() = 0;
    // Adds to loops, once each, the nodes reachable from nodes that are their own ancestors. A browser
    // without a loop search adds none.
    virtual void findNodeLoops(const GvMFNode& /*nodes*/, GvMFNode& /*loops*/) {}
    // A bindable node's set_bind: the browser binds it (flag set) or unbinds it. False when the node is of
    // no bindable kind or the browser binds nothing.
    virtual bool setBind(GvNode* /*node*/, bool /*flag*/) { return false; }
    // The navigation values and controller the navigation nodes drive; null for a browser without them.
    virtual GvNavigationServices* getNavigationServices() { return nullptr; }
    // The texture loading services; null for a browser without them.
    virtual GvTextureServices* getTextureServices() { return nullptr; }
    // The view's pointer and cursor; null for a browser without a view.
    virtual GvPointerServices* getPointerServices() { return nullptr; }
    // Viewing, rendering, host and debugging operations for scripts; null for a browser without them.
    virtual GvBrowserViewServices* getViewServices() { return nullptr; }
    // The render method the frames draw through (the bitmap method while one renders to a bitmap); null
    // before the first frame and for a browser without one.
    virtual GRenderMethod* renderMethod() const { return nullptr; }
    // The background the frames draw behind the world: whether they draw one ("Performance.useBackground"),
    // the node set in place of the bound background, and the bound background. Off and none for a browser
    // without them.
    struct FrameBackground {
        bool drawn = false;
        GvNode* replacement = nullptr;
        GvNode* bound = nullptr;
    };
    virtual FrameBackground frameBackground() { return {}; }
    // The world services scripts reach (the script engine's VsBrowserWorld); null for a browser without them.
    virtual GvWorldServices* getWorldServices() { return nullptr; }
    // The viewpoints on offer changed (a group was entered or left, a described viewpoint appeared): the
    // browser rebuilds its viewpoint list after the frame.
    virtual void viewpointListChanged() {}

    // Node registration: a node met by a traversal after the scene information was built files itself
    // into the browser's lists; a time sensor joins the time-sensor list; a time sensor whose start or stop
    // changed is ticked again within the current frame. A browser without lists files nothing.
    virtual void registerNode(GvNode* /*node*/) {}
    virtual void addTimeSensor(GvNode* /*node*/) {}
    virtual void addPendingTimeNode(GvNode* /*node*/) {}
    // An Inline met by a traversal joins the browser's register of Inlines (and its scene information); the
    // register, null for a browser without one.
    virtual void addInline(GvNode* /*node*/) {}
    virtual GvInlineRegistry* getInlineRegistry() { return nullptr; }
    // Inline content read in this frame, against the frame's limit: past it the render walk leaves
    // Inlines for a later frame.
    virtual bool mayReadInline() const { return true; }
    virtual void countInlineRead() {}
    // A Script that received events waits for its eventsProcessed call after the cascade.
    virtual void queueScriptEvents(GvNode* /*node*/) {}

    // Pick walks that pick-result nodes run themselves. preparePick gives the traversal this browser, its
    // stacks and the active camera's view; walkPick walks root (the world when null) with the settings of
    // every walk the browser starts, then the deferred layer entries; false when there is nothing to walk.
    virtual void preparePick(GRaySelectTraversal& /*traversal*/) {}
    virtual bool walkPick(GRaySelectTraversal& /*traversal*/, GvNode* /*root*/) { return false; }
    // The pick ray from the active camera through a normalised view position; false without a camera.
    virtual bool pickRayAt(const Point3<float>& /*position*/, Point3<float>& /*from*/, Point3<float>& /*to*/)
    {
        return false;
    }
    // The browser's own pick at a normalised view position, which also drives pointing sensors and
    // anchors: its nearest hit, kept by the browser until the next pick, or null.
    virtual const GRayHit* pickWithSensors(float /*x*/, float /*y*/) { return nullptr; }
    // A visibility or proximity sensor that turned active while a frame reached it joins the browser's
    // end-of-frame list of its kind.
    virtual void addActiveSensor(GvNode* /*sensor*/) {}
    // An Occlusion or Inclusion zone that turned active joins the browser's zone list (once).
    virtual void addActiveZone(GvNode* /*zone*/) {}

    // A script's print output; a browser without an output drops it.
    virtual void print(const wchar_t* /*text*/) {}
    // The flag the owner of the session sets when it ends the session, so that running scripts end their
    // loops and calls at once; null for a browser that never stops its scripts.
    virtual const std::atomic<bool>* scriptStopFlag() const { return nullptr; }
    // The shape instances one walk of the world may visit (Browser.maxShapeInstances); a walk stops past it.
    virtual uint32_t maxShapeInstances() const { return kGvDefaultMaxShapeInstances; }
    // The live particle records one Particles node may hold (Browser.maxParticles).
    uint32_t maxParticles() const { return maxParticles_; }
    void setMaxParticles(uint32_t limit) { maxParticles_ = limit; }
    // The files one world may ask for (Browser.maxWorldFiles).
    int32_t maxWorldFiles() const { return maxWorldFiles_; }
    void setMaxWorldFiles(int32_t limit) { maxWorldFiles_ = limit; }
    // Seconds the last frame took to draw; 0 before the first.
    double lastFrameSeconds() const { return lastFrameSeconds_; }
    void setLastFrameSeconds(double seconds) { lastFrameSeconds_ = seconds; }
    // Reports why a walk stopped early (a pass bound passed), once per world.
    virtual void reportPassBound(const wchar_t* /*text*/) {}
    // The table of the names this browser's worlds read (DEF, PROTO, field and script-given names), within
    // the session's name budget; null: each world keeps a table of its own.
    virtual std::shared_ptr<GAtomTable> nameTable() { return nullptr; }
    // How many bytes a compressed world may expand to per compressed byte; 0 for any, -1 for the stream's
    // default.
    virtual int32_t inflationRatioLimit() const { return -1; }
    // The memory limit of each world this browser reads, in bytes; 0 for the default.
    virtual int64_t memoryLimit() const { return 0; }
    // The embedding host; null for a browser without one (the rendering service).
    virtual GvHostServices* getHost() const { return nullptr; }
    // The browser's physics record, made (and the engine loaded) on the first call; null when the engine is
    // unavailable, for the rest of the browser's life, and for a browser without physics.
    virtual GPlayerPhysics* getPhysicManager() { return nullptr; }

    // The browser's Browser automation interface, with a reference; S_OK with null when there is none.
    virtual HRESULT queryBrowser(IDispatch** result) = 0;
    // The node's bounding box: withView in the browser's current view, otherwise the whole object. False
    // when the box is empty or unknown.
    virtual bool computeBBox(GvNode& node, BBox& box, bool withView) = 0;
    // The path the browser's scene information lists for a viewpoint, its start at the last layer or
    // composite texture on it; null when none is listed.
    virtual const GvPath* findViewpointPath(const GvNode& /*viewpoint*/) { return nullptr; }

    // The browser's per-frame list of time-driven objects (dampers), as the owner and callback they
    // register with; empty for a browser without one.
    virtual CTimeDependent::Owner getTickList() { return {}; }

    // The count of field changes of the browser's nodes: a step that caches a picture of part of the world
    // (a shadow map, a rendered texture) redraws it only when the count moved. The changes made on a thread
    // while it holds the browser's lock count; those made while a GvOwnFieldChanges lives do not.
    uint64_t sceneChangeCount() const { return sceneChanges_; }
    void countSceneChange()
    {
        if (ownChangeDepth_ == 0)
            ++sceneChanges_;
    }
    // The browser whose lock the calling thread holds, null when it holds none.
    static GvBrowserServices* lockedOnThisThread() { return lockedHere_; }
    // The browser sets itself as the thread takes its lock first, and puts back the one before as it lets
    // go last; answers the one before.
    static GvBrowserServices* setLockedOnThisThread(GvBrowserServices* browser)
    {
        GvBrowserServices* before = lockedHere_;
        lockedHere_ = browser;
        return before;
    }

protected:
    ~GvBrowserServices() = default;

private:
    friend class GvOwnFieldChanges;

    // Per thread: a lock is held by a thread, and the browser puts the one before back as it lets go.
    static inline thread_local GvBrowserServices* lockedHere_ = nullptr;
    uint64_t sceneChanges_ = 0;
    int32_t ownChangeDepth_ = 0;
    uint32_t maxParticles_ = kGvDefaultMaxParticles;
    int32_t maxWorldFiles_ = kGvDefaultWorldFileLimit;
    double lastFrameSeconds_ = 0.0;
};

// While it lives, the field changes made on the thread to keep a node's or the browser's own records (the
// matrices of a map drawn, the parameters handed to a shader, the world's box) do not count as changes of
// the scene.
class GvOwnFieldChanges {
public:
    GvOwnFieldChanges() : browser_(GvBrowserServices::lockedOnThisThread())
    {
        if (browser_ != nullptr)
            ++browser_->ownChangeDepth_;
    }
    ~GvOwnFieldChanges()
    {
        if (browser_ != nullptr)
            --browser_->ownChangeDepth_;
    }
    GvOwnFieldChanges(const GvOwnFieldChanges&) = delete;
    GvOwnFieldChanges& operator=(const GvOwnFieldChanges&) = delete;

private:
    GvBrowserServices* browser_;
};
