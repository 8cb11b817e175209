#pragma once

// Browser services for scene-graph tests: a settable time, URLs and loader, with every request recorded.

#include <atomic>
#include <string>
#include <vector>

#include "base/BBox.h"
#include "io/GReporter.h"
#include "io/GUrl.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

class RecordingBrowserServices final : public GvBrowserServices {
public:
    double getTime() const override { return time; }
    const double* timeAddress() const override { return &time; }
    void setRedraw() override { ++redraws; }
    GReporter* getReporter() const override { return reporter; }
    const GString& getWorldUrl() const override { return worldUrl; }
    const GBaseUrl& getWorldBaseUrl() const override { return worldBaseUrl; }
    GFile* getWorldFile() const override { return nullptr; }
    GResourceManager* getResourceManager() const override { return resourceManager; }
    GvNode* findProto(const wchar_t*, const wchar_t*) const override { return nullptr; }
    void addProtoWorld(GvScene* world) override { protoWorlds.push_back(world); }
    void addPendingExternProto(GvNode* proto) override { pending.addUnique(proto); }
    void removePendingExternProto(GvNode* proto) override { pending.remove(proto); }
    void countLoadStarted() override { ++loadsStarted; }
    void countLoadFailed() override { ++loadsFailed; }
    void countLoadFinished() override { ++loadsFinished; }
    bool keepDefNamesInProtos() const override { return keepDefNames; }
    void instanceExpanded(const GvMFNode& expansion) override { expandedNodes += expansion.getCount(); }
    int32_t queueNodesForUnload(GvMFNode& nodes) override
    {
        int32_t added = 0;
        for (int32_t i = 0; i < nodes.getCount(); ++i)
            added += unloadQueue.addUnique(nodes.get1Value(i)) ? 1 : 0;
        return added;
    }
    void sceneChanged() override { ++sceneChanges; }
    void viewpointListChanged() override { ++viewpointListChanges; }
    GvTextureServices* getTextureServices() override { return textureServices; }
    GvPointerServices* getPointerServices() override { return pointerServices; }
    void registerNode(GvNode* node) override { registered.append(node); }
    void addTimeSensor(GvNode* node) override { timeSensors.append(node); }
    void addPendingTimeNode(GvNode* node) override { pendingTimeNodes.append(node); }
    HRESULT queryBrowser(IDispatch** result) override
    {
        *result = nullptr;
        return S_OK;
    }
    void print(const wchar_t* text) override { printed.emplace_back(text); }
    const std::atomic<bool>* scriptStopFlag() const override { return &scriptStop; }
    int32_t inflationRatioLimit() const override { return inflationRatio; }
    void reportPassBound(const wchar_t* text) override { passBounds.emplace_back(text); }
    bool computeBBox(GvNode&, BBox& box, bool) override
    {
        box = bbox;
        return !bbox.isEmpty();
    }
    const GvPath* findViewpointPath(const GvNode& viewpoint) override
    {
        return &viewpoint == listedViewpoint ? listedPath : nullptr;
    }
    CTimeDependent::Owner getTickList() override { return tickList; }
    GvWorldServices* getWorldServices() override { return worldServices; }

    double time = 0.0;
    // The tick list handed to dampers; none unless a test sets one.
    CTimeDependent::Owner tickList;
    std::vector<std::wstring> printed;
    std::vector<std::wstring> passBounds;
    std::atomic<bool> scriptStop{false};
    int32_t inflationRatio = -1;
    GReporter* reporter = nullptr;
    GString worldUrl;
    GBaseUrl worldBaseUrl;
    GResourceManager* resourceManager = nullptr;
    GvTextureServices* textureServices = nullptr;
    GvPointerServices* pointerServices = nullptr;
    GvWorldServices* worldServices = nullptr;
    bool keepDefNames = false;
    BBox bbox;
    // The one viewpoint the scene information lists, with its path.
    const GvNode* listedViewpoint = nullptr;
    const GvPath* listedPath = nullptr;
    int redraws = 0;
    int loadsStarted = 0;
    int loadsFailed = 0;
    int loadsFinished = 0;
    int expandedNodes = 0;
    int sceneChanges = 0;
    int viewpointListChanges = 0;
    std::vector<GvScene*> protoWorlds;
    GvMFNode pending;
    GvMFNode unloadQueue;
    // Every registration request, repeats included.
    GvMFNode registered;
    GvMFNode timeSensors;
    GvMFNode pendingTimeNodes;
};
