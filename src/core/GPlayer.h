#pragma once

// The browser engine of one session, as far as the world it holds is concerned: the loaded world, the
// worlds loaded only for their prototypes, the EXTERNPROTO declarations still loading, the load statistics,
// the browser's lock and time, and the lists new nodes are sorted into. Nodes reach it only through the
// browser services it implements, so the node code does not depend on it.

#include <cstdint>

#include "base/GCriticalSection.h"
#include "base/GString.h"
#include "core/GPlayerResources.h"
#include "io/GUrl.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

class GReporter;
class GResourceManager;
class GvScene;

class GPlayer final : public GvBrowserServices {
public:
    GPlayer();
    ~GPlayer();
    GPlayer(const GPlayer&) = delete;
    GPlayer& operator=(const GPlayer&) = delete;

    // The browser's re-entrant lock; nested use on one thread is allowed.
    void lock();
    void unlock();
    int32_t lockCount() const { return lockCount_; }

    // The loaded world; null before a world is loaded. The player holds a reference.
    GvScene* getScene() const;
    void setScene(GvScene* scene);
    bool isVrml2World() const;

    // The reporter of the host notification object when there is one, else the process-wide current one.
    GReporter* getReporter() const override;
    void setReporter(GReporter* reporter) { reporter_ = reporter; }

    // Time.
    double getTime() const override { return time_; }
    // Observer connections keep this address and read the time when they fire.
    const double* timeAddress() const override { return &time_; }
    // Sets the browser time and makes the player's reporter the process-wide current reporter.
    void setTime(double time);

    // Redraw.
    void setRedraw() override { redrawNeeded_ = 1; }
    bool redrawNeeded() const { return redrawNeeded_ != 0; }
    void clearRedraw() { redrawNeeded_ = 0; }

    // With a URL, among the worlds loaded for prototypes the one whose "worldUrl" is the URL; without one,
    // or when the main world has that URL, the main world. An empty name gives the world's first PROTO that
    // is not an EXTERNPROTO, else its first. The PROTO node or null.
    GvNode* findProto(const wchar_t* url, const wchar_t* name) const override;
    // The world loaded for prototypes with that "worldUrl"; null when none.
    GvScene* findProtoWorld(const wchar_t* url) const;

    // Rebuilds the scene information (bindable nodes, sensors, lights, viewpoints). 0.
    int32_t updateSceneInfo(int32_t mode, int32_t force);
    // Sorts a node that entered the world into the browser's lists by kind.
    void registerNode(GvNode* node);
    // Adds the field's nodes, without duplicates, to the nodes released later; the number added.
    int32_t queueNodesForUnload(GvMFNode& nodes) override;
    // Releases what queueNodesForUnload collected; called outside node code, once per frame.
    void releaseQueuedNodes();

    // Once per frame, on the browser's thread: the resource manager's finished loads. The scenes its workers
    // read come back here with their results, and are released here when nobody wants them any more.
    bool processLoadedResources();
    GPlayerResources& resources() { return resources_; }
    GResourceManager* getResourceManager() const override { return resourceManager_; }
    void setResourceManager(GResourceManager* manager) { resourceManager_ = manager; }

    // The lists nodes are sorted into by registerNode.
    const GvMFNode& registeredNodes() const { return registeredNodes_; }
    const GvMFNode& timeDependentNodes() const { return timeDependentNodes_; }
    const GvMFNode& unloadQueue() const { return unloadQueue_; }

    // What scene-graph code asks of the browser beyond the above.
    const GString& getWorldUrl() const override { return worldUrl; }
    const GBaseUrl& getWorldBaseUrl() const override { return worldBaseUrl; }
    GFile* getWorldFile() const override;
    void addProtoWorld(GvScene* world) override;
    void addPendingExternProto(GvNode* proto) override { pendingExternProtos.addUnique(proto); }
    void removePendingExternProto(GvNode* proto) override { pendingExternProtos.remove(proto); }
    void countLoadStarted() override { ++loadsStarted; }
    void countLoadFailed() override { ++loadsFailed; }
    void countLoadFinished() override { ++loadsFinished; }
    bool keepDefNamesInProtos() const override { return keepDefNamesInProtos_ != 0; }
    void setKeepDefNamesInProtos(bool keep) { keepDefNamesInProtos_ = keep ? 1 : 0; }
    void instanceExpanded(const GvMFNode& expansion) override;
    void sceneChanged() override;
    // A loop-search traversal over the nodes in order.
    void findNodeLoops(const GvMFNode& nodes, GvMFNode& loops) override;
    // No automation object yet: null.
    HRESULT queryBrowser(IDispatch** result) override;
    // A bounding-box traversal of the node with this browser.
    bool computeBBox(GvNode& node, BBox& box, bool withView) override;

    // The loaded world's URL and the base its relative URLs resolve against.
    GString worldUrl;
    GBaseUrl worldBaseUrl;
    // Worlds loaded only for their prototypes, and EXTERNPROTO declarations still loading.
    GvMFNode protoWorlds;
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

private:
    GCriticalSection lock_;
    int32_t lockCount_ = 0;
    GvNodeHandle scene_;
    GReporter* reporter_ = nullptr;
    double time_ = 0.0;
    uint8_t redrawNeeded_ = 0;
    GPlayerResources resources_;
    GResourceManager* resourceManager_ = nullptr;  // not owned
    GvMFNode registeredNodes_;
    GvMFNode timeDependentNodes_;
    GvMFNode unloadQueue_;
    uint8_t keepDefNamesInProtos_ = 0;
};
